/*
 * Drives Challenges through its registered callables, with JSON data as a client sends it, against
 * an in-memory store, a fake question source whose question i has its right answer at i % 4, and a
 * clock the tests move by assigning now_. Every player starts with 20 Zidaz, so the checks on
 * balances, duel documents, notifications, wall posts and ledger entries trace each fee, refund
 * and reward to the unit. The blind-test fixture adds a file store of excerpts and an
 * ExcerptLibrary over it, to which the fake source passes blind-test draws. Sweep is called
 * directly with the time, not through a scheduler.
 */
#include "duels/challenges.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "common/records.h"
#include "common/tests/test_support.h"
#include "files/file_store.h"
#include "games/excerpts.h"
#include "zidaz/zidaz.h"

namespace tessiv::duels {
namespace {

namespace json = boost::json;
using common::IntField;
using common::MapField;
using common::StringField;
using common::UserPath;
using common::testing::IntAt;
using common::testing::List;
using common::testing::Put;
using common::testing::Read;

// In microseconds: the expiry check adds 48 * jobs::kMicrosPerHour to it.
constexpr int64_t kStart = 1'797'300'000'000'000;  // 2026-12-15, mid-morning in Paris.
// A full label, as the creation form sends it, that quiz duels accept; the rock label is refused
// for a quiz and accepted for a blind test.
const char* kScience = "Sciences et technologies";

// Question i has its right answer at i % 4; blind tests draw from `excerpts`, and
// find none without it.
class FakeContent final : public games::GameContent {
 public:
  // Without an excerpt library, a blind-test draw fails with NO_TRACKS, which createChallenge
  // reports as CHALLENGE_GENERATION_FAILED.
  bool Draw(bool quiz, const std::string& theme, int count, uint64_t seed,
            std::vector<games::QuestionMaterial>* out, games::DrawError* error) override {
    if (!quiz && excerpts) return excerpts->Draw(quiz, theme, count, seed, out, error);
    if (!quiz) {
      *error = {"NO_TRACKS", "none"};
      return false;
    }
    // Theme and seed are ignored, so a five-question quiz always has right answers 0, 1, 2, 3, 0.
    for (int i = 0; i < count; ++i) {
      games::QuestionMaterial q;
      q.prompt = "Question " + std::to_string(i);
      q.options = {"A", "B", "C", "D"};
      q.correct = i % 4;
      out->push_back(q);
    }
    return true;
  }
  // Set only by the blind-test fixture, which clears it in TearDown before the library it points
  // to is destroyed.
  games::GameContent* excerpts = nullptr;
};

class ChallengesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The organisation's time zone decides where a day begins for the daily creation limit.
    Put(*store_, "orgs/acme", {{"name", "Acme"}, {"timeZone", "Europe/Paris"}});
    for (const char* uid : {"ana", "bo", "cy"}) {
      Put(*store_, UserPath("acme", uid), {{"displayName", std::string(uid) + "!"}});
      // With 20 each, one entry fee leaves 15 and a win after paying it brings the balance to 25.
      Credit(uid, 20);
    }
    for (auto& f : challenges_.Functions()) functions_[f.name] = f.run;
  }
  // The movement key is built from the amount alone; each player is credited a given amount at
  // most once, so no credit collides with another.
  void Credit(const std::string& uid, int64_t amount) {
    zidaz::MoveResult r;
    ASSERT_TRUE(
        zidaz::ApplyMove(*store_,
                         {"acme", uid, amount, amount > 0 ? "earn" : "spend", "bonus", "Bonus",
                          "seed_" + std::to_string(amount), std::nullopt, std::nullopt},
                         &r)
            .ok());
  }
  // orgId is written into the data here, overwriting any the caller passed, so every call targets
  // the same organisation as the caller's claims.
  functions::CallOutcome Call(const std::string& name, const std::string& uid, json::object data) {
    functions::CallContext ctx;
    ctx.caller = auth::Identity{uid, uid + "@acme.fr", "s", json::object{{"orgId", "acme"}}, 0};
    data["orgId"] = "acme";
    return functions_.at(name)(ctx, data);
  }
  // Returns an empty id when creation is refused, with the refusal message left in *error if
  // given.
  std::string Create(const std::string& from, const std::string& to, int64_t count = 5,
                     std::string* error = nullptr) {
    auto out = Call(
        "createChallenge", from,
        {{"opponentUid", to}, {"gameType", "quiz"}, {"theme", kScience}, {"questionCount", count}});
    if (error) *error = out.message;
    return out.ok() ? std::string(out.result->at("challengeId").as_string()) : "";
  }
  // `right` right answers first, the others wrong, each after `ms`.
  functions::CallOutcome Play(const std::string& uid, const std::string& id, int right,
                              int64_t ms = 3000, int count = 5) {
    json::array answers;
    for (int i = 0; i < count; ++i) {
      answers.push_back(json::object{
          {"questionIndex", i}, {"answerIndex", i < right ? i % 4 : (i + 1) % 4}, {"timeMs", ms}});
    }
    return Call("submitChallengeAnswers", uid, {{"challengeId", id}, {"answers", answers}});
  }
  int64_t Balance(const std::string& uid) {
    return IntAt(*store_, zidaz::WalletPath("acme", uid), "balance");
  }
  store::Map Duel(const std::string& id) {
    return Read(*store_, ChallengePath("acme", id))->fields;
  }
  // Notification documents are keyed by kind and duel id, such as challenge_invitation_<id>, so
  // their presence alone shows a notice was sent.
  bool Noted(const std::string& uid, const std::string& id) {
    return Read(*store_, UserPath("acme", uid) + "/notifications/" + id).has_value();
  }

