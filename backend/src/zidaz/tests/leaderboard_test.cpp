/*
 * Tests MonthlyLeaderboard on an in-memory store holding organisation "acme" in Paris time, with
 * services dev and ops, three active members and one inactive one. Zidaz move through ApplyMove,
 * so the ledger is real. The month document is then read back after an explicit Refresh,
 * RefreshAll or CloseLastMonth, or after the trigger runner has delivered ledger entries to
 * Handle. One test drives the refresh callable instead.
 */
#include "zidaz/leaderboard.h"

#include <gtest/gtest.h>

#include "common/records.h"
#include "common/tests/test_support.h"
#include "social/gifts.h"
#include "zidaz/leaderboard_function.h"
#include "zidaz/zidaz.h"

namespace tessiv::zidaz {
namespace {

using common::NumberField;
using common::StringField;
using common::UserPath;
using common::testing::Put;
using common::testing::Read;

// One hour in microseconds, the unit of every timestamp below.
constexpr int64_t kHour = 3600LL * 1'000'000;
// 2026-12-10 12:00 UTC, and 2026-11-30 23:30 UTC (already December in Paris).
constexpr int64_t kMidDecember = 1'796'904'000'000'000;
constexpr int64_t kLastNovemberEvening = 1'796'081'400'000'000;

// Every test starts from the same ranked members: ana and bo in Dév, cy in Ops. "old" is inactive
// and has no service.
class LeaderboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Put(*store_, "orgs/acme", {{"name", "Acme"}, {"timeZone", "Europe/Paris"}});
    Put(*store_, "orgs/acme/services/dev", {{"name", "Dév"}});
    Put(*store_, "orgs/acme/services/ops", {{"name", "Ops"}});
    for (auto [uid, service] : {std::pair{"ana", "dev"}, {"bo", "dev"}, {"cy", "ops"}}) {
      Put(*store_, UserPath("acme", uid),
          {{"displayName", uid}, {"primaryServiceId", service}, {"isActive", true}});
    }
    Put(*store_, UserPath("acme", "old"), {{"displayName", "old"}, {"isActive", false}});
  }
  // Credits or debits one acme member through the ledger with an explicit timestamp, so the entry
  // falls in a chosen local month. A failed move fails the test.
  void Move(const std::string& uid, int64_t amount, const std::string& type,
            const std::string& source, const std::string& key, int64_t at) {
    zidaz::MoveResult r;
    ASSERT_TRUE(zidaz::ApplyMove(
                    *store_, {"acme", uid, amount, type, source, "x", key, std::nullopt, at}, &r)
                    .ok());
  }
  // Returns an empty map when the month has no document, so tests can check absence with empty().
  store::Map Board(const std::string& month) {
    auto doc = Read(*store_, "orgs/acme/leaderboards/monthly_" + month);
    return doc ? doc->fields : store::Map{};
  }

  std::unique_ptr<store::Store> store_ = store::NewMemoryStore();
  jobs::TimeZoneCache zones_;
  MonthlyLeaderboard board_{*store_, zones_};
};

