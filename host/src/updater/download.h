// HTTPS GET for the updater: HTTPS only (redirects included), a size limit
// enforced while receiving, and progress reported per chunk.
#ifndef TESSIV_HOST_UPDATER_DOWNLOAD_H_
#define TESSIV_HOST_UPDATER_DOWNLOAD_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/result.h"

namespace tessiv::host {

struct DownloadOptions {
  std::size_t max_bytes = 512u << 20;
  std::string user_agent;
  // Extra certificate authority file. Tests point it at their own CA; the
  // shipped host leaves it empty and trusts the system store only.
  std::string extra_ca_file;
  long timeout_seconds = 600;
};

struct DownloadProgress {
  std::function<void(std::optional<std::uint64_t> total)> started;
  std::function<void(std::size_t chunk)> chunk;
  std::function<void()> finished;
};

struct HttpResult {
  long status = 0;
  std::string body;
};

// Fails for a non-HTTPS address, a transfer error, a body over the limit or
// one shorter than its announced length. Any status is returned as is.
Result<HttpResult> HttpsGet(const std::string& url, const DownloadOptions& options,
                            const DownloadProgress* progress = nullptr);

}  // namespace tessiv::host

#endif  // TESSIV_HOST_UPDATER_DOWNLOAD_H_
