/*
 * Builds store paths, lists game statuses and reads a game record's fields with fallbacks. Public
 * game documents of both types share one collection under the org's blindtest addon, while answer
 * keys and seats live under a separate gameKeys tree. Readers pick `quizConfig` or `config` from
 * `gameType` and fall back to defaults when a field is missing or out of range. It also builds a
 * new game's record and splits the prize pot.
 */
#include "games/live_game.h"

#include <cmath>
#include <map>

#include "common/fields.h"

namespace tessiv::games {

using common::IntField;
using common::MapField;
using common::StringField;

std::string GamesPath(const std::string& org_id) {
  return "orgs/" + org_id + "/addons/blindtest/games";
}

std::string GamePath(const std::string& org_id, const std::string& game_id) {
  return GamesPath(org_id) + "/" + game_id;
}

std::string GameKeysPath(const std::string& org_id, const std::string& game_id) {
  return "orgs/" + org_id + "/addons/blindtest/gameKeys/" + game_id;
}

// Seats sit under the game's keys document, not under the public game.
std::string SeatPath(const std::string& org_id, const std::string& game_id,
                     const std::string& uid) {
  return GameKeysPath(org_id, game_id) + "/seats/" + uid;
}

std::string LeaderboardPath(const std::string& org_id, const std::string& suffix) {
  return "orgs/" + org_id + "/leaderboards/" + suffix;
}

// Includes the pre-lobby states "generating" and "scheduled", which IsLiveStatus does not count as
// live.
const std::vector<std::string>& EngineStatuses() {
  static const std::vector<std::string> statuses = {"generating",
                                                    "scheduled",
                                                    "lobby",
                                                    "countdown",
                                                    "playing",
                                                    "revealing",
                                                    "tiebreaker_intro",
                                                    "tiebreaker_playing",
                                                    "tiebreaker_revealing"};
  return statuses;
}

// The prefix test matches all three tiebreaker states, and any other status beginning with
// "tiebreaker_".
bool IsLiveStatus(const std::string& status) {
  return status == "lobby" || status == "countdown" || status == "playing" ||
         status == "revealing" || status.starts_with("tiebreaker_");
}

// Pays out 70% of the pot, split 50/30 with the remainder going to third, so rounding losses fall
// on third. For example, 10 players at a fee of 10 give a pot of 100, 70 paid, and 35, 21 and 14.
// A fee of 0 gives zeros throughout.
Prizes CalculatePrizes(int64_t player_count, int64_t entry_fee) {
  Prizes p;
  p.pot = entry_fee * player_count;
  const auto paid = static_cast<int64_t>(std::floor(0.7 * static_cast<double>(p.pot)));
  p.first = static_cast<int64_t>(std::floor(static_cast<double>(paid) * 0.5));
  p.second = static_cast<int64_t>(std::floor(static_cast<double>(paid) * 0.3));
  p.third = paid - p.first - p.second;
  return p;
}

// Every record starts in "generating" with zero counts. A quiz config keeps both the theme label
// and id, while a blind-test config keeps only the id in "theme". A blind-test config has no
// entryFee.
store::Map NewGameFields(const NewGame& g, int64_t now) {
  store::Map fields{{"status", "generating"},
                    {"gameType", g.quiz ? "livequiz" : "blindtest"},
                    {"scheduledAt", store::Timestamp{g.scheduled_at}},
                    {"autoStartEnabled", g.auto_start},
                    {"minPlayersForAutoStart", g.min_players},
                    {"playerCount", 0},
                    {"registrationCount", 0},
                    {"currentQuestionIndex", 0},
                    {"generationProgress", 0},
                    {"generationStatus", "generating"},
                    {"createdBy", g.created_by},
                    {"createdAt", store::Timestamp{now}},
                    {"updatedAt", store::Timestamp{now}}};
  if (g.quiz) {
    fields["quizConfig"] = store::Map{{"theme", g.theme_label},
                                      {"themeId", g.theme_id},
                                      {"questionCount", g.question_count},
                                      {"questionDurationSec", kDefaultQuestionSec},
                                      {"entryFee", kDefaultEntryFee}};
    fields["quizTitle"] = g.theme_label;
    fields["quizQuestions"] = store::Array{};
  } else {
    fields["config"] = store::Map{{"theme", g.theme_id},
                                  {"questionCount", g.question_count},
                                  {"questionDurationSec", kDefaultQuestionSec},
                                  {"tiebreakerIntroDurationSec", kDefaultIntroSec}};
  }
  return fields;
}

bool IsQuiz(const store::Map& game) { return StringField(game, "gameType") == "livequiz"; }

namespace {

// Returns nullopt when the config map or the key is absent.
std::optional<int64_t> ConfigInt(const store::Map& game, const std::string& key) {
  const store::Map* config = MapField(game, IsQuiz(game) ? "quizConfig" : "config");
  return config ? IntField(*config, key) : std::nullopt;
}

}  // namespace

// Reads `quizConfig` whatever the game type, so a blind test always gets kDefaultEntryFee. A
// negative fee also falls back; zero is kept.
int64_t EntryFeeOf(const store::Map& game) {
  const store::Map* quiz = MapField(game, "quizConfig");
  const auto fee = quiz ? IntField(*quiz, "entryFee") : std::nullopt;
  return fee && *fee >= 0 ? *fee : kDefaultEntryFee;
}

int64_t MinPlayersOf(const store::Map& game) {
  const auto min = IntField(game, "minPlayersForAutoStart");
  return min && *min > 0 ? *min : kDefaultMinPlayers;
}

// Missing or non-positive counts fall back to 10 for a quiz and 5 for a blind test.
int64_t QuestionCountOf(const store::Map& game) {
  const auto n = ConfigInt(game, "questionCount");
  return n && *n > 0 ? *n : (IsQuiz(game) ? 10 : 5);
}

// A duration of 20 s becomes 20 × kMicrosPerSecond; zero or negative uses kDefaultQuestionSec.
int64_t QuestionMicrosOf(const store::Map& game) {
  const auto s = ConfigInt(game, "questionDurationSec");
  return (s && *s > 0 ? *s : kDefaultQuestionSec) * jobs::kMicrosPerSecond;
}

// Reads `config` even for a quiz, whose record has none, so a quiz always gets kDefaultIntroSec.
int64_t IntroMicrosOf(const store::Map& game) {
  const store::Map* config = MapField(game, "config");
  const auto s = config ? IntField(*config, "tiebreakerIntroDurationSec") : std::nullopt;
  return (s && *s > 0 ? *s : kDefaultIntroSec) * jobs::kMicrosPerSecond;
}

// A quiz is named from quizTitle, then the config theme, then "Live". A blind test uses the label
// for a known theme id, else the raw theme, else "Mix Musical".
std::string GameName(const store::Map& game) {
  if (IsQuiz(game)) {
    std::string title = StringField(game, "quizTitle");
    if (title.empty()) {
      if (const store::Map* quiz = MapField(game, "quizConfig"))
        title = StringField(*quiz, "theme");
    }
    return "Quiz " + (title.empty() ? std::string("Live") : title);
  }
  static const std::map<std::string, std::string> labels = {
      {"pop", "Pop Hits"},      {"rock", "Rock Legends"}, {"french", "Chanson Française"},
      {"hiphop", "Hip-Hop"},    {"electro", "Electro"},   {"60s", "Années 60"},
      {"70s", "Années 70"},     {"80s", "Années 80"},     {"90s", "Années 90"},
      {"2000s", "Années 2000"}, {"2010s", "Années 2010"}, {"2020s", "Années 2020"},
      {"mixed", "Mix Musical"}};
  const store::Map* config = MapField(game, "config");
  const std::string theme = config ? StringField(*config, "theme") : "";
  const auto it = labels.find(theme);
  return "Blind Test " + (it != labels.end() ? it->second : theme.empty() ? "Mix Musical" : theme);
}

// For instance `what` = "entry" gives "quiz_entry" for a quiz and "blindtest_entry" otherwise.
std::string LedgerSource(const store::Map& game, const std::string& what) {
  return (IsQuiz(game) ? "quiz_" : "blindtest_") + what;
}

}  // namespace tessiv::games
