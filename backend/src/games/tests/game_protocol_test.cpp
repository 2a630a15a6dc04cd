// Whole live games on the fake clock: players call the game functions, answer through
// the realtime protocol under the real access rules, and the engine runs the game.
#include <gtest/gtest.h>

#include <map>

#include "common/fields.h"
#include "common/records.h"
#include "common/tests/test_support.h"
#include "games/engine.h"
#include "games/game_functions.h"
#include "games/live_game.h"
#include "live/tests/live_fixture.h"
#include "rules/catalogue_rules.h"
#include "zidaz/zidaz.h"

namespace tessiv::games {
namespace {

namespace json = boost::json;
using common::IntField;
using common::MapField;
using common::StringField;
using common::UserPath;
using common::testing::IntAt;
using common::testing::List;
using common::testing::Read;
using live::testing::Client;
using live::testing::J;

// Question i's right option is i % 4.
class FixedContent final : public GameContent {
 public:
  // Theme, seed and the error output are ignored, so every draw of the same count yields the same
  // questions. For a blind test the track name is the right option, so what a reveal shows matches
  // the answer being judged.
  bool Draw(bool quiz, const std::string&, int count, uint64_t, std::vector<QuestionMaterial>* out,
            DrawError*) override {
    out->clear();
    for (int i = 0; i < count; ++i) {
      QuestionMaterial q;
      const std::string n = std::to_string(i);
      q.options = {"a" + n, "b" + n, "c" + n, "d" + n};
      q.correct = i % 4;
      if (quiz) {
        q.prompt = "Question " + n + " ?";
        q.explanation = "Parce que " + n + ".";
      } else {
        q.audio_url = "https://files/excerpt" + n + ".ogg";
        q.artwork_url = "https://files/art" + n + ".png";
        q.track_name = q.options[static_cast<std::size_t>(q.correct)];
        q.artist_name = "Artiste " + n;
      }
      out->push_back(std::move(q));
    }
    return true;
  }
};

// Shorthand for one second in the engine's microsecond clock.
constexpr int64_t kSecond = jobs::kMicrosPerSecond;

// Runs games against the fixture's store and realtime server: organisation o1 in Paris, an admin
// "boss", and nine players p1…p9 each holding 100 before any game.
class GameProtocolTest : public live::testing::LiveFixture {
 protected:
  void SetUp() override {
    LiveFixture::SetUp();
    // The rules read the same fake clock as the engine, so time-dependent rules such as the answer
    // window move with now_micros_.
    rules_ = std::make_unique<rules::RulesPolicy>(*store_, rules::CatalogueRules(),
                                                  [this] { return now_micros_.load(); });
    // The realtime server's access checks for reads, lists and writes are all routed to the
    // catalogue rules.
    policy_.get = [this](auto& c, auto& p, auto* d) { return rules_->CanGet(c, p, d); };
    policy_.list = [this](auto& c, auto& q) { return rules_->CanList(c, q); };
    policy_.write = [this](auto& c, auto& p, auto* b, auto* a, auto k) {
      return rules_->CanWrite(c, p, b, a, k);
    };
    common::testing::Put(*store_, "orgs/o1", {{"name", "Acme"}, {"timeZone", "Europe/Paris"}});
    common::testing::Put(*store_, UserPath("o1", "boss"),
                         {{"displayName", "Camille"}, {"role", "admin"}});
    // Every player earns 100, so after a fee of 20 a joined player holds 80, as the tests check.
    for (int i = 1; i <= 9; ++i) {
      const std::string uid = "p" + std::to_string(i);
      common::testing::Put(*store_, UserPath("o1", uid),
                           {{"displayName", "Joueur " + std::to_string(i)}});
      zidaz::MoveResult r;
      ASSERT_TRUE(zidaz::ApplyMove(*store_,
                                   {"o1", uid, 100, "earn", "checkin", "Check-in", "seed",
                                    std::nullopt, std::nullopt},
                                   &r)
                      .ok());
    }
    StartEngine();
  }
  // Called again after a reset to simulate a restarted server; the functions are rebuilt because
  // they are bound to the engine they were created with.
  void StartEngine() {
    engine_ = std::make_unique<GameEngine>(*store_, content_, zones_,
                                           [this] { return now_micros_.load(); });
    functions_.clear();
    for (auto& f : GameFunctions(*store_, *engine_, [this] { return now_micros_.load(); })) {
      functions_[f.name] = std::move(f);
    }
  }

