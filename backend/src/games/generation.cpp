// Building a new game's questions: each step is recorded on the game record
// (`generationStatus`, `generationProgress`) as it starts, so the scheduling screen shows
// real progress. The draw is seeded by the game id: a generation run again after a crash
// builds the same game.
#include <set>

#include "common/fields.h"
#include "games/engine.h"
#include "games/live_game.h"

namespace tessiv::games {

using common::MapField;
using common::MustPath;
using common::StringField;
using store::Status;

namespace {

// Moves the game to `fields` if it is still generating; `*gone` when it is not.
Status UpdateIfGenerating(store::Store& store, const std::string& path, store::Map fields,
                          bool* gone) {
  // Reading and writing in one transaction means a game deleted or moved out of "generating"
  // between steps is never written to. The merge keeps every other field. `*gone` is set when the
  // game is missing or no longer generating.
  return store.RunTransaction([&](store::Transaction& tx) -> Status {
    std::optional<store::Document> doc;
    if (auto s = tx.Get(MustPath(path), &doc); !s.ok()) return s;
    *gone = !doc || StringField(doc->fields, "status") != "generating";
    if (!*gone) tx.Stage(store::Write::Set(MustPath(path), fields, /*merge=*/true));
    return Status::Ok();
  });
}

// Returns an empty string when all questions pass, else the first problem, numbered from 1. The
// duplicate key is the prompt for a quiz and the audio URL for a blind test.
std::string Validate(const std::vector<QuestionMaterial>& questions, bool quiz) {
  std::set<std::string> seen;
  for (std::size_t i = 0; i < questions.size(); ++i) {
    const auto& q = questions[i];
    const std::string where = "question " + std::to_string(i + 1) + ": ";
    std::set<std::string> options(q.options.begin(), q.options.end());
    // The set catches repeated options: {"a","a","b","c"} has four entries but a set of three, so
    // it is refused.
    if (q.options.size() != 4 || options.size() != 4 || options.count("")) {
      return where + "four different options are needed";
    }
    if (q.correct < 0 || q.correct > 3) return where + "no right option";
    const std::string key = quiz ? q.prompt : q.audio_url;
    if (key.empty()) return where + (quiz ? "no prompt" : "no excerpt");
    if (!seen.insert(key).second) return where + "drawn twice";
  }
  return "";
}

}  // namespace

// A missing game, or one not in "generating", returns Ok untouched, so a repeated call is
// harmless. Each progress step that finds the game gone ends the run with Ok; only store errors
// come back as failures.
Status GameEngine::Generate(const std::string& org_id, const std::string& game_id) {
  const std::string path = GamePath(org_id, game_id);
  std::optional<store::Document> doc;
  if (auto s = store_.Get(MustPath(path), &doc); !s.ok()) return s;
  if (!doc || StringField(doc->fields, "status") != "generating") return Status::Ok();
  const bool quiz = IsQuiz(doc->fields);
  const store::Map* config = MapField(doc->fields, quiz ? "quizConfig" : "config");
  const std::string theme = config ? StringField(*config, "theme") : "";
  const int64_t count = QuestionCountOf(doc->fields);
  bool gone = false;
  auto progress = [&](const char* step, int64_t percent) {
    return UpdateIfGenerating(store_, path,
                              {{"generationStatus", step}, {"generationProgress", percent}}, &gone);
  };
  auto fail = [&](const std::string& code, const std::string& details) {
    return UpdateIfGenerating(store_, path,
                              {{"status", "generation_failed"},
                               {"errorCode", code},
                               {"errorDetails", details},
                               {"updatedAt", store::Timestamp{clock_()}}},
                              &gone);
  };

  if (auto s = progress("generating", 10); !s.ok() || gone) return s;
  if (!quiz) {
    if (auto s = progress("searching_tracks", 25); !s.ok() || gone) return s;
  }
  std::vector<QuestionMaterial> questions;
  DrawError error;
  // Asks for `count + kSpareQuestions` questions. The spares are validated and stored in the keys
  // document with the rest.
  if (!content_.Draw(quiz, theme, static_cast<int>(count + kSpareQuestions), SeedOf(game_id),
                     &questions, &error)) {
    // The failure also goes through UpdateIfGenerating, so a game that has left "generating" is
    // not marked failed.
    return fail(error.code, error.details);
  }
  if (auto s = progress("generating_questions", 55); !s.ok() || gone) return s;
  if (auto s = progress("validating", 75); !s.ok() || gone) return s;
  if (const std::string problem = Validate(questions, quiz); !problem.empty()) {
    return fail("INVALID_QUESTIONS", problem);
  }
  if (auto s = progress("finalizing", 90); !s.ok() || gone) return s;

  // The status is checked again here because time has passed since the last progress write.
  return store_.RunTransaction([&](store::Transaction& tx) -> Status {
    std::optional<store::Document> game;
    if (auto s = tx.Get(MustPath(path), &game); !s.ok()) return s;
    if (!game || StringField(game->fields, "status") != "generating") return Status::Ok();
    store::Array keys;
    for (const auto& q : questions) keys.push_back(q.ToMap());
    // Set without merge replaces any keys document left by an earlier run.
    tx.Stage(store::Write::Set(MustPath(GameKeysPath(org_id, game_id)),
                               {{"questions", std::move(keys)}}));
    if (!quiz) {
      // Every excerpt is public from the start so that screens preload them; the title
      // and artist come with the reveal.
      for (int64_t i = 0; i < count; ++i) {
        const auto& q = questions[static_cast<std::size_t>(i)];
        store::Array options(q.options.begin(), q.options.end());
        tx.Stage(store::Write::Set(MustPath(path + "/questions/" + std::to_string(i)),
                                   {{"index", i},
                                    {"audioUrl", q.audio_url},
                                    {"artworkUrl", q.artwork_url},
                                    {"options", std::move(options)},
                                    {"revealed", false}}));
      }
    }
    // Moving to "scheduled" ends generation; generationStatus stays "finalizing" with progress at
    // 100.
    tx.Stage(store::Write::Set(MustPath(path),
                               {{"status", "scheduled"},
                                {"generationStatus", "finalizing"},
                                {"generationProgress", 100},
                                {"updatedAt", store::Timestamp{clock_()}}},
                               /*merge=*/true));
    return Status::Ok();
  });
}

}  // namespace tessiv::games
