// Outgoing mail. Each message is written as one file to the outbox folder of the data
// folder, and a log line names the file, so nothing depends on a mail server.
#ifndef TESSIV_AUTH_MAILER_H_
#define TESSIV_AUTH_MAILER_H_

#include <memory>
#include <mutex>
#include <string>

#include "auth/clock.h"
#include "auth/smtp_relay.h"

namespace tessiv::auth {

struct Mail {
  std::string to;
  std::string subject;
  std::string html;
};

class Mailer {
 public:
  Mailer(std::string outbox_dir, NowMs now);
  virtual ~Mailer() = default;

  // Writes the message; fills `file` with its path. False with `error` on failure.
  virtual bool Send(const Mail& mail, std::string* file, std::string* error);

  const std::string& outbox() const { return outbox_; }

  // Deletes every mail written to `address` (compared without case) and its mark for
  // sending, so that an erased account leaves no mail behind. Returns how many went.
  int ForgetMailTo(const std::string& address);

  // With a relay, every mail written is also handed to it for sending. Before serving.
  void SetRelay(std::shared_ptr<SmtpRelay> relay) { relay_ = std::move(relay); }

 private:
  std::string outbox_;
  NowMs now_;
  std::mutex mutex_;
  std::shared_ptr<SmtpRelay> relay_;
};

// Escapes text for HTML element content and attribute values.
std::string HtmlEscape(std::string_view text);

}  // namespace tessiv::auth

#endif  // TESSIV_AUTH_MAILER_H_