  // Read by the clock lambda on each call, so a test moves time for the callables by assigning it.
  int64_t now_ = kStart;
  std::unique_ptr<store::Store> store_ = store::NewMemoryStore();
  jobs::TimeZoneCache zones_;
  FakeContent content_;
  // Declared after store_, zones_ and content_, so those are built before this constructor takes
  // references to them.
  Challenges challenges_{*store_, zones_, content_, [this] { return now_; }};
  // Filled in SetUp with each callable under its function name.
  std::map<std::string, functions::Callable> functions_;
};

// Blind-test duels play the excerpts kept in the file store, as live blind tests do.
class BlindTestChallengesTest : public ChallengesTest {
 protected:
  void SetUp() override {
    ChallengesTest::SetUp();
    std::string error;
    // Clears whatever a previous run of this process id left in the folder before the store opens
    // it.
    std::filesystem::remove_all(folder_);
    files_ = files::FileStore::Open(folder_.string(), &error);
    ASSERT_TRUE(files_) << error;
    // Stand-ins for the encoded tracks: the library takes what it finds stored, as on
    // a later start, instead of synthesising every track again.
    for (const auto& plan : games::TrackPlans()) {
      files::FileMeta meta;
      // Each excerpt is stored at the library's path with the audio/ogg type and a short body
      // beginning with the track title.
      ASSERT_TRUE(files_->Put(ExcerptPath(plan), "audio/ogg", "public", "OggS " + plan.title, "", 0,
                              &meta, &error))
          << error;
    }
    // The library builds each question's audioUrl from this base, which the blind-test duel checks
    // as its prefix.
    library_ =
        std::make_unique<games::ExcerptLibrary>(*files_, [] { return std::string(kPublicUrl); });
    // Prepare must succeed before the fake source is pointed at the library.
    ASSERT_TRUE(library_->Prepare(&error)) << error;
    content_.excerpts = library_.get();
  }
  // Clears the pointer first, then drops the library before the file store it reads, then deletes
  // the folder.
  void TearDown() override {
    content_.excerpts = nullptr;
    library_.reset();
    files_.reset();
    std::filesystem::remove_all(folder_);
  }
  // Used both to store the files and to map a question's audio path back to the plan it came from.
  static std::string ExcerptPath(const games::TrackPlan& plan) {
    return "games/excerpts/v1/" + plan.theme + "/" + std::to_string(plan.number) + ".ogg";
  }

  // In memory where the machine has it: the library's hundreds of durable writes then
  // cost no disk flushes.
  std::filesystem::path folder_ =
      (std::filesystem::is_directory("/dev/shm") ? std::filesystem::path("/dev/shm")
                                                 : std::filesystem::temp_directory_path()) /
      ("tessiv-duel-excerpts-" + std::to_string(::getpid()));
  std::unique_ptr<files::FileStore> files_;
  std::unique_ptr<games::ExcerptLibrary> library_;
  static constexpr const char* kPublicUrl = "http://tessiv.test";
};

