// Live games in one piece for the executable: the engine with its thread, the
// callables, and the content the games draw from.
#ifndef TESSIV_GAMES_GAMES_H_
#define TESSIV_GAMES_GAMES_H_

#include <memory>

#include "functions/callable.h"
#include "games/content.h"
#include "games/engine.h"
#include "jobs/clock.h"
#include "jobs/time_zone.h"
#include "store/store.h"

namespace tessiv::games {

// Quiz questions from the built-in bank; blind-test questions from the excerpts
// catalogue once one is set.
class LibraryContent final : public GameContent {
 public:
  bool Draw(bool quiz, const std::string& theme, int count, uint64_t seed,
            std::vector<QuestionMaterial>* out, DrawError* error) override;
  void SetExcerpts(GameContent* excerpts) { excerpts_ = excerpts; }

 private:
  GameContent* excerpts_ = nullptr;
};

class Games {
 public:
  // `store` and `zones` must outlive this object.
  Games(store::Store& store, jobs::TimeZoneCache& zones, jobs::Clock clock = jobs::SystemClock());

  void RegisterFunctions(functions::FunctionRegistry& registry);
  void Start() { engine_.Start(); }
  void Stop() { engine_.Stop(); }
  GameEngine& engine() { return engine_; }

 private:
  store::Store& store_;
  jobs::Clock clock_;
  LibraryContent content_;
  GameEngine engine_;
};

}  // namespace tessiv::games

#endif  // TESSIV_GAMES_GAMES_H_
