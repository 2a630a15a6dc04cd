/*
 * Writes one access-log line per request. LogRequest stamps the time from the process clock as UTC
 * with milliseconds. FormatRequestLine then joins the timestamp, remote address, method, path
 * without its query, status, byte count and duration, separated by spaces.
 */
#include "app/request_log.h"

#include <cstdio>
#include <ctime>

#include "clock/process_clock.h"

namespace tessiv::app {

std::string FormatRequestLine(const net::RequestRecord& record, std::string_view utc_timestamp) {
  std::string path = record.target.substr(0, record.target.find('?'));
  // Control bytes and DEL become '?', so a path holding a newline cannot split one record into two
  // log lines.
  for (char& c : path) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  }
  char timing[32];
  std::snprintf(timing, sizeof timing, "%.1fms", record.duration_ms);
  std::string line;
  line.reserve(96 + path.size());
  line.append(utc_timestamp).append(" ").append(record.remote_address).append(" ");
  line.append(record.method).append(" ").append(path).append(" ");
  line.append(std::to_string(record.status)).append(" ");
  line.append(std::to_string(record.response_bytes)).append("B ").append(timing);
  return line;
}

void LogRequest(const net::RequestRecord& record) {
  // The process clock, so that a sped-up test server's log lines match the times it writes.
  const int64_t now_ms = clock::NowMillis();
  // The epoch milliseconds are split into whole seconds for gmtime_r and the remainder for the
  // ".123" part of the stamp.
  const std::time_t seconds = static_cast<std::time_t>(now_ms / 1000);
  const auto millis = now_ms % 1000;
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                static_cast<int>(millis));
  const std::string line = FormatRequestLine(record, stamp) + "\n";
  // One fwrite of the full line, newline included.
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace tessiv::app
