// What makes a stored check-in one the server accepts and pays for: a week current at
// the moment it was written, and a score that is the mean of its answers. The access
// rules check it when a member writes the document; the credit checks it again before
// paying, so a document that got in another way pays nothing.
#ifndef TESSIV_COMMON_CHECKIN_RULES_H_
#define TESSIV_COMMON_CHECKIN_RULES_H_

#include <cstdint>
#include <string>
#include <vector>

#include "jobs/time_zone.h"
#include "store/store.h"

namespace tessiv::common {

// The answer categories of a working week, each an integer from 1 to 5.
inline constexpr const char* kCheckinCategories[] = {"charge", "collaboration", "management",
                                                     "engagement", "clarteAutonomie"};

// The ISO weeks holding the instant `utc_micros` somewhere on Earth, from UTC−12 to
// UTC+14: one week, or two around Monday midnight.
std::vector<jobs::IsoWeek> WeeksAnywhereAt(int64_t utc_micros);

// Empty when `fields` describe a check-in for a week current at `at_micros` (`weekKey`,
// `year`, `week` and `weekStart`, Monday 00:00 UTC), whose `score` is the mean of its
// five `answers` when the week was worked, and which has neither otherwise. Otherwise
// the refusal, naming the field ("Invalid 'weekKey': ...").
std::string CheckinProblem(const store::Map& fields, int64_t at_micros);

}  // namespace tessiv::common

#endif  // TESSIV_COMMON_CHECKIN_RULES_H_
