/*
 * Tests the SMTP relay end to end against a minimal SMTP server on loopback, running delivery
 * rounds by hand with DeliverDue rather than the background thread. Mail goes through Mailer,
 * which writes it to the outbox and marks it pending through the relay. The relay then reads the
 * marker and sends the mail; on refusal it records a retry time taken from the test's clock. The
 * second test shows that a marker left on disk by one relay is found and delivered by a new relay
 * on the same outbox.
 */
#include "auth/smtp_relay.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "auth/mailer.h"

namespace tessiv::auth {
namespace {

// A one-connection-at-a-time SMTP server on loopback that keeps what it is sent, or
// refuses every recipient when told to.
class FakeSmtpServer {
 public:
  // Binding to a zeroed address asks for port 0, so the kernel picks a free port, which
  // getsockname then reads back.
  FakeSmtpServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    ::listen(fd_, 4);
    thread_ = std::thread([this] { Serve(); });
  }
  // Shutting down and closing the listening socket makes accept fail, so Serve returns and the
  // join can finish.
  ~FakeSmtpServer() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  uint16_t port() const { return port_; }
  void RefuseRecipients(bool refuse) { refuse_ = refuse; }
  std::string Received() {
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  void Serve() {
    for (;;) {
      const int client = ::accept(fd_, nullptr, nullptr);
      if (client < 0) return;
      Converse(client);
      ::close(client);
    }
  }
  static void Say(int fd, const std::string& line) {
    ::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
  }
  // Reads CRLF-terminated lines. Commands and message body build a transcript that reaches
  // received_ only when a message ends with the "." line, so a refused session leaves no trace
  // there.
  void Converse(int fd) {
    Say(fd, "220 fake ESMTP\r\n");
    std::string buffer, transcript;
    bool in_data = false;
    bool in_auth = false;  // "AUTH PLAIN" without credentials: they come on the next line.
    char chunk[4096];
    for (;;) {
      const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) return;
      buffer.append(chunk, static_cast<std::size_t>(n));
      // One recv may hold several lines or part of one; complete lines are consumed and the rest
      // waits for the next chunk.
      for (auto end = buffer.find("\r\n"); end != std::string::npos; end = buffer.find("\r\n")) {
        const std::string line = buffer.substr(0, end);
        buffer.erase(0, end + 2);
        if (in_data) {
          if (line == ".") {
            in_data = false;
            std::lock_guard lock(mutex_);
            received_ += transcript;
            Say(fd, "250 queued\r\n");
          } else {
            transcript += line + "\n";
          }
          continue;
        }
        // The credentials line after a bare AUTH is accepted without being checked or recorded.
        if (in_auth) {
          in_auth = false;
          Say(fd, "235 ok\r\n");
          continue;
        }
        transcript += line + "\n";
        if (line.rfind("EHLO", 0) == 0) {
          Say(fd, "250-fake\r\n250 AUTH PLAIN LOGIN\r\n");
        } else if (line.rfind("AUTH", 0) == 0) {
          // A second space after "AUTH " means the credentials came on the same line, so "AUTH
          // PLAIN abc" gets 235 at once while a bare "AUTH PLAIN" gets a 334 prompt.
          in_auth = line.find(' ', 5) == std::string::npos;
          Say(fd, in_auth ? "334 \r\n" : "235 ok\r\n");
        } else if (line.rfind("RCPT", 0) == 0 && refuse_) {
          Say(fd, "550 no such mailbox\r\n");
        } else if (line == "DATA") {
          in_data = true;
          Say(fd, "354 go on\r\n");
        } else if (line == "QUIT") {
          Say(fd, "221 bye\r\n");
          return;
        } else {
          Say(fd, "250 ok\r\n");
        }
      }
    }
  }

