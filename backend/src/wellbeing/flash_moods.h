// Flash moods on the server: the audience and `targetCount` when a manager creates one,
// the counters and the reward for each answer (once per person; the answer document is
// keyed by the person), closing at `expiresAt`, and the "flashmood_created" and
// "flashmood_reminder" notifications. Creators are never part of their audience.
#ifndef TESSIV_WELLBEING_FLASH_MOODS_H_
#define TESSIV_WELLBEING_FLASH_MOODS_H_

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "rules/manager_scope.h"
#include "store/store.h"
#include "triggers/trigger_runner.h"

namespace tessiv::wellbeing {

// The reminder goes out this long before a flash mood closes.
inline constexpr int64_t kFlashMoodReminderLeadMicros = 3LL * 3600 * 1'000'000;

// The members a flash mood asks: active members, minus its creator, limited to the
// chosen services and every service below them when it targets services.
std::vector<std::string> FlashMoodAudience(const store::Map& flash_mood,
                                           const std::vector<store::Document>& users,
                                           const std::vector<store::Document>& services);

// A manager reaches their own scope only: the services a flash mood from someone who is
// not an administrator may target, or nothing when its audience already fits. A flash
// mood "for the whole organisation" (or for no service) becomes one for the top
// services of the creator's scope; chosen services outside it are dropped. An empty
// result means that nobody may be asked.
std::optional<std::vector<std::string>> NarrowedAudience(
    const store::Map& flash_mood, const rules::ScopeAccess& creator,
    const std::vector<store::Document>& services);

class FlashMoods {
 public:
  explicit FlashMoods(store::Store& store) : store_(store) {}

  store::Status HandleCreated(const std::vector<store::Change>& changes);
  store::Status HandleAnswers(const std::vector<store::Change>& changes);
  // Closes the flash moods whose time is up and reminds those who have not answered.
  store::Status Tick(int64_t now_micros);

  // The two triggers: creations and answers.
  std::vector<triggers::TriggerDefinition> Definitions();

 private:
  store::Status Announce(const std::string& org, const store::Document& flash_mood);
  store::Status CountAnswers(const std::string& org, const std::string& flash_mood_id,
                             const std::vector<store::Document>& answers);
  store::Status CatchUpCreated(int64_t since_micros);
  store::Status CatchUpAnswers(int64_t since_micros);
  store::Status Remind(const std::string& org, const store::Document& flash_mood);
  store::Status LoadMembers(const std::string& org, std::vector<store::Document>* users,
                            std::vector<store::Document>* services);
  store::Status ListOrgs(std::vector<std::string>* orgs);
  store::Status ActiveMoods(const std::string& org, std::vector<store::Document>* moods);

  store::Store& store_;
};

}  // namespace tessiv::wellbeing

#endif  // TESSIV_WELLBEING_FLASH_MOODS_H_
