// The live-game engine: owns the timing of every live game of every organisation. Each
// game's record says where it is (its status and the times of the current step), so the
// engine keeps no state of its own that matters: after a restart it rescans the store
// and picks every game up where its timestamps say it is. Every step runs in one store
// transaction that first checks the step is still due, and every Zidaz movement is keyed
// by the game, so a step replayed after a crash pays nobody twice.
#ifndef TESSIV_GAMES_ENGINE_H_
#define TESSIV_GAMES_ENGINE_H_

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "games/content.h"
#include "jobs/clock.h"
#include "jobs/time_zone.h"
#include "store/store.h"

namespace tessiv::games {

class GameEngine {
 public:
  // `store`, `content` and `zones` must outlive the engine.
  GameEngine(store::Store& store, GameContent& content, jobs::TimeZoneCache& zones,
             jobs::Clock clock = jobs::SystemClock());
  ~GameEngine();
  GameEngine(const GameEngine&) = delete;
  GameEngine& operator=(const GameEngine&) = delete;

  // Takes the due step of every game whose time has come (reading the store afresh now
  // and then), and returns when the next step falls due. Tests call it after moving
  // their clock; the engine's own thread calls it in a loop.
  int64_t RunDue();
  // A game changed outside the engine (created, lobby opened, started, joined): look
  // at it on the next pass.
  void Watch(const std::string& org_id, const std::string& game_id);
  // Takes the game's due step, if one is due at `now`. Returns when the next is due.
  store::Status Advance(const std::string& org_id, const std::string& game_id, int64_t now,
                        std::optional<int64_t>* next_due);

  // Runs RunDue on a thread of its own, waking when a step falls due or Watch is called.
  void Start();
  void Stop();

  // When the game's next step falls due at `now`, or nothing when it waits on nobody.
  static std::optional<int64_t> DueOf(const store::Map& game, int64_t now);

 private:
  void Rescan(int64_t now);
  store::Status Generate(const std::string& org_id, const std::string& game_id);
  store::Status Step(const std::string& org_id, const std::string& game_id, int64_t now);
  store::Status Announce(const std::string& org_id, const std::string& game_id);
  void Loop();

  store::Store& store_;
  GameContent& content_;
  jobs::TimeZoneCache& zones_;
  jobs::Clock clock_;

  std::mutex mutex_;
  std::condition_variable wake_;
  // Guarded by mutex_: "org/game" → when its next step is due.
  std::map<std::string, int64_t> due_;
  int64_t next_scan_ = 0;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace tessiv::games

#endif  // TESSIV_GAMES_ENGINE_H_
