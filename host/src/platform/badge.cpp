/*
 * Checks the badge count a page sends and turns a count into the text a badge shows.
 */
#include "platform/badge.h"

#include <limits>

namespace tessiv::host {

Result<std::uint32_t> ParseBadgeCount(const boost::json::object& args) {
  const auto* count = args.if_contains("count");
  if (!count) return Result<std::uint32_t>::Fail("missing required key count");
  constexpr auto kMax = std::numeric_limits<std::uint32_t>::max();
  // A parsed number may be held as uint64 or as int64, so both are checked; a double such as 2.5
  // matches neither and is refused.
  if (count->is_uint64() && count->as_uint64() <= kMax) {
    return static_cast<std::uint32_t>(count->as_uint64());
  }
  if (count->is_int64() && count->as_int64() >= 0 &&
      static_cast<std::uint64_t>(count->as_int64()) <= kMax) {
    return static_cast<std::uint32_t>(count->as_int64());
  }
  return Result<std::uint32_t>::Fail("\"count\" must be an integer from 0 to 4294967295");
}

// 0 gives the empty label, which goes with a removed badge.
std::string BadgeLabel(std::uint32_t count) { return count == 0 ? "" : std::to_string(count); }

}  // namespace tessiv::host