TEST_F(ChallengesTest, FullDuelPaysTheWinnerAndNobodyElse) {
  const std::string id = Create("ana", "bo");
  ASSERT_FALSE(id.empty());
  // The creator's fee of 5 is taken at creation: 20 - 5 = 15.
  EXPECT_EQ(Balance("ana"), 15);
  store::Map duel = Duel(id);
  EXPECT_EQ(StringField(duel, "status"), "active");
  // The window closes kExpiryHours after creation.
  EXPECT_EQ(common::TimeField(duel, "expiresAt"), kStart + 48 * jobs::kMicrosPerHour);
  const auto& questions = duel.at("questions").as_array();
  ASSERT_EQ(questions.size(), 5u);
  for (const auto& q : questions) {
    // Right answers stay in the server-only key; a duel question must never carry them.
    EXPECT_FALSE(q.as_map().contains("correctIndex")) << "players read this document";
  }
  EXPECT_TRUE(Noted("bo", "challenge_invitation_" + id));

  // Five right at 4200 ms: score 5 * 100 = 500 and total time 5 * 4200 = 21000. Not resolved,
  // since the opponent has yet to play.
  auto first = Play("ana", id, 5, 4200);
  ASSERT_TRUE(first.ok()) << first.message;
  EXPECT_FALSE(first.result->at("resolved").as_bool());
  EXPECT_EQ(first.result->at("stats").at("score").as_int64(), 500);
  EXPECT_EQ(first.result->at("stats").at("totalTimeMs").as_int64(), 21000);

  // The second player's submission settles the duel: 200 against 500.
  auto second = Play("bo", id, 2);
  ASSERT_TRUE(second.ok()) << second.message;
  EXPECT_TRUE(second.result->at("resolved").as_bool());
  EXPECT_EQ(second.result->at("outcome").as_string(), "creator_wins");
  EXPECT_EQ(second.result->at("stats").at("correctAnswers").as_int64(), 2);

  // The creator gets the reward of 10 on top of the paid fee: 15 + 10 = 25. The opponent's fee of
  // 5, paid on playing, is not returned: 15. The third player is untouched.
  EXPECT_EQ(Balance("ana"), 25);
  EXPECT_EQ(Balance("bo"), 15);
  EXPECT_EQ(Balance("cy"), 20);
  duel = Duel(id);
  EXPECT_EQ(StringField(duel, "status"), "completed");
  EXPECT_EQ(StringField(duel, "outcome"), "creator_wins");
  EXPECT_EQ(IntField(*MapField(duel, "opponentStats"), "score"), 200);
  // The wall post and the ledger entry are keyed by the duel id, so settling again cannot write a
  // second one.
  auto post = Read(*store_, "orgs/acme/wallPosts/challenge_win_" + id);
  ASSERT_TRUE(post);
  EXPECT_EQ(StringField(post->fields, "type"), "challenge_win");
  EXPECT_EQ(StringField(post->fields, "authorUid"), "ana");
  EXPECT_EQ(StringField(post->fields, "opponentName"), "bo!");
  EXPECT_EQ(IntField(post->fields, "winnerScore"), 500);
  EXPECT_EQ(IntField(post->fields, "loserScore"), 200);
  EXPECT_EQ(IntField(post->fields, "amountWon"), 10);
  auto win = Read(*store_, zidaz::LedgerPath("acme", "ana") + "/challenge_" + id + "_win");
  ASSERT_TRUE(win);
  EXPECT_EQ(StringField(win->fields, "source"), "challenge_win");
  EXPECT_TRUE(Noted("ana", "challenge_result_" + id));
  EXPECT_TRUE(Noted("bo", "challenge_result_" + id));
}

