/*
 * Writes each outgoing mail as one .eml file in the outbox and optionally passes it to an
 * SmtpRelay for sending; it can also delete every stored mail sent to a given address. Send builds
 * the file name from the UTC time and a RandomToken suffix, then writes the headers with CRLF line
 * ends and the HTML body, and logs the path. When a relay is set, Send hands it the file so it can
 * mark the mail for sending. ForgetMailTo removes a matching mail's relay mark before the mail
 * itself. One mutex keeps Send and ForgetMailTo from running at the same time.
 */
#include "auth/mailer.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <vector>

#include "auth/token_signer.h"

namespace tessiv::auth {
namespace {

// Header values never carry line breaks: an address or subject cannot add headers.
std::string HeaderValue(std::string_view text) {
  std::string out;
  // Each CR or LF becomes a space, so "a\r\nBcc: x" stays on one header line as "a  Bcc: x".
  for (char c : text) out += (c == '\r' || c == '\n') ? ' ' : c;
  return out;
}

// Lower-cases each byte; the unsigned char cast keeps bytes above 127 from reaching tolower as
// negative values.
std::string Lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The "To" header of a mail file, or nothing when the file has none.
std::string RecipientOf(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    // Send ends lines with CRLF, but getline strips only the LF.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) break;  // The headers end here.
    // rfind at position 0 is a prefix test. The value is already cleaned, because Send wrote it
    // through HeaderValue.
    if (line.rfind("To: ", 0) == 0) return line.substr(4);
  }
  return {};
}

}  // namespace

// For example, `a<b & "c"` becomes `a&lt;b &amp; &quot;c&quot;`. The reserve is only a lower bound
// on the output size.
std::string HtmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

Mailer::Mailer(std::string outbox_dir, NowMs now)
    : outbox_(std::move(outbox_dir)), now_(std::move(now)) {}

bool Mailer::Send(const Mail& mail, std::string* file, std::string* error) {
  std::lock_guard lock(mutex_);
  std::error_code ec;
  // Reports no error when the folder already exists.
  std::filesystem::create_directories(outbox_, ec);
  if (ec) {
    *error = "cannot create the outbox '" + outbox_ + "': " + ec.message();
    return false;
  }
  ::chmod(outbox_.c_str(), 0700);
  // now_ gives milliseconds; integer division drops them before gmtime_r.
  const std::time_t seconds = now_() / 1000;
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char stamp[32], date[64];
  // The compact UTC stamp starts the file name, so sorting names, as the relay does with its
  // marks, follows write order to the second.
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
  std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S +0000", &utc);
  *file = (std::filesystem::path(outbox_) / (std::string(stamp) + "-" + RandomToken(6) + ".eml"))
              .string();
  std::ofstream out(*file, std::ios::binary);
  out << "From: Tessiv <no-reply@tessiv.local>\r\n"
      << "To: " << HeaderValue(mail.to) << "\r\n"
      << "Subject: " << HeaderValue(mail.subject) << "\r\n"
      << "Date: " << date << "\r\n"
      << "MIME-Version: 1.0\r\n"
      << "Content-Type: text/html; charset=utf-8\r\n\r\n"
      << mail.html;
  // Closing flushes the stream, so the check below also catches errors that happen during the
  // buffered write.
  out.close();
  if (!out) {
    *error = "cannot write the mail file '" + *file + "'";
    return false;
  }
  std::cerr << "mail to " << HeaderValue(mail.to) << " written to " << *file << "\n";
  std::string relay_error;
  // The relay receives the same cleaned recipient as the header. A relay failure still returns
  // true, because the file was written.
  if (relay_ && !relay_->Enqueue(*file, HeaderValue(mail.to), &relay_error)) {
    // The mail is safe in the outbox; only its sending is lost, and said so.
    std::cerr << relay_error << "; the mail stays in the outbox only\n";
  }
  return true;
}

int Mailer::ForgetMailTo(const std::string& address) {
  namespace fs = std::filesystem;
  const std::string wanted = Lowered(HeaderValue(address));
  // An empty target would equal the empty result RecipientOf gives for a file with no "To" header.
  if (wanted.empty()) return 0;
  std::lock_guard lock(mutex_);
  std::vector<fs::path> mails;
  std::error_code ec;
  // Paths are collected before any removal, so the folder is not changed while it is being
  // iterated. Only regular .eml files qualify, which skips the relay's "pending" subfolder.
  for (fs::directory_iterator it(outbox_, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file(ec) && it->path().extension() == ".eml") mails.push_back(it->path());
  }
  int forgotten = 0;
  for (const auto& mail : mails) {
    if (Lowered(RecipientOf(mail)) != wanted) continue;
    // The mark first: a relay that has not read the mail yet then passes it over.
    fs::remove(fs::path(SmtpRelay::PendingDir(outbox_)) / mail.filename(), ec);
    // Only mails actually removed are counted.
    if (fs::remove(mail, ec)) ++forgotten;
  }
  return forgotten;
}

}  // namespace tessiv::auth
