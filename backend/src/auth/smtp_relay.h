// Sends the outbox's mail through an SMTP server when one is configured. The outbox
// file stays the record of every mail; a marker in "<outbox>/pending/" says it still has
// to go out. A failed send is logged (never with the password) and tried again later,
// with a growing delay, so nothing is lost to a mail server being down, even across
// restarts.
#ifndef TESSIV_AUTH_SMTP_RELAY_H_
#define TESSIV_AUTH_SMTP_RELAY_H_

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "auth/clock.h"

namespace tessiv::auth {

struct SmtpSettings {
  std::string host;
  uint16_t port = 587;
  std::string user;
  std::string password;
  bool starttls = true;  // Ignored on port 465, where TLS starts with the connection.
  std::string from = "no-reply@tessiv.local";
  int timeout_seconds = 30;
};

class SmtpRelay {
 public:
  SmtpRelay(std::string outbox_dir, SmtpSettings settings, NowMs now);
  ~SmtpRelay();
  SmtpRelay(const SmtpRelay&) = delete;
  SmtpRelay& operator=(const SmtpRelay&) = delete;

  // Marks a mail file of the outbox for sending to `to`. False with `error` when the
  // marker cannot be written (the mail then stays in the outbox only).
  bool Enqueue(const std::string& mail_file, const std::string& to, std::string* error);

  // Tries every waiting mail whose time has come; answers how many went out.
  int DeliverDue();
  // How many mails wait to go out.
  std::size_t Waiting() const;

  // Delivers on a background thread: at once after Enqueue, otherwise every few seconds.
  void Start();
  void Stop();

  // Where the marks of the mail still to send lie: per mail, a file of the same name
  // that holds its recipient.
  static std::string PendingDir(const std::string& outbox_dir);

  static constexpr int64_t kFirstRetryMs = 30'000;
  static constexpr int64_t kMaxRetryMs = 30 * 60'000;

 private:
  struct Retry {
    int failures = 0;
    int64_t next_ms = 0;
  };
  bool Send(const std::string& to, const std::string& message, std::string* error) const;
  std::string pending_dir() const { return PendingDir(outbox_); }

  std::string outbox_;
  SmtpSettings settings_;
  NowMs now_;
  mutable std::mutex mutex_;
  std::map<std::string, Retry> retries_;  // By marker name; guarded by mutex_.
  std::condition_variable wake_;
  bool stopping_ = false;     // Guarded by mutex_.
  bool kicked_ = false;       // Guarded by mutex_.
  std::mutex deliver_mutex_;  // One delivery round at a time.
  std::thread thread_;
};

}  // namespace tessiv::auth

#endif  // TESSIV_AUTH_SMTP_RELAY_H_
