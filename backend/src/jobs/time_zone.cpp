/*
 * Implements civil-date arithmetic on std::chrono calendar types, ISO week numbering, and time
 * zones read from TZif files. Load checks the name, reads the whole file and, through Reader,
 * parses the header; for version 2 and later it skips to the 64-bit block, then keeps each
 * transition time with the offset it brings in. OffsetSeconds searches those transitions, and
 * LocalDate and StartOfDay build on it. TimeZoneCache loads each name once under a mutex and
 * substitutes a fallback when a load fails.
 */
#include "jobs/time_zone.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "jobs/clock.h"

namespace tessiv::jobs {

namespace {

namespace chr = std::chrono;

// Rounds toward negative infinity so that instants before the epoch fall on the earlier day.
// FloorDiv(-7, 2) truncates to -3, then subtracts 1 for the non-zero remainder with differing
// signs, giving -4.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// The name is joined to the zoneinfo directory as a path, so absolute names, ".." and characters
// outside the listed set are refused.
bool IsSafeZoneName(std::string_view name) {
  if (name.empty() || name.size() > 64 || name.front() == '/' ||
      name.find("..") != std::string_view::npos) {
    return false;
  }
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
           c == '_' || c == '-' || c == '+';
  });
}

// Big-endian readers over the zone file; `pos` moves past what they read.
class Reader {
 public:
  explicit Reader(const std::string& bytes) : bytes_(bytes) {}
  bool Has(std::size_t n) const { return pos_ + n <= bytes_.size(); }
  // Reads the most significant byte first. A 4-byte read is sign-extended through int32_t, so
  // negative offsets and times survive. Int does no bounds check, so callers check Has first.
  int64_t Int(int width) {
    uint64_t v = 0;
    for (int i = 0; i < width; ++i) v = (v << 8) | static_cast<unsigned char>(bytes_[pos_ + i]);
    pos_ += width;
    if (width == 4) return static_cast<int32_t>(static_cast<uint32_t>(v));
    return static_cast<int64_t>(v);
  }
  unsigned char Byte() { return static_cast<unsigned char>(bytes_[pos_++]); }
  void Skip(std::size_t n) { pos_ += n; }
  std::size_t pos() const { return pos_; }

 private:
  const std::string& bytes_;
  std::size_t pos_ = 0;
};

struct Header {
  int64_t isut = 0, isstd = 0, leap = 0, time = 0, type = 0, chars = 0;
  char version = 0;
};

// Needs 44 bytes: the 4-byte "TZif" magic, a version byte, 15 skipped bytes and six 4-byte counts.
// It rejects negative counts, zero types, more than 256 types (a one-byte index reaches no
// further) and 100000 or more transitions.
bool ReadHeader(Reader& r, Header* h) {
  if (!r.Has(44)) return false;
  const std::size_t start = r.pos();
  (void)start;
  if (r.Byte() != 'T' || r.Byte() != 'Z' || r.Byte() != 'i' || r.Byte() != 'f') return false;
  h->version = static_cast<char>(r.Byte());
  r.Skip(15);
  h->isut = r.Int(4);
  h->isstd = r.Int(4);
  h->leap = r.Int(4);
  h->time = r.Int(4);
  h->type = r.Int(4);
  h->chars = r.Int(4);
  return h->isut >= 0 && h->isstd >= 0 && h->leap >= 0 && h->time >= 0 && h->type > 0 &&
         h->chars >= 0 && h->type <= 256 && h->time < 100000;
}

// Per transition: a time and a one-byte type index. Per type: 6 bytes. Then the characters, a time
// plus 4 bytes per leap record, and one byte per standard and UT indicator.
std::size_t BlockSize(const Header& h, int time_width) {
  return h.time * time_width + h.time + h.type * 6 + h.chars + h.leap * (time_width + 4) + h.isstd +
         h.isut;
}

}  // namespace

std::string CivilDate::ToString() const {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", year, month, day);
  return buf;
}

int64_t CivilDate::DaysSinceEpoch() const {
  const chr::year_month_day ymd{chr::year{year}, chr::month{static_cast<unsigned>(month)},
                                chr::day{static_cast<unsigned>(day)}};
  return chr::sys_days{ymd}.time_since_epoch().count();
}

CivilDate CivilDate::FromDaysSinceEpoch(int64_t days) {
  const chr::year_month_day ymd{chr::sys_days{chr::days{days}}};
  return {static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
          static_cast<int>(static_cast<unsigned>(ymd.day()))};
}

int CivilDate::IsoWeekday() const {
  return static_cast<int>(chr::weekday{chr::sys_days{chr::days{DaysSinceEpoch()}}}.iso_encoding());
}

std::string IsoWeek::Key() const {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-W%02d", year, week);
  return buf;
}

// The ISO week-year is the year of the week's Thursday. For example, 2021-01-03 is a Sunday (7),
// so its Thursday is 2020-12-31, 365 days after 2020-01-01. That gives week 365/7+1 = 53 of 2020,
// with Monday 2020-12-28.
IsoWeek IsoWeekOf(CivilDate date) {
  const int64_t d = date.DaysSinceEpoch();
  const int w = date.IsoWeekday();
  const CivilDate thursday = CivilDate::FromDaysSinceEpoch(d + 4 - w);
  const int64_t jan1 = CivilDate{thursday.year, 1, 1}.DaysSinceEpoch();
  IsoWeek out;
  out.year = thursday.year;
  out.week = static_cast<int>((thursday.DaysSinceEpoch() - jan1) / 7 + 1);
  out.monday = CivilDate::FromDaysSinceEpoch(d - (w - 1));
  return out;
}

