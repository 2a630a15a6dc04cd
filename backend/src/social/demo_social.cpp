/*
 * Seeds a demo organisation's social history through the live code paths: each member gets a
 * welcome bonus through zidaz::ApplyMoves, planned gifts are created as pending documents and
 * carried out oldest first by GiftProcessor::ProcessDated, chosen notifications are marked read,
 * pending celebrations are cleared, and the monthly leaderboard is refreshed for last month and
 * then this one. A gift whose document already exists is skipped, so a second run adds no gifts.
 */
#include "social/demo_social.h"

#include <algorithm>

#include "common/fields.h"
#include "common/records.h"
#include "jobs/clock.h"
#include "social/gifts.h"
#include "wellbeing/checkin_reminders.h"
#include "zidaz/leaderboard.h"
#include "zidaz/zidaz.h"

namespace tessiv::social {

using common::MustPath;
using store::Status;

namespace {

constexpr int64_t kWelcomeBonus = 50;
// How many leading members get the unread recent gift and the read check-in reminder.
constexpr int kFeatured = 5;
// Slots of history; slots whose sender and receiver coincide are dropped, so fewer gifts may be
// planned.
constexpr int kHistoryGifts = 48;

// Indexed by k % 10 in step with kAmounts, which also has ten entries.
const char* const kMessages[] = {
    "Merci pour ton coup de main sur le dossier !",
    "Bravo pour la présentation de ce matin.",
    "Pour le café de lundi, je te devais bien ça.",
    "Merci d'avoir pris le relais pendant mes congés.",
    "Super boulot sur l'inventaire, chapeau !",
    "Merci pour ta patience avec le nouveau logiciel.",
    "Ton énergie fait du bien à toute l'équipe.",
    "Merci pour les croissants du vendredi 🥐",
    "Belle réactivité avec le client hier soir.",
    "Merci de m'avoir formé, c'est beaucoup plus clair.",
};
const int64_t kAmounts[] = {5, 10, 15, 20, 10, 25, 30, 5, 50, 10};

// One planned gift: `at` is its send time in microseconds, `read` whether the receiver's
// notification is marked read afterwards.
struct DemoGift {
  std::string id, from, to;
  int64_t amount = 0;
  std::string message;
  bool is_public = true;
  int64_t at = 0;
  bool read = false;
};

// Sender (7k+3) mod n and receiver (11k+5) mod n spread pairs over the members: with n = 12, k = 0
// sends from m[3] to m[5], and k = 2 sends from m[5] to m[3]. The two coincide when 4k+2 is a
// multiple of n, so with two members every slot is dropped.
std::vector<DemoGift> PlanGifts(const std::vector<std::string>& m, int64_t now) {
  std::vector<DemoGift> plan;
  const std::size_t n = m.size();
  // Weeks of gifts between colleagues, one every 17 hours or so, going back in time.
  for (int k = 0; k < kHistoryGifts; ++k) {
    const std::string& from = m[(k * 7 + 3) % n];
    const std::string& to = m[(k * 11 + 5) % n];
    if (from == to) continue;
    // Every fourth slot (k % 4 == 3) is private; slot k is dated (k+2)·17 hours ago, so k = 0 is
    // 34 hours back.
    plan.push_back({"demo_gift_" + std::to_string(k), from, to, kAmounts[k % 10], kMessages[k % 10],
                    k % 4 != 3, now - (k + 2) * 17 * jobs::kMicrosPerHour, true});
  }
  // Each featured account: a gift of this morning still unread, and an older one read.
  for (int i = 0; i < kFeatured && i + 10 < static_cast<int>(n); ++i) {
    const std::string& me = m[i];
    plan.push_back({"demo_welcome_" + std::to_string(i), m[10 + i], me, 20, kMessages[(i + 6) % 10],
                    true, now - (i + 1) * 40 * jobs::kMicrosPerMinute, false});
    plan.push_back({"demo_thanks_" + std::to_string(i), m[(15 + 2 * i) % n], me, 10,
                    kMessages[(i + 2) % 10], false, now - (4 + i) * jobs::kMicrosPerDay, true});
  }
  return plan;
}

// Marks one notification read; a kNotFound from the update counts as success, so a missing
// notification does not stop the seeding.
Status MarkRead(store::Store& store, const std::string& org, const std::string& uid,
                const std::string& id) {
  store::WriteBatch batch;
  batch.writes.push_back(
      store::Write::Update(MustPath(common::NotificationsPath(org, uid) + "/" + id),
                           {{store::FieldPath({"isRead"}), true},
                            {store::FieldPath({"readAt"}), common::ServerTimestamp()}}));
  Status s = store.Commit(std::move(batch));
  return s.code() == store::Code::kNotFound ? Status::Ok() : s;
}

}  // namespace

Status SeedSocialDemo(store::Store& store, jobs::TimeZoneCache& zones, const std::string& org_id,
                      const std::vector<std::string>& members, int64_t now_micros) {
  // Fewer than two members cannot exchange gifts, so nothing is written.
  if (members.size() < 2) return Status::Ok();
  std::optional<store::Document> org;
  if (auto s = store.Get(MustPath("orgs/" + org_id), &org); !s.ok()) return s;
  if (!org) return Status::NotFound("no organisation '" + org_id + "'");
  // The organisation's zone sets the reminder's Monday, its hour, and the month boundaries of the
  // rankings.
  const auto zone = zones.Get(common::OrgTimeZoneName(org->fields));

  // A welcome bonus dated before any other history, so that early gifts are covered.
  const int64_t opening = now_micros - 18 * 7 * jobs::kMicrosPerDay;
  std::vector<zidaz::ZidazMove> bonuses;
  for (const auto& uid : members) {
    bonuses.push_back({org_id, uid, kWelcomeBonus, "earn", "activation", "Bonus de bienvenue",
                       "demo_activation", std::nullopt, opening});
  }
  std::vector<zidaz::MoveResult> results;
  if (auto s = zidaz::ApplyMoves(store, bonuses, &results); !s.ok()) return s;

  GiftProcessor gifts(store, zones);
  auto plan = PlanGifts(members, now_micros);
  // Oldest first, as they were sent, so that each day's limit counts as it would have.
  std::sort(plan.begin(), plan.end(),
            [](const DemoGift& a, const DemoGift& b) { return a.at < b.at; });
  for (const auto& g : plan) {
    const auto path = MustPath("orgs/" + org_id + "/gifts/" + g.id);
    std::optional<store::Document> existing;
    if (auto s = store.Get(path, &existing); !s.ok()) return s;
    // An existing document means this gift was seeded before; skipping it keeps reruns from adding
    // it again.
    if (existing) continue;
    store::WriteBatch batch;
    batch.writes.push_back(store::Write::Create(path, {{"orgId", org_id},
                                                       {"senderUid", g.from},
                                                       {"receiverUid", g.to},
                                                       {"amount", g.amount},
                                                       {"message", g.message},
                                                       {"isPublic", g.is_public},
                                                       {"status", "pending"},
                                                       {"thanked", false},
                                                       {"thankMessage", nullptr},
                                                       {"thankedAt", nullptr},
                                                       {"isRead", g.read},
                                                       {"readAt", nullptr},
                                                       {"createdAt", store::Timestamp{g.at}}}));
    if (auto s = store.Commit(std::move(batch)); !s.ok()) return s;
    // The planned time is passed on so the processor dates the ledger moves and the daily count by
    // it rather than by the commit.
    if (auto s = gifts.ProcessDated(org_id, g.id, g.at); !s.ok()) return s;
    if (g.read) {
      // "gift_" + id is the key GiftProcessor gives the receiver's gift_received notification.
      if (auto s = MarkRead(store, org_id, g.to, "gift_" + g.id); !s.ok()) return s;
    }
  }

  // Last week's check-in reminder, read, for the featured accounts.
  const jobs::CivilDate last_week = zone->LocalDate(now_micros).AddDays(-7);
  // ISO weekdays run Monday = 1 to Sunday = 7, so a Thursday (4) steps back 3 days to its Monday.
  const jobs::CivilDate monday = last_week.AddDays(1 - last_week.IsoWeekday());
  // Keyed by that Monday, so a rerun writes the same notification id.
  const std::string reminder = "checkin_reminder_" + monday.ToString();
  std::vector<common::Notification> notes;
  const std::size_t featured = std::min<std::size_t>(kFeatured, members.size());
  for (std::size_t i = 0; i < featured; ++i) {
    notes.push_back({org_id,
                     members[i],
                     reminder,
                     "checkin_reminder",
                     "C'est le moment de ton check-in",
                     wellbeing::CheckinReminderBody(org->fields),
                     {},
                     zone->StartOfDay(monday) + 10 * jobs::kMicrosPerHour});
  }
  if (auto s = common::WriteNotifications(store, notes); !s.ok()) return s;
  for (std::size_t i = 0; i < featured; ++i) {
    if (auto s = MarkRead(store, org_id, members[i], reminder); !s.ok()) return s;
  }

  // History is not news: nobody opens the demo to a celebration of seeded gifts.
  store::WriteBatch quiet;
  for (const auto& uid : members) {
    quiet.writes.push_back(store::Write::Set(MustPath(zidaz::WalletPath(org_id, uid)),
                                             {{"pendingCelebration", nullptr}}, /*merge=*/true));
  }
  if (auto s = store.Commit(std::move(quiet)); !s.ok()) return s;

  zidaz::MonthlyLeaderboard board(store, zones);
  const jobs::CivilDate today = zone->LocalDate(now_micros);
  const jobs::CivilDate first{today.year, today.month, 1};
  // An hour before the first day of this month falls on the last day of the previous month, so
  // this refresh builds last month's ranking and the next builds the current one.
  if (auto s = board.Refresh(org_id, zone->StartOfDay(first) - jobs::kMicrosPerHour); !s.ok()) {
    return s;
  }
  return board.Refresh(org_id, now_micros);
}

}  // namespace tessiv::social
