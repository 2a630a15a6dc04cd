// The statistics of one organisation, computed from plain inputs into the documents
// managers read: for every scope (each service, and "global"), `weekly_{scope}_{week}`
// for the described week, `pulse_{scope}` and `analytics_{scope}`. Pure: the same
// inputs always give the same documents, so recomputing a week rewrites it unchanged.
#ifndef TESSIV_MANAGER_ENGINE_H_
#define TESSIV_MANAGER_ENGINE_H_

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "manager/figures.h"
#include "store/value.h"

namespace tessiv::manager {

inline constexpr const char* kGlobalScope = "global";
// Weeks of history carried by the analytics documents, the described week included.
inline constexpr int kHistoryWeeks = 12;
inline constexpr int kKpiWeeks = 4;

struct ServiceInput {
  std::string id, name, parent_id;  // Empty or unknown parent: a top service.
};

struct MemberInput {
  std::string uid;
  std::string service_id;  // `primaryServiceId`; empty: counted in "global" only.
};

struct CheckinInput {
  std::string uid, week_id;
  std::string status;  // "working", "on_leave" or "sick".
  std::optional<double> score;
  std::array<std::optional<int>, 5> answers;  // In the order of kCategoryKeys.
};

// Something a member took part in besides the check-in, dated by week.
struct ActivityInput {
  enum class Kind { kGift, kFlashMood, kEvent, kGame, kChallenge };
  Kind kind = Kind::kGift;
  std::string uid, week_id;
  std::string ref;               // The event, game or duel: counted once per scope.
  int64_t amount = 0;            // Gifts: the Zidaz given.
  std::optional<double> rating;  // Events: the member's feedback mark.
  int reactions = 0;             // Events: reactions the member left.
};

struct OrgInputs {
  std::vector<ServiceInput> services;
  std::vector<MemberInput> members;  // Active members only.
  std::vector<CheckinInput> checkins;
  std::vector<ActivityInput> activity;
  // The weeks to read, oldest first; the last is the week the weekly documents describe.
  std::vector<std::string> weeks;
  int threshold = 5;
};

struct ScopeDocuments {
  std::string scope_key;  // A service id, or "global".
  store::Map weekly, pulse, analytics;
};

std::vector<ScopeDocuments> ComputeStatistics(const OrgInputs& inputs);

// The week ids of the `count` weeks ending with `last`, oldest first.
std::vector<std::string> WeeksEndingWith(const std::string& last, int count);

// "weekly_{scope}_{week}", "pulse_{scope}", "analytics_{scope}".
std::string WeeklyDocId(const std::string& scope, const std::string& week);
std::string PulseDocId(const std::string& scope);
std::string AnalyticsDocId(const std::string& scope);

}  // namespace tessiv::manager

#endif  // TESSIV_MANAGER_ENGINE_H_
