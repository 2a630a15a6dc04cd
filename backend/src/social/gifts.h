// Carrying out gift requests. A member writes a "pending" gift; this trigger decides,
// in one store transaction, whether it goes through: the receiver is an active member,
// the amount lies within the organisation's `giftMin`/`giftMax`, the sender has not
// reached `maxGiftsPerDay` for their local day and owns the amount. A gift that passes
// moves the Zidaz through the engine (debit and credit keyed by the gift), fills the
// display fields, turns "completed" and notifies the receiver; one that fails turns
// "rejected" with a `rejectionCode` ("above_max", "insufficient_balance" ...) and a
// French `rejectionReason`, moves nothing, and notifies the sender ("gift_refused").
// Only a "pending" gift is ever looked at, so a re-delivered change does nothing twice.
#ifndef TESSIV_SOCIAL_GIFTS_H_
#define TESSIV_SOCIAL_GIFTS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "jobs/time_zone.h"
#include "store/store.h"
#include "triggers/trigger_runner.h"

namespace tessiv::social {

struct GiftLimits {
  int64_t min = 1;
  int64_t max = 100;
  int64_t per_day = 0;  // 0: unlimited.
};

// `voderevuSettings.giftMin`, `giftMax` and `maxGiftsPerDay` of the organisation
// record; a missing or unusable value keeps the default.
GiftLimits GiftLimitsOf(const store::Map& org_fields);

class GiftProcessor {
 public:
  // `store` and `zones` must outlive the processor.
  GiftProcessor(store::Store& store, jobs::TimeZoneCache& zones) : store_(store), zones_(zones) {}

  // Created gifts (any organisation), in commit order.
  store::Status Handle(const std::vector<store::Change>& changes);
  // Gifts still pending, whenever they were written.
  store::Status CatchUp(int64_t since_micros);
  // Carries out (or refuses) one gift, if it is still pending.
  store::Status Process(const std::string& org_id, const std::string& gift_id);
  // The same for a gift of imported or seeded history sent at `sent_at_micros`: its
  // day counts towards that day's limit, and its ledger entries and notification
  // carry that time.
  store::Status ProcessDated(const std::string& org_id, const std::string& gift_id,
                             int64_t sent_at_micros);

  triggers::TriggerDefinition Definition();

 private:
  store::Status ProcessAt(const std::string& org_id, const std::string& gift_id,
                          std::optional<int64_t> dated);

  store::Store& store_;
  jobs::TimeZoneCache& zones_;
};

}  // namespace tessiv::social

#endif  // TESSIV_SOCIAL_GIFTS_H_