store::Status TimeZone::Load(std::string_view name, std::shared_ptr<const TimeZone>* out,
                             const std::string& zoneinfo_dir) {
  if (!IsSafeZoneName(name)) {
    std::string message(name);
    message.append(" is not a time zone name");
    return store::Status::InvalidArgument(std::move(message));
  }
  const std::string file = zoneinfo_dir + "/" + std::string(name);
  std::ifstream in(file, std::ios::binary);
  if (!in) return store::Status::NotFound("no time zone file " + file);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto bad = [&] { return store::Status::InvalidArgument(file + " is not a zone file"); };

  Reader r(bytes);
  Header h;
  if (!ReadHeader(r, &h)) return bad();
  int width = 4;
  if (h.version >= '2') {
    // The 64-bit block after the legacy one covers dates beyond 2038.
    if (!r.Has(BlockSize(h, 4))) return bad();
    r.Skip(BlockSize(h, 4));
    if (!ReadHeader(r, &h)) return bad();
    width = 8;
  }
  // This check covers every read below.
  if (!r.Has(BlockSize(h, width))) return bad();

  auto zone = std::make_shared<TimeZone>();
  zone->name_ = std::string(name);
  std::vector<int64_t> times(h.time);
  for (auto& t : times) t = r.Int(width);
  std::vector<int> type_of(h.time);
  for (auto& t : type_of) t = r.Byte();
  std::vector<int32_t> type_offsets(h.type);
  for (auto& off : type_offsets) {
    off = static_cast<int32_t>(r.Int(4));
    r.Skip(2);
  }
  for (std::size_t i = 0; i < times.size(); ++i) {
    // Transitions must rise strictly for the binary search in OffsetSeconds, and each type index
    // must name a type that was read.
    if (type_of[i] >= h.type || (i > 0 && times[i] <= times[i - 1])) return bad();
    zone->transitions_.push_back(times[i]);
    zone->offsets_.push_back(type_offsets[type_of[i]]);
  }
  zone->initial_offset_ = type_offsets[0];
  *out = std::move(zone);
  return store::Status::Ok();
}

std::shared_ptr<const TimeZone> TimeZone::Utc() {
  static const auto utc = [] {
    auto z = std::make_shared<TimeZone>();
    z->name_ = "UTC";
    return z;
  }();
  return utc;
}

// upper_bound finds the first transition after the instant, so the one before it is in force. An
// instant exactly at a transition already gets the new offset.
int64_t TimeZone::OffsetSeconds(int64_t utc_seconds) const {
  auto it = std::upper_bound(transitions_.begin(), transitions_.end(), utc_seconds);
  if (it == transitions_.begin()) return initial_offset_;
  return offsets_[it - transitions_.begin() - 1];
}

CivilDate TimeZone::LocalDate(int64_t utc_micros) const {
  const int64_t seconds = FloorDiv(utc_micros, kMicrosPerSecond);
  const int64_t local = seconds + OffsetSeconds(seconds);
  return CivilDate::FromDaysSinceEpoch(FloorDiv(local, 86400));
}

int64_t TimeZone::StartOfDay(CivilDate date) const {
  // Local midnight is taken as if it were UTC seconds, and subtracting the offset gives the
  // instant. For Paris on 2026-10-25, the guess at the 24th reads +2 h, giving 22:00 UTC on the
  // 24th, where +2 h holds.
  const int64_t local = date.DaysSinceEpoch() * 86400;
  // The offset at local midnight, found from a guess at the offset just before it.
  int64_t utc = local - OffsetSeconds(local - 86400);
  utc = local - OffsetSeconds(utc);
  // A transition that skips midnight makes the day start at the transition itself.
  if (LocalDate(utc * kMicrosPerSecond) < date) {
    auto it = std::upper_bound(transitions_.begin(), transitions_.end(), utc);
    if (it != transitions_.end()) utc = *it;
  }
  return utc * kMicrosPerSecond;
}

TimeZoneCache::TimeZoneCache(std::string zoneinfo_dir) : dir_(std::move(zoneinfo_dir)) {}

// A failed name is cached with its fallback and is not read again. The default zone loads at most
// once and is cached under its own name, with UTC in its place if it cannot load.
std::shared_ptr<const TimeZone> TimeZoneCache::Get(const std::string& name) {
  std::lock_guard lock(mutex_);
  if (auto it = zones_.find(name); it != zones_.end()) return it->second;
  std::shared_ptr<const TimeZone> zone;
  if (!TimeZone::Load(name, &zone, dir_).ok()) {
    if (name != kDefaultTimeZone) {
      auto def = zones_.find(kDefaultTimeZone);
      if (def == zones_.end() || !def->second) {
        std::shared_ptr<const TimeZone> fallback;
        if (!TimeZone::Load(kDefaultTimeZone, &fallback, dir_).ok()) fallback = TimeZone::Utc();
        def = zones_.emplace(kDefaultTimeZone, fallback).first;
      }
      zone = def->second;
    } else {
      zone = TimeZone::Utc();
    }
  }
  zones_[name] = zone;
  return zone;
}

}  // namespace tessiv::jobs
