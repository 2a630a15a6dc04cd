/*
 * Reads the three reward amounts from the organisation's `voderevuSettings` map, each falling back
 * on its own RewardSettings default.
 */
#include "zidaz/reward_settings.h"

#include "common/fields.h"

namespace tessiv::zidaz {
namespace {

int64_t AmountOr(const store::Map* settings, const char* key, int64_t fallback) {
  // Without a settings map every default is kept. A value of -5 or 20'000 also keeps it, while 0
  // is accepted and turns that reward off.
  if (!settings) return fallback;
  auto v = common::IntField(*settings, key);
  return v && *v >= 0 && *v <= kMaxReward ? *v : fallback;
}

}  // namespace

RewardSettings RewardSettingsOf(const store::Map& org_fields) {
  const store::Map* settings = common::MapField(org_fields, "voderevuSettings");
  RewardSettings r;
  r.checkin = AmountOr(settings, kCheckinRewardField, r.checkin);
  r.absence = AmountOr(settings, kAbsenceRewardField, r.absence);
  r.flash_mood = AmountOr(settings, kFlashMoodRewardField, r.flash_mood);
  return r;
}

std::string GainPhrase(const std::string& lead, int64_t amount) {
  // For amount 20 the result is `lead` followed by "20 ɱ". A zero or negative amount gives the
  // empty string.
  return amount > 0 ? lead + std::to_string(amount) + " ɱ" : std::string();
}

}  // namespace tessiv::zidaz
