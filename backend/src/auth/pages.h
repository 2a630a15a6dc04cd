// The small French pages served behind the links of the mails: choosing a password
// after an invitation, and setting a new one after a reset request.
#ifndef TESSIV_AUTH_PAGES_H_
#define TESSIV_AUTH_PAGES_H_

#include <string>
#include <string_view>

#include "net/http_types.h"

namespace tessiv::auth {

struct PasswordForm {
  std::string title;   // Page heading.
  std::string intro;   // One sentence under it (plain text).
  std::string action;  // Form target, e.g. "/v1/auth/reset".
  std::string token;   // Sent back in a hidden field.
  std::string error;   // Shown above the fields when set.
  std::string button;  // Submit label.
};

net::HttpResponse PasswordFormPage(const PasswordForm& form, int status = 200);
// A page with a heading and one message, for outcomes (done, expired, unknown link).
net::HttpResponse MessagePage(std::string_view title, std::string_view message, int status = 200);

}  // namespace tessiv::auth

#endif  // TESSIV_AUTH_PAGES_H_
