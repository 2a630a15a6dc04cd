/*
 * Sends outbox mails through an SMTP server with libcurl, on a background thread. Enqueue writes a
 * mark in "pending" with the same name as the mail and containing the recipient, then wakes the
 * thread. Start's loop calls DeliverDue on a wakeup or every 5 s. DeliverDue sends each due mark's
 * mail in name order and removes the mark on success. On failure it schedules a retry with a
 * doubling delay in retries_. A mark whose mail is gone is dropped; Mailer::ForgetMailTo relies on
 * this.
 */
#include "auth/smtp_relay.h"

#include <curl/curl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <vector>

namespace tessiv::auth {
namespace {

namespace fs = std::filesystem;

struct Upload {
  const std::string* data;
  std::size_t offset = 0;
};

// Returning 0 tells curl the upload is done. A 10000-byte message read with 4096-byte buffers
// gives 4096, 4096, 1808, then 0.
std::size_t ReadChunk(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto* upload = static_cast<Upload*>(user);
  const std::size_t n = std::min(size * count, upload->data->size() - upload->offset);
  std::memcpy(buffer, upload->data->data() + upload->offset, n);
  upload->offset += n;
  return n;
}

bool ReadFile(const fs::path& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream text;
  text << in.rdbuf();
  *out = text.str();
  return true;
}

void InitCurlOnce() {
  // The function-local static runs curl_global_init once, thread-safely, before any easy handle is
  // made.
  static const bool done = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
  (void)done;
}

}  // namespace

SmtpRelay::SmtpRelay(std::string outbox_dir, SmtpSettings settings, NowMs now)
    : outbox_(std::move(outbox_dir)), settings_(std::move(settings)), now_(std::move(now)) {
  InitCurlOnce();
}

SmtpRelay::~SmtpRelay() { Stop(); }

std::string SmtpRelay::PendingDir(const std::string& outbox_dir) {
  return (fs::path(outbox_dir) / "pending").string();
}

bool SmtpRelay::Enqueue(const std::string& mail_file, const std::string& to, std::string* error) {
  std::error_code ec;
  fs::create_directories(pending_dir(), ec);
  // The mark shares the mail's file name, so DeliverDue can find the mail in the outbox from the
  // mark alone.
  const fs::path marker = fs::path(pending_dir()) / fs::path(mail_file).filename();
  {
    std::ofstream out(marker, std::ios::binary);
    out << to;
    out.close();
    // `ec` still holds the create_directories result, so a missing folder and a failed write are
    // reported the same way.
    if (ec || !out) {
      *error = "cannot mark '" + mail_file + "' for sending";
      return false;
    }
  }
  ::chmod(pending_dir().c_str(), 0700);
  {
    std::lock_guard lock(mutex_);
    // Set under the lock so the waiting thread's predicate sees it even if the notify comes before
    // it waits.
    kicked_ = true;
  }
  wake_.notify_all();
  return true;
}

std::size_t SmtpRelay::Waiting() const {
  std::error_code ec;
  std::size_t count = 0;
  // Counts every entry in "pending"; an unreadable or missing folder gives 0.
  for (fs::directory_iterator it(pending_dir(), ec), end; !ec && it != end; it.increment(ec)) {
    ++count;
  }
  return count;
}

bool SmtpRelay::Send(const std::string& to, const std::string& message, std::string* error) const {
  CURL* curl = curl_easy_init();
  if (!curl) {
    *error = "cannot start an SMTP session";
    return false;
  }
  // Port 465 uses TLS from the start (smtps). Otherwise STARTTLS is demanded only when the
  // settings ask for it.
  const bool implicit_tls = settings_.port == 465;
  const std::string url = std::string(implicit_tls ? "smtps://" : "smtp://") + settings_.host +
                          ":" + std::to_string(settings_.port);
  const std::string from = "<" + settings_.from + ">";
  curl_slist* recipients = curl_slist_append(nullptr, ("<" + to + ">").c_str());
  Upload upload{&message};
  char details[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // Keeps curl from using signals, as needed when it runs off the main thread.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(settings_.timeout_seconds));
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, details);
  if (!settings_.user.empty()) {
    curl_easy_setopt(curl, CURLOPT_USERNAME, settings_.user.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, settings_.password.c_str());
  }
  if (!implicit_tls && settings_.starttls)
    curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
  curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.c_str());
  curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);
  curl_easy_setopt(curl, CURLOPT_READFUNCTION, ReadChunk);
  curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
  // With MAIL_RCPT set, the uploaded data is the whole message, including the headers Mailer
  // wrote.
  curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
  const CURLcode result = curl_easy_perform(curl);
  curl_slist_free_all(recipients);
  curl_easy_cleanup(curl);
  if (result == CURLE_OK) return true;
  // curl's own words name the server's answer or the network fault; they never hold the
  // credentials.
  *error = details[0] ? details : curl_easy_strerror(result);
  return false;
}