  int fd_ = -1;
  uint16_t port_ = 0;
  // Atomic because the test thread sets it while the server thread reads it.
  std::atomic<bool> refuse_{false};
  std::mutex mutex_;
  std::string received_;
  std::thread thread_;
};

TEST(SmtpRelayTest, MailIsSentOrKeptAndRetriedNeverLost) {
  const auto outbox =
      std::filesystem::temp_directory_path() / ("tessiv-smtp-outbox-" + std::to_string(::getpid()));
  std::filesystem::remove_all(outbox);
  FakeSmtpServer server;
  server.RefuseRecipients(true);
  int64_t now_ms = 1'700'000'000'000;
  auto clock = [&now_ms] { return now_ms; };
  SmtpSettings settings;
  settings.host = "127.0.0.1";
  settings.port = server.port();
  settings.user = "tessiv";
  settings.password = "smtp-secret-value";
  settings.starttls = false;  // The fake server speaks no TLS.
  auto relay = std::make_shared<SmtpRelay>(outbox.string(), settings, clock);
  Mailer mailer(outbox.string(), clock);
  mailer.SetRelay(relay);

  std::string file, error;
  ASSERT_TRUE(mailer.Send({"zoe@acme.fr", "Bienvenue", "<p>Bonjour</p>"}, &file, &error)) << error;
  EXPECT_TRUE(std::filesystem::exists(file));  // Written before any sending.

  // Refused: logged without the password, kept, and not retried before its time.
  ::testing::internal::CaptureStderr();
  // The recipient is refused, so nothing goes out and the failure is logged.
  EXPECT_EQ(relay->DeliverDue(), 0);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("not sent"), std::string::npos) << log;
  EXPECT_EQ(log.find("smtp-secret-value"), std::string::npos) << log;
  EXPECT_EQ(relay->Waiting(), 1u);
  server.RefuseRecipients(false);
  // The server would accept now, but the mail's retry time has not come, so the round sends
  // nothing.
  EXPECT_EQ(relay->DeliverDue(), 0);
  EXPECT_EQ(server.Received().find("Subject: Bienvenue"), std::string::npos);

  // Exactly kFirstRetryMs after the failure, the mail is due again.
  now_ms += SmtpRelay::kFirstRetryMs;
  EXPECT_EQ(relay->DeliverDue(), 1);
  EXPECT_EQ(relay->Waiting(), 0u);
  const std::string received = server.Received();
  // The sender is the default from SmtpSettings, as the test never sets it.
  EXPECT_NE(received.find("MAIL FROM:<no-reply@tessiv.local>"), std::string::npos) << received;
  EXPECT_NE(received.find("RCPT TO:<zoe@acme.fr>"), std::string::npos) << received;
  EXPECT_NE(received.find("Subject: Bienvenue"), std::string::npos) << received;
  EXPECT_NE(received.find("<p>Bonjour</p>"), std::string::npos) << received;
  EXPECT_TRUE(std::filesystem::exists(file));  // The outbox keeps its copy.
  std::filesystem::remove_all(outbox);
}

TEST(SmtpRelayTest, WaitingMailSurvivesARestart) {
  const auto outbox = std::filesystem::temp_directory_path() /
                      ("tessiv-smtp-restart-" + std::to_string(::getpid()));
  std::filesystem::remove_all(outbox);
  FakeSmtpServer server;
  SmtpSettings settings;
  settings.host = "127.0.0.1";
  settings.port = server.port();
  settings.starttls = false;
  std::string file, error;
  {
    // A relay that never ran: the process stopped before sending.
    Mailer mailer(outbox.string(), SystemNowMs);
    // The relay is created and dropped without Start or DeliverDue, so only the pending marker
    // remains on disk.
    mailer.SetRelay(std::make_shared<SmtpRelay>(outbox.string(), settings, SystemNowMs));
    ASSERT_TRUE(mailer.Send({"leo@acme.fr", "Rappel", "<p>Hi</p>"}, &file, &error)) << error;
  }
  // A new relay on the same outbox counts the marker as waiting and, having no retry record for
  // it, sends it in the first round.
  SmtpRelay restarted(outbox.string(), settings, SystemNowMs);
  EXPECT_EQ(restarted.Waiting(), 1u);
  EXPECT_EQ(restarted.DeliverDue(), 1);
  EXPECT_NE(server.Received().find("RCPT TO:<leo@acme.fr>"), std::string::npos);
  std::filesystem::remove_all(outbox);
}

}  // namespace
}  // namespace tessiv::auth
