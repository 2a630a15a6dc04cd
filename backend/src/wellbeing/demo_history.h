// Weeks of plausible check-in history for a demo organisation, so that the history,
// the mood curve and the pulse mean something on first start. Each member gets a mood
// of their own that drifts week to week, a few absences and missed weeks; the current
// week is left open so that the demo user can check in.
#ifndef TESSIV_WELLBEING_DEMO_HISTORY_H_
#define TESSIV_WELLBEING_DEMO_HISTORY_H_

#include <cstdint>
#include <string>

#include "store/store.h"

namespace tessiv::wellbeing {

struct DemoHistoryOptions {
  int weeks = 16;
  std::string time_zone = "Europe/Paris";
  uint32_t seed = 7;
};

// Writes check-ins, their activity entries and their credits (ledger and balances,
// dated when each check-in was made) for every active member of `org_id`, for the
// `weeks` weeks before the one holding `now_micros`. Running it again changes nothing.
store::Status SeedCheckinHistory(store::Store& store, const std::string& org_id, int64_t now_micros,
                                 const DemoHistoryOptions& options = {});

}  // namespace tessiv::wellbeing

#endif  // TESSIV_WELLBEING_DEMO_HISTORY_H_