int SmtpRelay::DeliverDue() {
  // Serializes whole rounds, so two overlapping calls cannot both send the same mark.
  std::lock_guard round(deliver_mutex_);
  std::vector<fs::path> markers;
  std::error_code ec;
  for (fs::directory_iterator it(pending_dir(), ec), end; !ec && it != end; it.increment(ec)) {
    markers.push_back(it->path());
  }
  // Names start with the UTC stamp, so older mails go first.
  std::sort(markers.begin(), markers.end());
  const std::string server = settings_.host + ":" + std::to_string(settings_.port);
  int sent = 0;
  for (const auto& marker : markers) {
    const std::string name = marker.filename().string();
    const int64_t now = now_();
    {
      std::lock_guard lock(mutex_);
      // Stop is checked before each mail, so Stop waits for at most one send in progress.
      if (stopping_) break;
      if (auto it = retries_.find(name); it != retries_.end() && it->second.next_ms > now) continue;
    }
    std::string to, message, error;
    // A missing mark or mail file drops the mark for good, which is how mail removed from the
    // outbox stops being sent.
    if (!ReadFile(marker, &to) || !ReadFile(fs::path(outbox_) / name, &message)) {
      std::cerr << "mail " << name << " is no longer in the outbox; not sending it\n";
      fs::remove(marker, ec);
      continue;
    }
    if (Send(to, message, &error)) {
      fs::remove(marker, ec);
      std::lock_guard lock(mutex_);
      retries_.erase(name);
      ++sent;
      std::cerr << "mail " << name << " to " << to << " sent through " << server << "\n";
      continue;
    }
    int64_t delay = 0;
    {
      std::lock_guard lock(mutex_);
      Retry& retry = retries_[name];
      // The first failure waits kFirstRetryMs, the second twice that, the third four times, and so
      // on, capped at kMaxRetryMs.
      delay = kFirstRetryMs;
      for (int i = 0; i < retry.failures && delay < kMaxRetryMs; ++i) delay *= 2;
      delay = std::min(delay, kMaxRetryMs);
      ++retry.failures;
      retry.next_ms = now + delay;
    }
    std::cerr << "mail " << name << " to " << to << " not sent through " << server << ": " << error
              << "; trying again in " << delay / 1000 << " s (the outbox keeps it)\n";
  }
  return sent;
}

void SmtpRelay::Start() {
  thread_ = std::thread([this] {
    for (;;) {
      {
        std::unique_lock lock(mutex_);
        // The 5-second timeout makes due retries run even with no new Enqueue. kicked_ is cleared
        // before the round, so a mail enqueued during it triggers another round.
        wake_.wait_for(lock, std::chrono::seconds(5), [this] { return stopping_ || kicked_; });
        if (stopping_) return;
        kicked_ = false;
      }
      DeliverDue();
    }
  });
}

void SmtpRelay::Stop() {
  {
    std::lock_guard lock(mutex_);
    // Once stopping_ is set it is never cleared, so a thread started afterwards returns on its
    // first wakeup.
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

}  // namespace tessiv::auth
