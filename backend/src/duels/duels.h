// Duels in one piece for the executable: the callables and the job that reminds players
// and settles the duels whose window has closed.
#ifndef TESSIV_DUELS_DUELS_H_
#define TESSIV_DUELS_DUELS_H_

#include "duels/challenges.h"
#include "functions/callable.h"
#include "games/content.h"
#include "jobs/scheduler.h"

namespace tessiv::duels {

class Duels {
 public:
  // `store`, `zones` and `content` (the live games' quiz bank and excerpts) must
  // outlive this object.
  Duels(store::Store& store, jobs::TimeZoneCache& zones, games::GameContent& content,
        jobs::Clock clock = jobs::SystemClock());

  void RegisterFunctions(functions::FunctionRegistry& registry);
  void Install(jobs::Scheduler& scheduler);

 private:
  Challenges challenges_;
};

}  // namespace tessiv::duels

#endif  // TESSIV_DUELS_DUELS_H_
