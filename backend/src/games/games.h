// Live games in one piece for the executable: the engine with its thread, the
// callables, and the content the games draw from.
#ifndef TESSIV_GAMES_GAMES_H_
#define TESSIV_GAMES_GAMES_H_

#include <functional>
#include <memory>
#include <thread>

#include "files/file_store.h"
#include "functions/callable.h"
#include "games/content.h"
#include "games/engine.h"
#include "games/excerpts.h"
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

  ~Games() { Stop(); }

  void RegisterFunctions(functions::FunctionRegistry& registry);
  // Blind tests draw from excerpts kept in `files`; `public_url` is the server's address;
  // `encoded_cache` an optional folder of encoded tracks shared between servers.
  // Call before Start.
  void UseExcerpts(files::FileStore& files, std::function<std::string()> public_url,
                   std::string encoded_cache = "");
  // Starts the engine, and prepares the excerpts on a thread of their own.
  void Start();
  void Stop();
  GameEngine& engine() { return engine_; }
  // Quiz bank and excerpts, for the duels that draw from the same questions.
  GameContent& content() { return content_; }

 private:
  store::Store& store_;
  jobs::Clock clock_;
  LibraryContent content_;
  GameEngine engine_;
  std::unique_ptr<ExcerptLibrary> excerpts_;
  std::thread preparing_;
};

}  // namespace tessiv::games

#endif  // TESSIV_GAMES_GAMES_H_