TEST_F(ChallengesTest, DrawRefundsBothAndFasterEqualScoreWins) {
  // All clocks run out: equal scores and times, however long a client says it took.
  const std::string draw = Create("ana", "bo");
  json::array timeouts;
  // answerIndex -1 answers nothing, and 99999 ms is brought down to kQuestionMs, so each player
  // totals 5 * 10000 = 50000 with no points.
  for (int i = 0; i < 5; ++i) {
    timeouts.push_back(json::object{{"questionIndex", i}, {"answerIndex", -1}, {"timeMs", 99999}});
  }
  ASSERT_TRUE(
      Call("submitChallengeAnswers", "ana", {{"challengeId", draw}, {"answers", timeouts}}).ok());
  auto out = Call("submitChallengeAnswers", "bo", {{"challengeId", draw}, {"answers", timeouts}});
  ASSERT_TRUE(out.ok()) << out.message;
  EXPECT_EQ(out.result->at("outcome").as_string(), "draw");
  EXPECT_EQ(out.result->at("stats").at("totalTimeMs").as_int64(), 50000);
  // A draw returns both fees: each is back to 20, and no win is posted.
  EXPECT_EQ(Balance("ana"), 20);
  EXPECT_EQ(Balance("bo"), 20);
  EXPECT_FALSE(Read(*store_, "orgs/acme/wallPosts/challenge_win_" + draw));

  // Equal scores of 300; the creator takes 5 * 6000 = 30000 ms and the opponent 5 * 2000 = 10000,
  // so the shorter time wins and the opponent ends at 20 - 5 + 10 = 25.
  const std::string quick = Create("bo", "cy");
  ASSERT_TRUE(Play("bo", quick, 3, 6000).ok());
  EXPECT_EQ(Play("cy", quick, 3, 2000).result->at("outcome").as_string(), "opponent_wins");
  EXPECT_EQ(Balance("cy"), 25);
}

TEST_F(ChallengesTest, ReplayedForgedOrOutsiderSubmissionsAreRefusedAndPayNothing) {
  const std::string id = Create("ana", "bo");
  // A locked-in answer stands whatever the final submission claims.
  auto locked =
      Call("answerChallengeQuestion", "ana",
           {{"challengeId", id}, {"questionIndex", 1}, {"answerIndex", 0}, {"timeMs", 800}});
  ASSERT_TRUE(locked.ok()) << locked.message;
  EXPECT_EQ(locked.result->at("correctIndex").as_int64(), 1);
  EXPECT_FALSE(locked.result->at("isCorrect").as_bool());
  // The same question answered again keeps the first, wrong answer.
  auto again =
      Call("answerChallengeQuestion", "ana",
           {{"challengeId", id}, {"questionIndex", 1}, {"answerIndex", 1}, {"timeMs", 900}});
  EXPECT_FALSE(again.result->at("isCorrect").as_bool()) << "the first answer stands";

  // The final submission claims all five right, but question 1 stays as locked, leaving 4 correct.
  auto played = Play("ana", id, 5);  // Claims question 1 right too.
  ASSERT_TRUE(played.ok());
  EXPECT_EQ(played.result->at("stats").at("correctAnswers").as_int64(), 4);

  // Every refusal below must leave both balances as they are here.
  const int64_t ana = Balance("ana"), bo = Balance("bo");
  struct Case {
    const char* uid;
    json::object data;
    const char* error;
  } cases[] = {
      {"ana", {{"challengeId", id}, {"answers", json::array{}}}, "CHALLENGE_ALREADY_PLAYED"},
      {"cy", {{"challengeId", id}, {"answers", json::array{}}}, "CHALLENGE_NOT_YOUR_TURN"},
      {"bo", {{"challengeId", "nope"}, {"answers", json::array{}}}, "CHALLENGE_NOT_FOUND"},
      {"bo",
       {{"challengeId", id},
        {"answers",
         json::array{json::object{{"questionIndex", 7}, {"answerIndex", 0}, {"timeMs", 1}}}}},
       "Réponses invalides."},
      {"bo",
       {{"challengeId", id},
        {"answers",
         json::array{json::object{{"questionIndex", 0}, {"answerIndex", 0}, {"timeMs", 1}},
                     json::object{{"questionIndex", 0}, {"answerIndex", 0}, {"timeMs", 1}}}}},
       "Réponses invalides."},
  };
  for (auto& c : cases) {
    auto out = Call("submitChallengeAnswers", c.uid, c.data);
    EXPECT_FALSE(out.ok()) << c.uid;
    EXPECT_EQ(out.message, c.error);
  }
  EXPECT_EQ(Balance("ana"), ana);
  EXPECT_EQ(Balance("bo"), bo);
  // No refusal recorded the opponent's stats.
  EXPECT_TRUE(common::MapField(Duel(id), "opponentStats") == nullptr);

  // Resolved, then replayed by the second player: paid once.
  ASSERT_TRUE(Play("bo", id, 0).ok());
  EXPECT_EQ(Play("bo", id, 5).message, "CHALLENGE_ALREADY_PLAYED");
  EXPECT_EQ(Balance("ana"), ana + 10);
  EXPECT_EQ(Balance("bo"), bo - 5);
}

