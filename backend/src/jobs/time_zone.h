// Organisation time zones. Server-side days, weeks and months follow the organisation's
// civil calendar ("Europe/Paris" unless its settings say otherwise), read from the
// system's compiled zone files.
#ifndef TESSIV_JOBS_TIME_ZONE_H_
#define TESSIV_JOBS_TIME_ZONE_H_

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "store/status.h"

namespace tessiv::jobs {

inline constexpr const char* kDefaultTimeZone = "Europe/Paris";

// A civil date; ordered, comparable, printable as "2026-03-29".
struct CivilDate {
  int year = 1970;
  int month = 1;
  int day = 1;
  friend auto operator<=>(const CivilDate&, const CivilDate&) = default;

  std::string ToString() const;
  // Days since 1970-01-01 and back.
  int64_t DaysSinceEpoch() const;
  static CivilDate FromDaysSinceEpoch(int64_t days);
  CivilDate AddDays(int64_t days) const { return FromDaysSinceEpoch(DaysSinceEpoch() + days); }
  // ISO weekday: Monday = 1 ... Sunday = 7.
  int IsoWeekday() const;
};

// The ISO 8601 week of a civil date, as the client writes it: "2020-W53".
struct IsoWeek {
  int year = 0;
  int week = 0;
  CivilDate monday;
  std::string Key() const;
};
IsoWeek IsoWeekOf(CivilDate date);

class TimeZone {
 public:
  // Reads "<zoneinfo>/<name>". Names are letters, digits and "/_-+", never "..".
  static store::Status Load(std::string_view name, std::shared_ptr<const TimeZone>* out,
                            const std::string& zoneinfo_dir = "/usr/share/zoneinfo");
  static std::shared_ptr<const TimeZone> Utc();

  const std::string& name() const { return name_; }
  // Seconds to add to UTC to get local time at that instant.
  int64_t OffsetSeconds(int64_t utc_seconds) const;
  CivilDate LocalDate(int64_t utc_micros) const;
  // The first instant (UTC micros) of the local day `date`.
  int64_t StartOfDay(CivilDate date) const;

 private:
  std::string name_;
  std::vector<int64_t> transitions_;  // UTC seconds, ascending.
  std::vector<int32_t> offsets_;      // Offset in force from each transition on.
  int32_t initial_offset_ = 0;        // Offset before the first transition.
};

// Zones by name, loaded once; unknown or malformed names fall back to the default zone
// (and to UTC if even that is missing), so a bad setting never stops a job.
class TimeZoneCache {
 public:
  explicit TimeZoneCache(std::string zoneinfo_dir = "/usr/share/zoneinfo");
  std::shared_ptr<const TimeZone> Get(const std::string& name);

 private:
  std::string dir_;
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<const TimeZone>> zones_;
};

}  // namespace tessiv::jobs

#endif  // TESSIV_JOBS_TIME_ZONE_H_
