// What the organisation pays for taking part: a working check-in, an absence declared
// at check-in, and a flash-mood answer. The amounts live in the organisation record's
// `voderevuSettings` (`checkinReward`, `checkinAbsenceReward`, `flashMoodReward`) and
// are read at the moment of paying, so the credit, its notification and the screens
// all follow the same figures. docs/rewards.md describes them for operators.
#ifndef TESSIV_ZIDAZ_REWARD_SETTINGS_H_
#define TESSIV_ZIDAZ_REWARD_SETTINGS_H_

#include <cstdint>
#include <string>

#include "store/store.h"

namespace tessiv::zidaz {

inline constexpr int64_t kMaxReward = 10'000;

inline constexpr const char* kCheckinRewardField = "checkinReward";
inline constexpr const char* kAbsenceRewardField = "checkinAbsenceReward";
inline constexpr const char* kFlashMoodRewardField = "flashMoodReward";

struct RewardSettings {
  int64_t checkin = 80;
  int64_t absence = 20;
  int64_t flash_mood = 20;
};

// The organisation's amounts; a missing, non-integer or out-of-bounds (0 to
// kMaxReward) value keeps its default, the same rule the client applies.
RewardSettings RewardSettingsOf(const store::Map& org_fields);

// " Réponds et gagne 20 ɱ."-style tails: `lead` followed by the amount, or nothing
// when the reward is 0, so that no message promises Zidaz that will not come.
std::string GainPhrase(const std::string& lead, int64_t amount);

}  // namespace tessiv::zidaz

#endif  // TESSIV_ZIDAZ_REWARD_SETTINGS_H_