TEST_F(ChallengesTest, ExpirySettlesByWhoPlayedAndRemindsOnce) {
  // The duels differ by who played: nobody, only the creator, only the opponent.
  const std::string nobody = Create("ana", "bo");
  const std::string creator_only = Create("ana", "cy");
  const std::string opponent_only = Create("bo", "cy");
  ASSERT_TRUE(Play("ana", creator_only, 1).ok());
  ASSERT_TRUE(Play("cy", opponent_only, 1).ok());
  // The creator paid two fees: 20 - 10 = 10. The opponent who played paid its fee on playing: 15.
  EXPECT_EQ(Balance("ana"), 10);
  EXPECT_EQ(Balance("bo"), 15);
  EXPECT_EQ(Balance("cy"), 15);

  // 30 hours in, 18 remain: the player who has not played gets the 24-hour reminder, and a player
  // who has played gets none.
  now_ = kStart + 30 * jobs::kMicrosPerHour;
  ASSERT_TRUE(challenges_.Sweep(now_).ok());
  EXPECT_TRUE(Noted("bo", "challenge_reminder_" + nobody + "_24h"));
  EXPECT_FALSE(Noted("ana", "challenge_reminder_" + creator_only + "_24h")) << "ana has played";
  // 47 hours in, 1 remains: the 2-hour reminder goes out, and the duel is still active.
  now_ = kStart + 47 * jobs::kMicrosPerHour;
  ASSERT_TRUE(challenges_.Sweep(now_).ok());
  EXPECT_TRUE(Noted("bo", "challenge_reminder_" + nobody + "_2h"));
  EXPECT_EQ(StringField(Duel(nobody), "status"), "active");

  // One microsecond past the window, submissions are refused even before a sweep has marked the
  // duel.
  now_ = kStart + 48 * jobs::kMicrosPerHour + 1;
  EXPECT_EQ(Play("bo", nobody, 5).message, "CHALLENGE_EXPIRED") << "window closed, not yet swept";
  ASSERT_TRUE(challenges_.Sweep(now_).ok());
  // Settlement is keyed by the duel, so a second sweep pays nothing again.
  ASSERT_TRUE(challenges_.Sweep(now_).ok());  // A second run changes nothing.
  // An unplayed duel expires with no outcome; a duel played by one side goes to the side that
  // played.
  for (const auto& [id, outcome] : std::vector<std::pair<std::string, std::string>>{
           {nobody, ""}, {creator_only, "creator_wins"}, {opponent_only, "opponent_wins"}}) {
    EXPECT_EQ(StringField(Duel(id), "status"), "expired");
    EXPECT_EQ(StringField(Duel(id), "outcome"), outcome);
  }
  // The creator gets the fee of the unplayed duel back, and the reward for the duel only it
  // played: 10 + 5 + 10 = 25. The losing creator of the last duel keeps 15, and its opponent gets
  // 15 + 10 = 25.
  EXPECT_EQ(Balance("ana"), 10 + 5 + 10);  // Refund of the unplayed duel, win of the other.
  EXPECT_EQ(Balance("bo"), 15);            // Lost the duel only cy played.
  EXPECT_EQ(Balance("cy"), 15 + 10);
  EXPECT_EQ(Play("bo", nobody, 5).message, "CHALLENGE_EXPIRED");
}

