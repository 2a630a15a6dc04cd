// The check-in credit: each new weekly check-in pays its author once, the
// organisation's check-in or absence reward (zidaz/reward_settings.h), with a ledger
// entry "checkin" and a celebration. The ledger key is the
// week, so even a forged second document for the same week pays nothing.
#ifndef TESSIV_WELLBEING_CHECKIN_CREDIT_H_
#define TESSIV_WELLBEING_CHECKIN_CREDIT_H_

#include <cstdint>
#include <vector>

#include "store/store.h"
#include "triggers/trigger_runner.h"

namespace tessiv::wellbeing {

// Whether `weekKey` has the client's form "2026-W05".
bool IsWeekKey(const std::string& text);

class CheckinCredit {
 public:
  explicit CheckinCredit(store::Store& store) : store_(store) {}

  // Created check-ins (any organisation), in commit order.
  store::Status Handle(const std::vector<store::Change>& changes);
  // Check-ins submitted since `since_micros`, for the runner's catch-up.
  store::Status CatchUp(int64_t since_micros);

  triggers::TriggerDefinition Definition();

 private:
  store::Store& store_;
};

}  // namespace tessiv::wellbeing

#endif  // TESSIV_WELLBEING_CHECKIN_CREDIT_H_
