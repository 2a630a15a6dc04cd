// Duels in one piece for the executable: the callables and the job that reminds players
// and settles the duels whose window has closed.
#ifndef TESSIV_DUELS_DUELS_H_
#define TESSIV_DUELS_DUELS_H_

#include "duels/challenges.h"
#include "functions/callable.h"
#include "games/games.h"
#include "jobs/scheduler.h"

namespace tessiv::duels {

class Duels {
 public:
  // `store` and `zones` must outlive this object.
  Duels(store::Store& store, jobs::TimeZoneCache& zones, jobs::Clock clock = jobs::SystemClock());

  void RegisterFunctions(functions::FunctionRegistry& registry);
  void Install(jobs::Scheduler& scheduler);

 private:
  // Quiz questions from the built-in bank; blind-test duels need the excerpts catalogue.
  games::LibraryContent content_;
  Challenges challenges_;
};

}  // namespace tessiv::duels

#endif  // TESSIV_DUELS_DUELS_H_