TEST_F(ChallengesTest, CreationRefusalsChargeNothing) {
  Put(*store_, UserPath("acme", "dee"), {{"displayName", "Dee"}});
  // 4 is below the entry fee of 5.
  Credit("dee", 4);
  Put(*store_, UserPath("acme", "gone"), {{"displayName", "Gone"}, {"isActive", false}});
  std::string error;
  EXPECT_TRUE(Create("ana", "ana", 5, &error).empty());
  EXPECT_EQ(error, "CHALLENGE_CANNOT_CHALLENGE_SELF");
  EXPECT_TRUE(Create("dee", "ana", 5, &error).empty());
  EXPECT_EQ(error, "CHALLENGE_INSUFFICIENT_BALANCE");
  // An inactive opponent, and a count of 7, are refused as well.
  EXPECT_TRUE(Create("ana", "gone", 5, &error).empty());
  EXPECT_TRUE(Create("ana", "bo", 7, &error).empty());
  // No excerpt library is set in this fixture, so the blind-test draw fails.
  auto blind = Call("createChallenge", "ana",
                    {{"opponentUid", "bo"}, {"gameType", "blindtest"}, {"theme", "Musique Rock"}});
  EXPECT_EQ(blind.message, "CHALLENGE_GENERATION_FAILED");
  auto theme = Call("createChallenge", "ana",
                    {{"opponentUid", "bo"}, {"gameType", "quiz"}, {"theme", "Musique Rock"}});
  EXPECT_EQ(theme.status, "invalid-argument");
  // None of these refusals charged the fee.
  EXPECT_EQ(Balance("ana"), 20);

  ASSERT_FALSE(Create("ana", "bo").empty());
  // A second active duel between the same two players is refused in either direction.
  EXPECT_TRUE(Create("ana", "bo", 5, &error).empty());
  EXPECT_EQ(error, "CHALLENGE_DUPLICATE_ACTIVE");
  EXPECT_TRUE(Create("bo", "ana", 5, &error).empty());
  EXPECT_EQ(error, "CHALLENGE_DUPLICATE_ACTIVE");

  // The daily limit counts every duel created today, cancelled ones included.
  Credit("ana", 100);
  // With the duel above, this makes five created today, one of them cancelled, which reaches
  // kMaxPerDay.
  for (int i = 0; i < 4; ++i) {
    const std::string other = "p" + std::to_string(i);
    Put(*store_, UserPath("acme", other), {{"displayName", other}});
    const std::string id = Create("ana", other);
    ASSERT_FALSE(id.empty());
    if (i == 0) {
      ASSERT_TRUE(Call("cancelChallenge", "ana", {{"challengeId", id}}).ok());
    }
  }
  const int64_t before = Balance("ana");
  EXPECT_TRUE(Create("ana", "cy", 5, &error).empty());
  EXPECT_EQ(error, "CHALLENGE_DAILY_LIMIT_REACHED");
  // The refused creation took no fee.
  EXPECT_EQ(Balance("ana"), before);
  now_ += 24 * jobs::kMicrosPerHour;  // The next day.
  // The count starts again the next day in the organisation's time zone.
  EXPECT_FALSE(Create("ana", "cy").empty());
}

