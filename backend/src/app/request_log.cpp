#include "app/request_log.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace tessiv::app {

std::string FormatRequestLine(const net::RequestRecord& record, std::string_view utc_timestamp) {
  std::string path = record.target.substr(0, record.target.find('?'));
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
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                static_cast<int>(millis));
  const std::string line = FormatRequestLine(record, stamp) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace tessiv::app
