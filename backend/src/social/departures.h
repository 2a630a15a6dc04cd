// What other members keep of someone who deleted their account. Gifts they sent or
// received stay in the other party's history with their amount and message, but lose
// the departed member's name and photo; every monthly ranking forgets them. Driven by
// the departure record "deleteMyAccount" commits together with the profile's removal;
// a record still "pending" after a crash is settled by the catch-up.
#ifndef TESSIV_SOCIAL_DEPARTURES_H_
#define TESSIV_SOCIAL_DEPARTURES_H_

#include <string>
#include <vector>

#include "store/store.h"
#include "triggers/trigger_runner.h"
#include "zidaz/leaderboard.h"

namespace tessiv::social {

// Shown in place of a departed member's name.
inline constexpr const char* kDepartedMemberName = "Utilisateur supprimé";

class Departures {
 public:
  // `store` and `board` must outlive this object.
  Departures(store::Store& store, zidaz::MonthlyLeaderboard& board)
      : store_(store), board_(board) {}

  // Anonymises the member's gifts, removes them from the rankings, marks the record
  // "settled". Running it again changes nothing.
  store::Status Settle(const std::string& org_id, const std::string& uid);
  store::Status Handle(const std::vector<store::Change>& changes);
  // Every record still "pending", whenever it was written.
  store::Status CatchUp(int64_t since_micros);

  triggers::TriggerDefinition Definition();

 private:
  store::Status AnonymiseGifts(const std::string& org_id, const std::string& uid);

  store::Store& store_;
  zidaz::MonthlyLeaderboard& board_;
};

}  // namespace tessiv::social

#endif  // TESSIV_SOCIAL_DEPARTURES_H_