  // The caller's identity carries the orgId claim "o1", the clock is given in milliseconds, and
  // orgId is forced into the payload.
  functions::CallOutcome Call(const std::string& name, const std::string& uid, json::object data) {
    functions::CallContext ctx;
    ctx.caller = auth::Identity{uid, uid + "@acme.fr", "s", {{"orgId", "o1"}}, 0};
    ctx.now_ms = now_micros_ / 1000;
    data["orgId"] = "o1";
    return functions_.at(name).run(ctx, data);
  }
  void CallOk(const std::string& name, const std::string& uid) {
    auto out = Call(name, uid, {{"gameId", game_}});
    ASSERT_TRUE(out.ok()) << name << " by " << uid << ": " << out.message;
  }

  // Schedules a quiz ten minutes ahead and lets the engine generate and announce it.
  void Schedule(int64_t min_players, int64_t questions = 5) {
    // The start lies ten minutes after the current fake time; Run then lets the engine draw the
    // questions and move the game to "scheduled".
    start_ = now_micros_ + 10 * jobs::kMicrosPerMinute;
    const std::string when = Iso(start_);
    auto out = Call("createLiveQuiz", "boss",
                    {{"scheduledAt", when},
                     {"config", {{"theme", "Culture générale"}, {"questionCount", questions}}},
                     {"autoStartEnabled", true},
                     {"minPlayers", min_players}});
    ASSERT_TRUE(out.ok()) << out.message;
    game_ = std::string(out.result->at("gameId").as_string());
    Run();
    ASSERT_EQ(Status(), "scheduled");
  }
  // Formats a UTC time with zero milliseconds, e.g. 60 seconds after the epoch gives
  // "1970-01-01T00:01:00.000Z".
  static std::string Iso(int64_t micros) {
    const int64_t s = micros / kSecond;
    const auto date = jobs::CivilDate::FromDaysSinceEpoch(s / 86400);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.000Z", date.year, date.month,
                  date.day, static_cast<int>(s % 86400 / 3600), static_cast<int>(s % 3600 / 60),
                  static_cast<int>(s % 60));
    return text;
  }

  void Run() {
    // Four passes at the same clock let steps that fall due one after another at this instant all
    // run.
    for (int i = 0; i < 4; ++i) engine_->RunDue();
  }
  void At(int64_t micros) {
    now_micros_ = micros;
    Run();
  }
  store::Map Game() { return Read(*store_, GamePath("o1", game_))->fields; }
  std::string Status() { return StringField(Game(), "status"); }
  // Returns 0 when the field is absent.
  int64_t Time(const std::string& field) { return common::TimeField(Game(), field).value_or(0); }

  // The client's answer write; returns the refusal message, or "ok".
  std::string Answer(Client& c, const std::string& uid, int64_t question, int64_t choice) {
    // The response id is the question index and uid joined by "_", e.g. "0_p1", so a second answer
    // to the same question hits the same document and is refused.
    const std::string id = std::to_string(question) + "_" + uid;
    json::object fields{{"id", id},
                        {"questionIndex", question},
                        {"uid", uid},
                        {"answer", "x"},
                        {"answerIndex", choice},
                        {"submittedAt", J(R"({"$serverTimestamp":true})")},
                        {"clientSubmittedAt", now_micros_ / 1000},
                        {"isCorrect", nullptr},
                        {"pointsAwarded", nullptr},
                        {"wasBlocked", false},
                        {"processed", false}};
    // The write goes through the realtime protocol as a create, so the access rules decide whether
    // it is allowed.
    auto reply =
        Commit(c, json::array{json::object{{"kind", "create"},
                                           {"path", GamePath("o1", game_) + "/responses/" + id},
                                           {"fields", fields}}});
    return ErrorCode(reply) == "ok" ? "ok" : ErrorMessage(reply);
  }
  // Closes the open question and shows its answer, as the clock would.
  void Reveal() {
    // Moves the clock just past the answer window plus its grace; ends_with also accepts the
    // tiebreaker's reveal status.
    At(Time("questionEndsAt") + kAnswerGraceMicros);
    ASSERT_TRUE(Status().ends_with("revealing")) << Status();
  }
  // The next question opens when the reveal's display time ends.
  void NextQuestion() { At(Time("revealEndsAt")); }