TEST_F(LeaderboardTest, RanksWhatMembersEarnedInTheLocalMonthNotWhatTheyWereGiven) {
  Move("ana", 80, "earn", "checkin", "c1", kMidDecember);
  Move("cy", 80, "earn", "checkin", "c2", kLastNovemberEvening);              // December in Paris.
  Move("cy", 20, "earn", "checkin", "c3", kLastNovemberEvening - 2 * kHour);  // November.
  // bo's 500 adjustment and the 30 he receives as a gift do not count, so only his later 20
  // flash-mood credit ranks him. ana's gift out does not lower her 80 either.
  Move("bo", 500, "earn", "admin_adjustment", "a1", kMidDecember);
  Move("ana", -30, "transfer_out", "gift", "g1", kMidDecember);
  Move("bo", 30, "transfer_in", "gift", "g1", kMidDecember);
  Move("bo", 20, "earn", "flashmood", "f1", kMidDecember + kHour);
  ASSERT_TRUE(board_.Refresh("acme", kMidDecember).ok());

  const store::Map board = Board("2026-12");
  const auto& individual = board.at("individual").as_array();
  ASSERT_EQ(individual.size(), 3u) << "inactive members are not ranked";
  // ana and cy tie on 80 and share rank 1, so bo's 20 takes rank 3, not 2.
  struct Row {
    std::string uid;
    double score;
    int64_t rank;
    std::string service;
  } expected[] = {{"ana", 80, 1, "Dév"}, {"cy", 80, 1, "Ops"}, {"bo", 20, 3, "Dév"}};
  for (std::size_t i = 0; i < 3; ++i) {
    const store::Map& e = individual[i].as_map();
    SCOPED_TRACE(expected[i].uid);
    EXPECT_EQ(StringField(e, "uid"), expected[i].uid);
    EXPECT_EQ(NumberField(e, "activityScore"), expected[i].score);
    EXPECT_EQ(common::IntField(e, "rank"), expected[i].rank);
    EXPECT_EQ(StringField(e, "serviceName"), expected[i].service);
  }
  // Teams are ordered by mean. Ops holds only cy (80), while Dév sums ana's 80 and bo's 20 to 100
  // over two members, a mean of 50.
  const auto& teams = board.at("teams").as_array();
  ASSERT_EQ(teams.size(), 2u);
  EXPECT_EQ(StringField(teams[0].as_map(), "serviceId"), "ops");
  EXPECT_EQ(NumberField(teams[0].as_map(), "teamScore"), 80);
  EXPECT_EQ(StringField(teams[1].as_map(), "serviceName"), "Dév");
  EXPECT_EQ(NumberField(teams[1].as_map(), "teamScore"), 50);
  EXPECT_EQ(NumberField(teams[1].as_map(), "totalScore"), 100);

  // Rebuilding at cy's November timestamp writes a separate 2026-11 document, in which only the 20
  // earned there counts.
  ASSERT_TRUE(board_.Refresh("acme", kLastNovemberEvening - 2 * kHour).ok());
  const auto november = Board("2026-11").at("individual").as_array();
  EXPECT_EQ(StringField(november[0].as_map(), "uid"), "cy");
  EXPECT_EQ(NumberField(november[0].as_map(), "activityScore"), 20);
}

TEST_F(LeaderboardTest, FollowsTheLedgerAsZidazMove) {
  // The runner delivers ledger creations to the board's trigger, so this test never calls Refresh.
  triggers::TriggerRunner runner(*store_);
  runner.Register(board_.Definition());
  ASSERT_TRUE(runner.Start().ok());
  Move("bo", 40, "earn", "checkin", "c1", kMidDecember);
  ASSERT_TRUE(runner.WaitIdle(30'000'000));
  auto first = Board("2026-12").at("individual").as_array();
  EXPECT_EQ(StringField(first[0].as_map(), "uid"), "bo");
  // The same key c1 under another member is a separate ledger entry. cy's 60 overtakes bo's 40 at
  // the top.
  Move("cy", 60, "earn", "checkin", "c1", kMidDecember);
  ASSERT_TRUE(runner.WaitIdle(30'000'000));
  runner.Stop();
  auto second = Board("2026-12").at("individual").as_array();
  EXPECT_EQ(StringField(second[0].as_map(), "uid"), "cy");
  EXPECT_EQ(NumberField(second[0].as_map(), "activityScore"), 60);
}

TEST_F(LeaderboardTest, IncrementalUpdatesGiveTheDocumentAFullRebuildGives) {
  // Starting from a built document sends every later change through the incremental path rather
  // than the rebuild for a missing month.
  ASSERT_TRUE(board_.Refresh("acme", kMidDecember).ok());
  triggers::TriggerRunner runner(*store_);
  runner.Register(board_.Definition());
  ASSERT_TRUE(runner.Start().ok());
  // Ties, a member overtaken, a gift (ranks nobody), and a member who joined after the
  // month's document was built and whose service does not exist.
  Put(*store_, UserPath("acme", "dee"),
      {{"displayName", "dee"}, {"primaryServiceId", "gone"}, {"isActive", true}});
  // Expected scores are dee 150, cy 20 + 70 = 90 (the gift received excluded), and ana and bo 80
  // each; ana's gift out does not lower hers.
  Move("ana", 80, "earn", "checkin", "c1", kMidDecember);
  Move("bo", 80, "earn", "checkin", "c1", kMidDecember + kHour);
  Move("cy", 20, "earn", "flashmood", "f1", kMidDecember + kHour);
  Move("dee", 150, "earn", "event_reward", "e1", kMidDecember + 2 * kHour);
  Move("ana", -30, "transfer_out", "gift", "g1", kMidDecember + 3 * kHour);
  Move("cy", 30, "transfer_in", "gift", "g1", kMidDecember + 3 * kHour);
  Move("cy", 70, "earn", "checkin", "c1", kMidDecember + 4 * kHour);
  ASSERT_TRUE(runner.WaitIdle(30'000'000));
  runner.Stop();
  const store::Map incremental = Board("2026-12");

  // Delivered again, the same entries change nothing.
  std::vector<store::Change> again;
  // dee has no c1 entry, so the batch re-delivers only ana's and cy's entries; a Read that finds
  // nothing is skipped.
  for (const char* uid : {"ana", "cy", "dee"}) {
    auto entry = Read(*store_, zidaz::LedgerPath("acme", uid) + "/c1");
    // Each change has no prior state and the entry as its new state, the shape in which a creation
    // is delivered.
    if (entry) again.push_back({entry->path, std::nullopt, entry});
  }
  ASSERT_TRUE(board_.Handle(again).ok());
  EXPECT_EQ(Board("2026-12").at("individual"), incremental.at("individual"));

  // The full rebuild must match what the incremental path produced, for both individuals and
  // teams.
  ASSERT_TRUE(board_.Refresh("acme", kMidDecember + 5 * kHour).ok());
  const store::Map full = Board("2026-12");
  EXPECT_EQ(incremental.at("individual"), full.at("individual"));
  EXPECT_EQ(incremental.at("teams"), full.at("teams"));

  const auto& rows = full.at("individual").as_array();
  ASSERT_EQ(rows.size(), 4u);
  std::vector<std::pair<std::string, int64_t>> ranks;
  for (const auto& r : rows) {
    ranks.emplace_back(StringField(r.as_map(), "uid"), *common::IntField(r.as_map(), "rank"));
  }
  // Ties share a rank: ana and bo, both on 80, take 3 after dee at 150 and cy at 90.
  const std::vector<std::pair<std::string, int64_t>> expected = {
      {"dee", 1}, {"cy", 2}, {"ana", 3}, {"bo", 3}};
  EXPECT_EQ(ranks, expected);
}