TEST_F(BlindTestChallengesTest, PlaysStoredExcerptsAndSettlesLikeAQuiz) {
  auto created =
      Call("createChallenge", "ana",
           {{"opponentUid", "bo"}, {"gameType", "blindtest"}, {"theme", "Musique Rock"}});
  // A blind test is created like a quiz, at the same fee.
  ASSERT_TRUE(created.ok()) << created.message;
  const std::string id(created.result->at("challengeId").as_string());
  EXPECT_EQ(Balance("ana"), 15);

  // Each question plays a different stored rock excerpt, at an address the file
  // endpoint serves (path and download token), and its right answer is that track.
  const std::string files_prefix = std::string(kPublicUrl) + "/v1/files/";
  std::set<std::string> played;
  std::vector<int64_t> right;
  const store::Map duel = Duel(id);
  for (const auto& q : duel.at("questions").as_array()) {
    const store::Map& fields = q.as_map();
    EXPECT_FALSE(fields.contains("correctIndex")) << "players read this document";
    const std::string url = StringField(fields, "audioUrl");
    // The URL is the public base, /v1/files/, the stored path, then ?token= and the file's
    // download token.
    const auto token_at = url.find("?token=");
    ASSERT_EQ(url.rfind(files_prefix, 0), 0u) << url;
    ASSERT_NE(token_at, std::string::npos) << url;
    const std::string path = url.substr(files_prefix.size(), token_at - files_prefix.size());
    const auto meta = files_->Find(path);
    ASSERT_TRUE(meta) << path;
    EXPECT_EQ(meta->content_type, "audio/ogg");
    // 7 is the length of "?token=", so this compares what follows it.
    EXPECT_EQ(url.substr(token_at + 7), meta->token);
    const auto plan =
        std::find_if(games::TrackPlans().begin(), games::TrackPlans().end(),
                     [&](const games::TrackPlan& p) { return ExcerptPath(p) == path; });
    ASSERT_NE(plan, games::TrackPlans().end()) << path;
    EXPECT_EQ(plan->theme, "rock");
    const auto choices = common::StringList(fields, "choices");
    ASSERT_EQ(choices.size(), 4u);
    const auto title = std::find(choices.begin(), choices.end(), plan->title);
    ASSERT_NE(title, choices.end()) << plan->title << " is not among the choices";
    // The right answer is the position of the track title among the four choices, recorded to
    // build the submissions.
    right.push_back(title - choices.begin());
    played.insert(path);
  }
  ASSERT_EQ(right.size(), 5u);
  // Each of the five questions plays a different stored excerpt.
  EXPECT_EQ(played.size(), 5u) << "five different excerpts";

  // ana names every track, bo only the first two.
  auto submit = [&](const std::string& uid, std::size_t right_count) {
    json::array answers;
    for (std::size_t i = 0; i < right.size(); ++i) {
      answers.push_back(
          json::object{{"questionIndex", static_cast<int64_t>(i)},
                       {"answerIndex", i < right_count ? right[i] : (right[i] + 1) % 4},
                       {"timeMs", 3000}});
    }
    return Call("submitChallengeAnswers", uid, {{"challengeId", id}, {"answers", answers}});
  };
  // Five right answers score 500 against the opponent's 200, and settle as in a quiz.
  auto first = submit("ana", 5);
  ASSERT_TRUE(first.ok()) << first.message;
  EXPECT_EQ(first.result->at("stats").at("score").as_int64(), 500);
  auto second = submit("bo", 2);
  ASSERT_TRUE(second.ok()) << second.message;
  EXPECT_EQ(second.result->at("outcome").as_string(), "creator_wins");

  EXPECT_EQ(StringField(Duel(id), "status"), "completed");
  EXPECT_EQ(Balance("ana"), 25);
  EXPECT_EQ(Balance("bo"), 15);
  EXPECT_TRUE(Read(*store_, "orgs/acme/wallPosts/challenge_win_" + id));
  EXPECT_TRUE(Noted("bo", "challenge_result_" + id));
}

TEST_F(ChallengesTest, OnlyTheCreatorCancelsAnUnplayedDuel) {
  const std::string id = Create("ana", "bo");
  // The opponent may not cancel.
  EXPECT_EQ(Call("cancelChallenge", "bo", {{"challengeId", id}}).message,
            "CHALLENGE_CANNOT_CANCEL");
  // Cancelling returns the creator's fee: back to 20.
  ASSERT_TRUE(Call("cancelChallenge", "ana", {{"challengeId", id}}).ok());
  EXPECT_EQ(Balance("ana"), 20);
  EXPECT_EQ(StringField(Duel(id), "status"), "cancelled");
  // A second cancel is refused and returns nothing again.
  EXPECT_EQ(Call("cancelChallenge", "ana", {{"challengeId", id}}).message,
            "CHALLENGE_CANNOT_CANCEL");
  EXPECT_EQ(Balance("ana"), 20);
  // A cancelled duel cannot be played.
  EXPECT_EQ(Play("bo", id, 5).message, "CHALLENGE_CANCELLED");

  const std::string played = Create("ana", "bo");
  // Once the opponent has played, the creator can no longer cancel.
  ASSERT_TRUE(Play("bo", played, 1).ok());
  EXPECT_EQ(Call("cancelChallenge", "ana", {{"challengeId", played}}).message,
            "CHALLENGE_CANNOT_CANCEL");
}

}  // namespace
}  // namespace tessiv::duels
