/*
 * Fetches one HTTPS resource into memory with libcurl, bounded by a byte limit and a timeout, and
 * reports progress through optional callbacks. HttpsGet fills a Transfer that OnData appends to as
 * chunks arrive; ReportStart calls the started callback once, with the announced length when there
 * is one. The size limit is enforced twice, by curl from the announced length and by OnData from
 * bytes actually received.
 */
#include "updater/download.h"

#include <curl/curl.h>

#include <memory>

namespace tessiv::host {
namespace {

struct Transfer {
  CURL* curl = nullptr;
  std::string body;
  std::size_t max_bytes = 0;
  bool too_large = false;
  bool started = false;
  const DownloadProgress* progress = nullptr;
};

void ReportStart(Transfer& t) {
  // started is set even without a callback, so later calls return at once.
  if (t.started) return;
  t.started = true;
  if (!t.progress || !t.progress->started) return;
  curl_off_t length = -1;
  curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  // curl reports -1 when no length was announced, which becomes nullopt.
  t.progress->started(length >= 0 ? std::optional<std::uint64_t>(length) : std::nullopt);
}

std::size_t OnData(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  std::size_t n = size * count;
  // With a limit of 100 bytes, 90 held and 20 arriving, the chunk is refused and the transfer
  // stops.
  if (t.body.size() + n > t.max_bytes) {
    t.too_large = true;
    return 0;  // aborts the transfer
  }
  ReportStart(t);
  t.body.append(data, n);
  if (t.progress && t.progress->chunk) t.progress->chunk(n);
  return n;
}

bool IsHttps(const std::string& url) {
  // Only an all-lowercase or all-uppercase scheme passes, and something must follow it.
  return url.size() > 8 &&
         (url.compare(0, 8, "https://") == 0 || url.compare(0, 8, "HTTPS://") == 0);
}

}  // namespace

Result<HttpResult> HttpsGet(const std::string& url, const DownloadOptions& options,
                            const DownloadProgress* progress) {
  using R = Result<HttpResult>;
  if (!IsHttps(url)) return R::Fail("refusing to download over an insecure protocol: " + url);
  // Runs once per process; a failed start is remembered and refuses every later call.
  static const bool kCurlReady = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  if (!kCurlReady) return R::Fail("the HTTPS client could not start");

  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return R::Fail("the HTTPS client could not start");
  Transfer t;
  t.curl = curl.get();
  t.max_bytes = options.max_bytes;
  t.progress = progress;
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  // Redirects must stay on HTTPS too, at most five of them.
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, options.timeout_seconds);
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.max_bytes));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnData);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  if (!options.user_agent.empty())
    curl_easy_setopt(c, CURLOPT_USERAGENT, options.user_agent.c_str());
  if (!options.extra_ca_file.empty())
    curl_easy_setopt(c, CURLOPT_CAINFO, options.extra_ca_file.c_str());

  CURLcode code = curl_easy_perform(c);
  // too_large is checked before the curl code, since OnData's abort reaches here as a write error.
  if (t.too_large || code == CURLE_FILESIZE_EXCEEDED) {
    return R::Fail("the download is larger than the limit of " + std::to_string(options.max_bytes) +
                   " bytes");
  }
  if (code == CURLE_PARTIAL_FILE) return R::Fail("the download was cut short: " + url);
  if (code != CURLE_OK) {
    return R::Fail("download failed: " + std::string(curl_easy_strerror(code)) + " (" + url + ")");
  }
  // An empty body never reaches OnData, so started is reported here instead.
  ReportStart(t);  // an empty body still starts and finishes
  if (progress && progress->finished) progress->finished();
  HttpResult result;
  // Any completed response, whatever its HTTP status, is returned as success, so callers read
  // status themselves.
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &result.status);
  result.body = std::move(t.body);
  return result;
}

}  // namespace tessiv::host
