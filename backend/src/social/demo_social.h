// The social side of a demo organisation, so that the shell is alive on first start:
// a welcome bonus, weeks of gifts between colleagues carried out by the real gift
// processor (so balances, ledgers and notifications add up), a few notifications
// already read, and the monthly rankings built from the resulting ledger.
#ifndef TESSIV_SOCIAL_DEMO_SOCIAL_H_
#define TESSIV_SOCIAL_DEMO_SOCIAL_H_

#include <cstdint>
#include <string>
#include <vector>

#include "jobs/time_zone.h"
#include "store/store.h"

namespace tessiv::social {

// `members` lists the organisation's member ids, the accounts shown to demo users
// first: each of the first five receives a recent unread gift and older read
// notifications. Running it again adds nothing; no celebration is left pending.
store::Status SeedSocialDemo(store::Store& store, jobs::TimeZoneCache& zones,
                             const std::string& org_id, const std::vector<std::string>& members,
                             int64_t now_micros);

}  // namespace tessiv::social

#endif  // TESSIV_SOCIAL_DEMO_SOCIAL_H_