  int64_t Balance(const std::string& uid) {
    return IntAt(*store_, UserPath("o1", uid), "vodeRevus");
  }
  // Sums only the nine players, so it measures currency leaving the players as a whole.
  int64_t OrgTotal() {
    int64_t total = 0;
    for (int i = 1; i <= 9; ++i) total += Balance("p" + std::to_string(i));
    return total;
  }
  store::Map Player(const std::string& uid) {
    return Read(*store_, GamePath("o1", game_) + "/players/" + uid)->fields;
  }
  // Counts the player's ledger entries whose source matches, e.g. "quiz_refund".
  int64_t LedgerCount(const std::string& uid, const std::string& source) {
    int64_t n = 0;
    for (const auto& e : List(*store_, zidaz::LedgerPath("o1", uid))) {
      n += StringField(e.fields, "source") == source ? 1 : 0;
    }
    return n;
  }

  std::unique_ptr<rules::RulesPolicy> rules_;
  FixedContent content_;
  jobs::TimeZoneCache zones_;
  std::unique_ptr<GameEngine> engine_;
  std::map<std::string, functions::FunctionDefinition> functions_;
  std::string game_;
  int64_t start_ = 0;
};

TEST_F(GameProtocolTest, AWholeQuizWithATieDecidedBySuddenDeathPaysThePodium) {
  Schedule(/*min_players=*/6);
  const int64_t before = OrgTotal();
  // Scheduling alone writes a notification for each user, keyed "scheduled_" plus the game id.
  auto note = Read(*store_, UserPath("o1", "p1") + "/notifications/scheduled_" + game_);
  ASSERT_TRUE(note);
  EXPECT_EQ(StringField(note->fields, "type"), "blindtest_scheduled");

  // Registering twice counts once.
  CallOk("registerForBlindTest", "p1");
  CallOk("registerForBlindTest", "p1");
  EXPECT_EQ(IntField(Game(), "registrationCount"), 1);
  // The lobby opens kLobbyLeadMicros before the scheduled start.
  At(start_ - kLobbyLeadMicros);
  ASSERT_EQ(Status(), "lobby");
  EXPECT_TRUE(Read(*store_, UserPath("o1", "p1") + "/notifications/lobby_open_" + game_));

  std::map<std::string, std::unique_ptr<Client>> c;
  for (int i = 1; i <= 9; ++i) {
    const std::string uid = "p" + std::to_string(i);
    CallOk("joinBlindTestGame", uid);
    c[uid] = Connect(uid);
  }
  CallOk("joinBlindTestGame", "p1");  // Joining twice changes nothing.
  // 100 minus one fee of 20; the repeated join charged nothing.
  EXPECT_EQ(Balance("p1"), 80);
  EXPECT_EQ(IntField(Game(), "playerCount"), 9);

  // Nine joined players meet the minimum of six, so the start moves the game to its countdown.
  At(start_);
  ASSERT_EQ(Status(), "countdown");
  At(Time("countdownEndsAt"));
  ASSERT_EQ(Status(), "playing");
  EXPECT_EQ(IntField(Game(), "currentQuestionIndex"), 0);
  EXPECT_EQ(Time("questionEndsAt") - Time("questionStartedAt"), 10 * kSecond);

  // Question 0 (right option 0): p1 first, p2 right, p3 and p4 wrong.
  const std::string not_open = Answer(*c["p6"], "p6", 1, 1);
  // An answer to a question that is not open is refused, but not with the duplicate or late-answer
  // messages, so the rules tell these cases apart.
  EXPECT_NE(not_open, "ok");
  EXPECT_EQ(not_open.find("already"), std::string::npos) << not_open;
  EXPECT_EQ(not_open.find("time"), std::string::npos) << not_open;
  EXPECT_EQ(Answer(*c["p1"], "p1", 0, 0), "ok");
  EXPECT_NE(Answer(*c["p1"], "p1", 0, 1).find("already"), std::string::npos);
  EXPECT_EQ(Answer(*c["p2"], "p2", 0, 0), "ok");
  EXPECT_EQ(Answer(*c["p3"], "p3", 0, 3), "ok");
  EXPECT_EQ(Answer(*c["p4"], "p4", 0, 2), "ok");
  // One tenth of a second past the grace, so p5's answer must be refused as late.
  now_micros_ = Time("questionEndsAt") + kAnswerGraceMicros + 100'000;
  EXPECT_NE(Answer(*c["p5"], "p5", 0, 0).find("time"), std::string::npos);
  Reveal();
  auto first = Read(*store_, GamePath("o1", game_) + "/responses/0_p1")->fields;
  EXPECT_EQ(first.at("isCorrect"), store::Value(true));
  // p1 was first with the right option, so it earns the flash bonus on top; p3's wrong answer
  // earns kWrongPoints.
  EXPECT_EQ(IntField(first, "pointsAwarded"), kRightPoints + kEclairBonus);
  EXPECT_EQ(
      IntField(Read(*store_, GamePath("o1", game_) + "/responses/0_p3")->fields, "pointsAwarded"),
      kWrongPoints);
  // The revealed answer of question "0" is stored as its right option index, 0.
  EXPECT_EQ(IntField(*MapField(Game(), "revealedAnswers"), "0"), 0);
  EXPECT_EQ(StringField(Game().at("quizQuestions").as_array()[0].as_map(), "firstCorrectName"),
            "Joueur 1");

  // p9 leaves during play: no more answers, and no way back.
  auto left = Commit(*c["p9"], json::array{json::object{
                                   {"kind", "update"},
                                   {"path", GamePath("o1", game_) + "/players/p9"},
                                   {"updates", J(R"([{"field":["hasLeftGame"],"value":true}])")}}});
  EXPECT_EQ(ErrorCode(left), "ok") << json::serialize(left);
  EXPECT_EQ(Call("joinBlindTestGame", "p9", {{"gameId", game_}}).status, "failed-precondition");

  // Question 1 (right option 1): p2 first, then p1. Questions 2-4: p4 first, then p1, p2.
  NextQuestion();
  ASSERT_EQ(IntField(Game(), "currentQuestionIndex"), 1);
  EXPECT_NE(Answer(*c["p9"], "p9", 1, 1), "ok");
  EXPECT_EQ(Answer(*c["p2"], "p2", 1, 1), "ok");
  EXPECT_EQ(Answer(*c["p1"], "p1", 1, 1), "ok");
  Reveal();
  // q % 4 is each question's right option, and p4 writes first so it takes the bonus on questions
  // 2 to 4.
  for (int64_t q = 2; q <= 4; ++q) {
    NextQuestion();
    ASSERT_EQ(IntField(Game(), "currentQuestionIndex"), q);
    for (const char* uid : {"p4", "p1", "p2"}) EXPECT_EQ(Answer(*c[uid], uid, q, q % 4), "ok");
    Reveal();
  }
  // p1 and p2 each have five right answers and one first-correct bonus, which ties them at the
  // top.
  EXPECT_EQ(IntField(Player("p1"), "score"), 600);
  EXPECT_EQ(IntField(Player("p2"), "score"), 600);
  EXPECT_EQ(IntField(Player("p4"), "score"), 550);

  // The last reveal ending with a tied top opens a sudden death for only the tied players.
  NextQuestion();
  ASSERT_EQ(Status(), "tiebreaker_intro");
  EXPECT_EQ(common::StringList(Game(), "tiebreakerPlayerIds"),
            (std::vector<std::string>{"p1", "p2"}));
  EXPECT_EQ(IntField(Game(), "tiebreakerRound"), 1);
  At(Time("tiebreakerIntroEndsAt"));
  ASSERT_EQ(Status(), "tiebreaker_playing");
  // The tiebreaker question's index follows the five regular ones.
  EXPECT_EQ(IntField(Game(), "tiebreakerQuestionIndex"), 5);
  EXPECT_NE(Answer(*c["p4"], "p4", 5, 1), "ok") << "only the tied players play";
  // p2 answers first and right, so p2 wins the sudden death.
  EXPECT_EQ(Answer(*c["p2"], "p2", 5, 1), "ok");
  EXPECT_EQ(Answer(*c["p1"], "p1", 5, 1), "ok");
  Reveal();
  NextQuestion();
  ASSERT_EQ(Status(), "finished");

  const auto game = Game();
  EXPECT_EQ(StringField(game, "winnerName"), "Joueur 2");
  // Pot is 9 × 20 = 180; the podium gets 62 + 37 + 26 = 125 and the remaining 55 leaves the
  // players.
  const Prizes prizes = CalculatePrizes(9, 20);
  EXPECT_EQ(prizes.pot, 180);
  EXPECT_EQ(prizes.first + prizes.second + prizes.third, 125);
  const store::Map* payouts = MapField(game, "podiumPayouts");
  ASSERT_NE(payouts, nullptr);
  EXPECT_EQ(IntField(*payouts, "p2"), 62);
  EXPECT_EQ(IntField(*payouts, "p1"), 37);
  EXPECT_EQ(IntField(*payouts, "p4"), 26);
  EXPECT_EQ(IntField(Player("p2"), "rank"), 1);
  EXPECT_EQ(IntField(Player("p1"), "rank"), 2);
  EXPECT_EQ(Balance("p2"), 80 + 62);
  EXPECT_EQ(before - OrgTotal(), prizes.pot - 125) << "only the house share leaves";
  EXPECT_EQ(LedgerCount("p2", "quiz_win"), 1);

  // The win also writes a wall post, the leaderboard entry and a notification for the winner.
  auto post = Read(*store_, "orgs/o1/wallPosts/quiz_win_" + game_);
  ASSERT_TRUE(post);
  EXPECT_EQ(IntField(post->fields, "amountWon"), 62);
  auto board = Read(*store_, LeaderboardPath("o1", "blindtest"));
  ASSERT_TRUE(board);
  const auto& top = board->fields.at("individual").as_array()[0].as_map();
  EXPECT_EQ(StringField(top, "uid"), "p2");
  EXPECT_EQ(IntField(top, "wins"), 1);
  EXPECT_EQ(IntField(top, "gamesPlayed"), 1);
  EXPECT_TRUE(Read(*store_, UserPath("o1", "p2") + "/notifications/game_won_" + game_));
}

TEST_F(GameProtocolTest, TooFewPlayersCancelsAtTheGraceAndRefundsEveryFeeOnce) {
  Schedule(/*min_players=*/6);
  At(start_ - kLobbyLeadMicros);
  CallOk("joinBlindTestGame", "p1");
  CallOk("joinBlindTestGame", "p2");
  // Leaving the lobby refunds the fee at once, and rejoining charges it again.
  CallOk("leaveBlindTestGame", "p1");  // Refunded at once...
  EXPECT_EQ(Balance("p1"), 100);
  CallOk("joinBlindTestGame", "p1");  // ...and charged again on the way back in.
  EXPECT_EQ(Balance("p1"), 80);
  // Two players are below the minimum of six, yet the game stays in the lobby until
  // kCancelGraceMicros after the start.
  At(start_);
  EXPECT_EQ(Status(), "lobby") << "waits for players until the grace runs out";
  At(start_ + kCancelGraceMicros - kSecond);
  EXPECT_EQ(Status(), "lobby");
  At(start_ + kCancelGraceMicros);
  ASSERT_EQ(Status(), "cancelled");
  EXPECT_EQ(StringField(Game(), "autoStartCancelledReason"), "not_enough_players");
  EXPECT_EQ(IntField(Game(), "playerCount"), 2);
  // One more tick after the cancel shows the refunds are not paid twice: p1 has one refund from
  // leaving and one from the cancel, p2 one.
  At(start_ + kCancelGraceMicros + kSecond);
  EXPECT_EQ(Balance("p1"), 100);
  EXPECT_EQ(Balance("p2"), 100);
  EXPECT_EQ(LedgerCount("p1", "quiz_refund"), 2);
  EXPECT_EQ(LedgerCount("p2", "quiz_refund"), 1);
  // A cancelled game can no longer be joined.
  EXPECT_EQ(Call("joinBlindTestGame", "p3", {{"gameId", game_}}).status, "failed-precondition");
}

TEST_F(GameProtocolTest, ARestartDuringAQuestionFinishesTheGameAndPaysOnce) {
  Schedule(/*min_players=*/2, /*questions=*/5);
  At(start_ - kLobbyLeadMicros);
  auto p1 = Connect("p1");
  auto p2 = Connect("p2");
  CallOk("joinBlindTestGame", "p1");
  CallOk("joinBlindTestGame", "p2");
  At(start_);
  At(Time("countdownEndsAt"));
  ASSERT_EQ(Status(), "playing");
  EXPECT_EQ(Answer(*p1, "p1", 0, 0), "ok");

  // The server dies during question 0 and comes back 30 seconds later.
  engine_.reset();
  now_micros_ += 30 * kSecond;
  StartEngine();
  Run();
  ASSERT_EQ(Status(), "revealing") << "picked up where the timestamps say";
  // The answer given before the crash is judged on resume: first and right.
  EXPECT_EQ(IntField(Player("p1"), "score"), kRightPoints + kEclairBonus);
  // A second engine (a server started twice) steps the same games.
  GameEngine twin(*store_, content_, zones_, [this] { return now_micros_.load(); });
  for (int64_t q = 1; q <= 4; ++q) {
    now_micros_ = Time("revealEndsAt");
    twin.RunDue();
    Run();
    ASSERT_EQ(IntField(Game(), "currentQuestionIndex"), q);
    EXPECT_EQ(Answer(*p2, "p2", q, q % 4), "ok");
    now_micros_ = Time("questionEndsAt") + kAnswerGraceMicros;
    twin.RunDue();
    Run();
  }
  now_micros_ = Time("revealEndsAt");
  twin.RunDue();
  Run();
  ASSERT_EQ(Status(), "finished");
  EXPECT_EQ(StringField(Game(), "winnerName"), "Joueur 2");
  // With two players the table gives first 14 and second 8; p2 answered four questions right
  // against p1's one, so p2 wins.
  const Prizes prizes = CalculatePrizes(2, 20);
  EXPECT_EQ(Balance("p2"), 80 + prizes.first);
  EXPECT_EQ(Balance("p1"), 80 + prizes.second);
  EXPECT_EQ(LedgerCount("p2", "quiz_win"), 1);
  // A minute later both engines run again, and the winner's balance must not change, so prizes are
  // paid once.
  now_micros_ += jobs::kMicrosPerMinute;
  twin.RunDue();
  Run();
  EXPECT_EQ(Balance("p2"), 80 + prizes.first);
}

TEST(LiveGameTest, PrizesFollowTheTable) {
  struct Case {
    int64_t players, fee, pot, first, second, third;
  };
  for (const Case& c :
       {Case{2, 20, 40, 14, 8, 6}, Case{8, 20, 160, 56, 33, 23}, Case{9, 20, 180, 62, 37, 26},
        Case{17, 20, 340, 118, 71, 48}, Case{0, 20, 0, 0, 0, 0}}) {
    const Prizes p = CalculatePrizes(c.players, c.fee);
    EXPECT_EQ(p.pot, c.pot) << c.players;
    EXPECT_EQ(p.first, c.first) << c.players;
    EXPECT_EQ(p.second, c.second) << c.players;
    EXPECT_EQ(p.third, c.third) << c.players;
  }
}

TEST(LiveGameTest, ParsesTheTimesClientsSend) {
  // Offsets are applied, so +01:00 at 12:30 equals 11:30 UTC, and milliseconds are kept, e.g. .250
  // adds 250 000 microseconds.
  EXPECT_EQ(ParseIsoTime("1970-01-01T00:01:00.000Z"), 60 * kSecond);
  EXPECT_EQ(ParseIsoTime("2026-12-17T12:30:00+01:00"), ParseIsoTime("2026-12-17T11:30:00Z"));
  EXPECT_EQ(ParseIsoTime("1970-01-01T00:00:01.250Z"), 1'250'000);
  // Refused: an empty string, a word, month 13 and a one-digit offset.
  for (const char* bad : {"", "demain", "2026-13-01T00:00:00Z", "2026-12-17T12:30:00+1"}) {
    EXPECT_FALSE(ParseIsoTime(bad)) << bad;
  }
}

}  // namespace
}  // namespace tessiv::games