TEST_F(LeaderboardTest, RefreshCallableRebuildsOnlyTheCallersOrganisation) {
  Move("ana", 10, "earn", "checkin", "c1", kMidDecember);
  const auto refresh = RefreshMonthlyLeaderboardFunction(board_);
  functions::CallContext ctx;
  // The caller's identity holds orgId "acme". The callable compares the requested organisation
  // with ctx.OrgId().
  ctx.caller = auth::Identity{"ana", "ana@acme.test", "s1", {{"orgId", "acme"}}, 0};
  ctx.now_ms = kMidDecember / 1000;
  EXPECT_EQ(refresh.run(ctx, boost::json::object{{"orgId", "other"}}).status, "permission-denied");
  // An object without orgId fails argument parsing. Neither refusal builds the board, as the next
  // check shows.
  EXPECT_EQ(refresh.run(ctx, boost::json::object{}).status, "invalid-argument");
  EXPECT_TRUE(Board("2026-12").empty());
  EXPECT_TRUE(refresh.run(ctx, boost::json::object{{"orgId", "acme"}}).ok());
  // Three rows, because the inactive member "old" is not ranked.
  EXPECT_EQ(Board("2026-12").at("individual").as_array().size(), 3u);
}

TEST_F(LeaderboardTest, AClosedMonthIsAnnouncedOnceOnTheWall) {
  Move("cy", 20, "earn", "checkin", "c3", kLastNovemberEvening - 2 * kHour);  // November.
  Move("ana", 5, "earn", "checkin", "c4", kLastNovemberEvening - 3 * kHour);
  // An hour before cy's late entry it is still November in Paris. So this builds the November
  // document, and CloseLastMonth looks at October, which has no ranking.
  ASSERT_TRUE(board_.Refresh("acme", kLastNovemberEvening - kHour).ok());
  ASSERT_TRUE(board_.CloseLastMonth("acme", kLastNovemberEvening - kHour).ok());
  EXPECT_FALSE(Read(*store_, "orgs/acme/wallPosts/season_end_monthly_2026-10")) << "no ranking";
  // In December, RefreshAll closes November with one post. The second run an hour later must add
  // no other.
  ASSERT_TRUE(board_.RefreshAll(kMidDecember).ok());
  ASSERT_TRUE(board_.RefreshAll(kMidDecember + kHour).ok());
  auto posts = common::testing::List(*store_, "orgs/acme/wallPosts");
  ASSERT_EQ(posts.size(), 1u);
  const auto& post = posts[0].fields;
  EXPECT_EQ(posts[0].path.id(), "season_end_monthly_2026-11");
  EXPECT_EQ(StringField(post, "type"), "season_end");
  // cy's 20 beats ana's 5, and Ops, holding only cy, heads Dév.
  EXPECT_EQ(StringField(*common::MapField(post, "topWinner"), "name"), "cy");
  EXPECT_EQ(NumberField(*common::MapField(post, "topWinner"), "score"), 20);
  EXPECT_EQ(StringField(*common::MapField(post, "topTeam"), "name"), "Ops");
}

}  // namespace
}  // namespace tessiv::zidaz
