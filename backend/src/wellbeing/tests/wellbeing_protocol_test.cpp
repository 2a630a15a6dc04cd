// The check-in, its credit, the pulse and flash moods as a client meets them: over the
// realtime protocol on loopback, under the real access rules.
#include <gtest/gtest.h>

#include <chrono>

#include "common/fields.h"
#include "common/records.h"
#include "jobs/clock.h"
#include "live/tests/live_fixture.h"
#include "rules/catalogue_rules.h"
#include "wellbeing/pulse.h"
#include "wellbeing/wellbeing.h"
#include "zidaz/zidaz.h"

namespace tessiv::wellbeing {

using common::MustPath;
using common::UserPath;
namespace {

namespace json = boost::json;
using live::testing::Client;
using live::testing::J;

// The store commits on the real clock, and a check-in names the week current then, here
// in the organisation's zone, as the pulse counts it.
int64_t RealNow() {
  // Wall-clock microseconds, matching the store's commit clock rather than the fixture's
  // now_micros_.
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}
jobs::CivilDate ParisDate(int64_t micros) {
  std::shared_ptr<const jobs::TimeZone> paris;
  // Uses EXPECT because gtest's ASSERT macros only work in functions returning void.
  EXPECT_TRUE(jobs::TimeZone::Load(jobs::kDefaultTimeZone, &paris).ok());
  return paris->LocalDate(micros);
}
jobs::IsoWeek ThisWeek() { return jobs::IsoWeekOf(ParisDate(RealNow())); }

class WellbeingProtocolTest : public live::testing::LiveFixture {
 protected:
  // The fixture's SetUp must run first, so the rules below bind to a store and clock that already
  // exist.
  void SetUp() override {
    LiveFixture::SetUp();
    // The rules read the fixture clock on each check, not the real time.
    rules_ = std::make_unique<rules::RulesPolicy>(*store_, rules::CatalogueRules(),
                                                  [this] { return now_micros_.load(); });
    // Every protocol get, list and write is routed through rules_, so the tests meet the
    // catalogue's access rules.
    policy_.get = [this](auto& c, auto& p, auto* d) { return rules_->CanGet(c, p, d); };
    policy_.list = [this](auto& c, auto& q) { return rules_->CanList(c, q); };
    policy_.write = [this](auto& c, auto& p, auto* b, auto* a, auto k) {
      return rules_->CanWrite(c, p, b, a, k);
    };
    // Seeding commits straight to store_, bypassing the access rules.
    Seed("orgs/o1", {{"name", "Acme"}});
    Seed("orgs/o1/services/s1", {{"name", "Atelier"}, {"parentId", nullptr}});
    // boss is the manager who may send flash moods; u1 and u2 are plain members of service s1.
    Seed(UserPath("o1", "boss"), {{"displayName", "Claire"},
                                  {"role", "manager"},
                                  {"isManager", true},
                                  {"isActive", true},
                                  {"primaryServiceId", "s1"}});
    for (const char* u : {"u1", "u2"}) {
      Seed(UserPath("o1", u), {{"displayName", u},
                               {"isActive", true},
                               {"primaryServiceId", "s1"},
                               {"serviceIds", store::Array{"s1"}}});
    }
    wellbeing_ = std::make_unique<Wellbeing>(*store_, zones_);
    runner_ = std::make_unique<triggers::TriggerRunner>(*store_);
    // The header requires Install before the runner and scheduler start.
    wellbeing_->Install(*runner_, scheduler_);
    ASSERT_TRUE(runner_->Start().ok());
  }
  void TearDown() override {
    // The runner is reset first, so no trigger is still working while the fixture tears down.
    runner_.reset();
    LiveFixture::TearDown();
  }

  void Seed(const std::string& path, store::Map fields) {
    store::WriteBatch batch;
    batch.writes.push_back(store::Write::Set(MustPath(path), std::move(fields)));
    // ASSERT aborts only this helper, but it still fails the test.
    ASSERT_TRUE(store_->Commit(std::move(batch)).ok());
  }
  // Blocks until the trigger runner is idle, so credits and counters written by triggers are
  // visible to the checks that follow.
  void Settle() { ASSERT_TRUE(runner_->WaitIdle(20'000'000)); }

