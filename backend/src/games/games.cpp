/*
 * Ties the live-games parts together. LibraryContent sends quiz draws to the built-in bank and
 * blind-test draws to an optional excerpt library, and the engine draws from that content. The
 * callables share the store, engine and clock. UseExcerpts must come before Start, which starts
 * the engine and then prepares excerpts on a low-priority thread. Stop cancels that preparation
 * and joins the thread before stopping the engine.
 */
#include "games/games.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <iostream>

#include "games/game_functions.h"
#include "games/question_bank.h"

namespace tessiv::games {

bool LibraryContent::Draw(bool quiz, const std::string& theme, int count, uint64_t seed,
                          std::vector<QuestionMaterial>* out, DrawError* error) {
  // A quiz never touches the excerpts, so quizzes work even when UseExcerpts was never called.
  if (quiz) return QuestionBank::BuiltIn().Draw(QuizThemeId(theme), count, seed, out, error);
  if (!excerpts_) {
    *error = {"NO_TRACKS", "Aucun extrait musical n'est disponible pour le moment."};
    return false;
  }
  return excerpts_->Draw(quiz, theme, count, seed, out, error);
}

Games::Games(store::Store& store, jobs::TimeZoneCache& zones, jobs::Clock clock)
    : store_(store), clock_(clock), engine_(store, content_, zones, clock) {}

void Games::UseExcerpts(files::FileStore& files, std::function<std::string()> public_url,
                        std::string encoded_cache) {
  excerpts_ =
      std::make_unique<ExcerptLibrary>(files, std::move(public_url), std::move(encoded_cache));
  content_.SetExcerpts(excerpts_.get());
}

void Games::Start() {
  engine_.Start();
  // The joinable check keeps a second Start from assigning over a running std::thread, which would
  // terminate the process.
  if (excerpts_ && !preparing_.joinable()) {
    preparing_ = std::thread([this] {
      // Synthesis is background work: requests and commits come first.
      ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 19);
      std::string error;
      if (!excerpts_->Prepare(&error) && error != "cancelled") {
        std::cerr << "[games] blind-test excerpts unavailable: " << error << "\n";
      }
    });
  }
}

void Games::Stop() {
  if (excerpts_) excerpts_->Cancel();
  if (preparing_.joinable()) preparing_.join();
  engine_.Stop();
}

void Games::RegisterFunctions(functions::FunctionRegistry& registry) {
  for (auto& f : GameFunctions(store_, engine_, clock_)) registry.Register(std::move(f));
}

}  // namespace tessiv::games
