// One access-log line per request, written to standard error.
#ifndef TESSIV_APP_REQUEST_LOG_H_
#define TESSIV_APP_REQUEST_LOG_H_

#include <string>

#include "net/http_server.h"

namespace tessiv::app {

// "2026-12-15T12:00:00.123Z 127.0.0.1 GET /healthz 200 3B 0.2ms". The query
// string is dropped: it may carry tokens.
std::string FormatRequestLine(const net::RequestRecord& record, std::string_view utc_timestamp);

void LogRequest(const net::RequestRecord& record);

}  // namespace tessiv::app

#endif  // TESSIV_APP_REQUEST_LOG_H_