  // The check-in document exactly as the client builds it.
  static json::object CheckinWrite(const std::string& id, const std::string& uid,
                                   const std::string& status) {
    // weekStart is Monday's day number times 86'400'000'000 microseconds per day, which is Monday
    // midnight UTC.
    json::object fields{
        {"id", id},
        {"orgId", "o1"},
        {"userId", uid},
        {"weekKey", ThisWeek().Key()},
        {"year", ThisWeek().year},
        {"week", ThisWeek().week},
        {"weekStart", {{"$time", ThisWeek().monday.DaysSinceEpoch() * 86'400'000'000}}},
        {"submittedAt", J(R"({"$serverTimestamp":true})")},
        {"status", status},
        {"version", 1}};
    // Only a working check-in carries answers. Its score 3.6 is their mean, (4+3+4+4+3)/5.
    if (status == "working") {
      fields["answers"] = J(R"({"charge":4,"collaboration":3,"management":4,"engagement":4,
                               "clarteAutonomie":3})");
      fields["score"] = 3.6;
    }
    // The document id doubles as its path name. The rules test below shows the id must name the
    // writer.
    return {{"kind", "create"}, {"path", "orgs/o1/checkins/" + id}, {"fields", fields}};
  }

  // The client's submit: read the week's document, then create it in a transaction.
  // Returns "ok", "ALREADY_CHECKED_IN" or the failure code.
  static std::string ReadThenCreate(Client& c, const json::object& write, bool* read_missing) {
    // The read goes through the protocol under the rules; a refusal returns its error code.
    auto got = c.Call("get", {{"path", write.at("path")}});
    if (got.contains("error")) return ErrorCode(got);
    *read_missing = got.at("result").at("doc").is_null();
    // "read" means the week's document is absent. The caller then commits with CommitCreate.
    return *read_missing ? "read" : "ALREADY_CHECKED_IN";
  }
  static std::string CommitCreate(Client& c, json::object write) {
    // The exists:false precondition, sent as a transaction, makes a create that raced another
    // device fail.
    write["precondition"] = J(R"({"exists":false})");
    return ErrorCode(Commit(c, json::array{write}, /*transaction=*/true));
  }

  std::unique_ptr<rules::RulesPolicy> rules_;
  jobs::TimeZoneCache zones_;
  // The scheduler reads the fixture clock, the same clock the rules use.
  jobs::Scheduler scheduler_{[this] { return now_micros_.load(); }};
  std::unique_ptr<Wellbeing> wellbeing_;
  std::unique_ptr<triggers::TriggerRunner> runner_;
};

TEST_F(WellbeingProtocolTest, TwoDevicesCheckingInAtOnceMakeOneDocumentAndOneCredit) {
  auto phone = Connect("u1");
  auto laptop = Connect("u1");
  const auto write = CheckinWrite("u1_" + ThisWeek().Key(), "u1", "working");
  bool missing_a = false, missing_b = false;
  // Both devices see the document absent before either commits, which reproduces the race.
  ASSERT_EQ(ReadThenCreate(*phone, write, &missing_a), "read");
  ASSERT_EQ(ReadThenCreate(*laptop, write, &missing_b), "read");
  const std::string first = CommitCreate(*phone, write);
  const std::string second = CommitCreate(*laptop, write);
  EXPECT_EQ(first, "ok");
  // The laptop commits after the phone and gets aborted.
  EXPECT_EQ(second, "aborted");
  // The losing device's transaction runs again and finds the week done.
  EXPECT_EQ(ReadThenCreate(*laptop, write, &missing_b), "ALREADY_CHECKED_IN");
  // A client that skips the read is refused too.
  EXPECT_EQ(ErrorCode(Commit(*laptop, json::array{write})), "already-exists");
  // Waits for the check-in credit trigger to write the ledger, the balance and the wallet.
  Settle();

  auto ledger = phone->Call("query", {{"query", J(R"({"collection":"orgs/o1/users/u1/ledger",
                              "orderBy":{"field":["createdAt"],"direction":"desc"}})")}});
  ASSERT_EQ(ErrorCode(ledger), "ok") << json::serialize(ledger);
  const auto& docs = ledger.at("result").at("docs").as_array();
  // Two devices still yield a single ledger entry, one credit of 80.
  ASSERT_EQ(docs.size(), 1u);
  const auto& entry = docs[0].at("fields");
  EXPECT_EQ(entry.at("source"), "checkin");
  EXPECT_EQ(entry.at("amount"), 80);
  EXPECT_EQ(entry.at("type"), "earn");
  auto user = phone->Call("get", {{"path", "orgs/o1/users/u1"}});
  EXPECT_EQ(user.at("result").at("doc").at("fields").at("vodeRevus"), 80);
  auto wallet = phone->Call("get", {{"path", "orgs/o1/wallets/u1"}});
  // The wallet also carries a pending celebration for the same amount.
  EXPECT_EQ(wallet.at("result").at("doc").at("fields").at("pendingCelebration").at("amount"), 80);
  auto history = phone->Call("query", {{"query", J(R"({"collection":"orgs/o1/checkins",
                              "where":[{"field":["userId"],"op":"==","value":"u1"}],
                              "orderBy":{"field":["weekStart"],"direction":"desc"},"limit":24})")}});
  ASSERT_EQ(ErrorCode(history), "ok");
  EXPECT_EQ(history.at("result").at("docs").as_array().size(), 1u);
}

TEST_F(WellbeingProtocolTest, RulesKeepCheckinsToTheirAuthor) {
  auto u1 = Connect("u1");
  auto u2 = Connect("u2");
  // Another user's id, with or without their uid inside.
  EXPECT_EQ(
      ErrorCode(Commit(*u1, json::array{CheckinWrite("u2_" + ThisWeek().Key(), "u2", "sick")})),
      "permission-denied");
  EXPECT_EQ(
      ErrorCode(Commit(*u1, json::array{CheckinWrite("u2_" + ThisWeek().Key(), "u1", "sick")})),
      "permission-denied");
  ASSERT_EQ(
      ErrorCode(Commit(*u2, json::array{CheckinWrite("u2_" + ThisWeek().Key(), "u2", "sick")})),
      "ok");
  // Another user's check-in is refused both by path and by a query filtered on their userId.
  EXPECT_EQ(ErrorCode(u1->Call("get", {{"path", "orgs/o1/checkins/u2_" + ThisWeek().Key()}})),
            "permission-denied");
  EXPECT_EQ(ErrorCode(u1->Call("query", {{"query", J(R"({"collection":"orgs/o1/checkins",
              "where":[{"field":["userId"],"op":"==","value":"u2"}]})")}})),
            "permission-denied");
  // Nobody writes their own balance or ledger.
  EXPECT_EQ(ErrorCode(Commit(*u2, J(R"([{"kind":"update","path":"orgs/o1/users/u2",
              "updates":[{"field":["vodeRevus"],"value":1000}]}])")
                                      .as_array())),
            "permission-denied");
  Settle();
  auto wallet = u2->Call("get", {{"path", "orgs/o1/wallets/u2"}});
  // After the triggers settle, u2's sick check-in alone has brought the wallet to 20, against 80
  // for a working check-in above.
  EXPECT_EQ(wallet.at("result").at("doc").at("fields").at("balance"), 20);
}

TEST_F(WellbeingProtocolTest, PulseJobOnAFixedClockFeedsTheSnapshot) {
  auto u1 = Connect("u1");
  ASSERT_EQ(
      ErrorCode(Commit(*u1, json::array{CheckinWrite("u1_" + ThisWeek().Key(), "u1", "working")})),
      "ok");
  Settle();
  // The nightly job, run just after the check-in.
  const int64_t now = RealNow() + jobs::kMicrosPerMinute;
  PulseJob job(*store_, zones_);
  ASSERT_TRUE(job.Tick(now).ok());
  auto snap = u1->Call("get", {{"path", "orgs/o1/users/u1/engagement/current"}});
  ASSERT_EQ(ErrorCode(snap), "ok") << json::serialize(snap);
  const auto& f = snap.at("result").at("doc").at("fields");
  // This week done (35/8), mood 3.6 (0.65 × 25), one active day (40/15).
  EXPECT_EQ(f.at("moodScore"), 23);
  EXPECT_EQ(f.at("level"), "explorer");
  EXPECT_EQ(f.at("computedFor"), json::value(ParisDate(now).ToString()));
  EXPECT_EQ(f.at("recentActions").as_array().size(), 1u);
  // A member may read only their own snapshot.
  EXPECT_EQ(ErrorCode(u1->Call("get", {{"path", "orgs/o1/users/u2/engagement/current"}})),
            "permission-denied");
}

TEST_F(WellbeingProtocolTest, FlashMoodCountersAndNoSecondAnswer) {
  auto boss = Connect("boss");
  auto u1 = Connect("u1");
  auto u2 = Connect("u2");
  // Every counter starts at zero, and the poll expires a day after real time.
  json::object mood{{"orgId", "o1"},
                    {"createdBy", "boss"},
                    {"createdByName", "Claire"},
                    {"question", "Avez-vous besoin de plus de temps ?"},
                    {"questionType", "yes_no"},
                    {"audienceType", "organization"},
                    {"audienceServiceIds", json::array{}},
                    {"targetCount", 0},
                    {"responseCount", 0},
                    {"yesCount", 0},
                    {"noCount", 0},
                    {"noOpinionCount", 0},
                    {"ratingCount", 0},
                    {"ratingSum", 0},
                    {"status", "active"},
                    {"expiresAt", {{"$time", jobs::SystemNowMicros() + 24 * jobs::kMicrosPerHour}}},
                    {"createdAt", J(R"({"$serverTimestamp":true})")},
                    {"updatedAt", J(R"({"$serverTimestamp":true})")}};
  ASSERT_EQ(ErrorCode(Commit(*boss, json::array{json::object{{"kind", "create"},
                                                             {"path", "orgs/o1/flashmoods/f1"},
                                                             {"fields", mood}}})),
            "ok");
  EXPECT_EQ(ErrorCode(Commit(*u1, json::array{json::object{{"kind", "create"},
                                                           {"path", "orgs/o1/flashmoods/f2"},
                                                           {"fields", mood}}})),
            "permission-denied");  // Only managers send flash moods.
  // Builds one write on responses/<uid> whose uid field matches. kind lets the same body test both
  // create and set.
  auto answer = [](const std::string& uid, const char* a, const char* kind) {
    return json::array{json::object{
        {"kind", kind},
        {"path", "orgs/o1/flashmoods/f1/responses/" + uid},
        {"fields", {{"uid", uid}, {"answer", a}, {"respondedAt", {{"$serverTimestamp", true}}}}}}};
  };
  EXPECT_EQ(ErrorCode(Commit(*u1, answer("u1", "yes", "create"))), "ok");
  // A first answer is accepted through set as well as create.
  EXPECT_EQ(ErrorCode(Commit(*u2, answer("u2", "no_opinion", "set"))), "ok");
  // A second answer by u1 is refused even through set, and so is u1 writing u2's response.
  EXPECT_EQ(ErrorCode(Commit(*u1, answer("u1", "no", "set"))), "permission-denied");
  EXPECT_EQ(ErrorCode(Commit(*u1, answer("u2", "no", "set"))), "permission-denied");
  Settle();

  auto got = u1->Call("get", {{"path", "orgs/o1/flashmoods/f1"}});
  const auto& f = got.at("result").at("doc").at("fields");
  // After the triggers settle, the target count is two.
  EXPECT_EQ(f.at("targetCount"), 2);
  // Two answers are fewer than the organisation's threshold: nobody, the manager
  // included, may learn how they split.
  EXPECT_EQ(f.at("responseCount"), 2);
  EXPECT_EQ(f.at("resultsHidden"), true);
  // The yes and no_opinion answers are not counted while results are hidden, so both counters stay
  // 0.
  EXPECT_EQ(f.at("yesCount"), 0);
  EXPECT_EQ(f.at("noOpinionCount"), 0);
  // The notification id is derived from the flash mood id.
  auto note = u2->Call("get", {{"path", "orgs/o1/users/u2/notifications/flashmood_f1"}});
  EXPECT_EQ(note.at("result").at("doc").at("fields").at("type"), "flashmood_created");
  auto user = u1->Call("get", {{"path", "orgs/o1/users/u1"}});
  // u1 did not check in here, so the 20 comes from answering.
  EXPECT_EQ(user.at("result").at("doc").at("fields").at("vodeRevus"), 20);
}

}  // namespace
}  // namespace tessiv::wellbeing
