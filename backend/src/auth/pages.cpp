/*
 * Builds the HTML responses for the password form and for outcome messages. Both wrap their body
 * in one shared page shell. Page adds the inline stylesheet and the cache, referrer and
 * content-security headers, and it escapes the title. Every caller-supplied string passes through
 * HtmlEscape before it enters the markup.
 */
#include "auth/pages.h"

#include "auth/mailer.h"

namespace tessiv::auth {
namespace {

// The only styling the page may use: the policy set in Page allows inline styles and no external
// sources.
constexpr std::string_view kStyle = R"css(
*{box-sizing:border-box}body{margin:0;min-height:100vh;display:flex;align-items:center;
justify-content:center;background:#0f172a;font-family:"Plus Jakarta Sans",system-ui,sans-serif;
color:#0f172a}main{background:#fff;border-radius:16px;padding:40px 36px;width:100%;max-width:420px;
box-shadow:0 20px 50px rgba(0,0,0,.35)}.brand{font-weight:800;font-size:22px;color:#7c3aed;
margin-bottom:24px}h1{font-size:22px;margin:0 0 8px}p{color:#475569;line-height:1.5;margin:0 0 20px}
label{display:block;font-size:14px;font-weight:600;margin:16px 0 6px}input{width:100%;padding:11px 12px;
border:1px solid #cbd5e1;border-radius:10px;font-size:15px}input:focus{outline:2px solid #a78bfa;
border-color:#7c3aed}button{margin-top:24px;width:100%;padding:12px;border:0;border-radius:10px;
background:#7c3aed;color:#fff;font-size:15px;font-weight:700;cursor:pointer}button:hover{background:#6d28d9}
.error{background:#fef2f2;color:#b91c1c;border:1px solid #fecaca;border-radius:10px;padding:10px 12px;
font-size:14px;margin-bottom:8px}.hint{font-size:13px;color:#64748b;margin-top:6px}
)css";

// The title is escaped here, but `body` is inserted as it is, so callers must pass markup that is
// already escaped.
net::HttpResponse Page(std::string_view title, const std::string& body, int status) {
  net::HttpResponse res;
  res.status = status;
  res.body =
      "<!doctype html><html lang=\"fr\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">"
      "<title>" +
      HtmlEscape(title) + " — Tessiv</title><style>" + std::string(kStyle) +
      "</style></head><body><main><div class=\"brand\">Tessiv</div>" + body +
      "</main></body></html>";
  res.SetHeader("Content-Type", "text/html; charset=utf-8");
  // Keeps a page that carries a token in its form out of any cache.
  res.SetHeader("Cache-Control", "no-store");
  // The link's token is in the address: never pass it on to another site.
  res.SetHeader("Referrer-Policy", "no-referrer");
  // default-src 'none' blocks scripts, images and fonts. form-action 'self' lets the form post
  // only to the same origin, and frame-ancestors 'none' stops the page from being framed.
  res.SetHeader("Content-Security-Policy",
                "default-src 'none'; style-src 'unsafe-inline'; form-action 'self'; "
                "frame-ancestors 'none'");
  // Browsers must take the declared HTML type as it is, with no content sniffing.
  res.SetHeader("X-Content-Type-Options", "nosniff");
  return res;
}

}  // namespace

net::HttpResponse PasswordFormPage(const PasswordForm& form, int status) {
  std::string body = "<h1>" + HtmlEscape(form.title) + "</h1><p>" + HtmlEscape(form.intro) + "</p>";
  // The error box appears only when an error is set.
  if (!form.error.empty())
    body += "<div class=\"error\" role=\"alert\">" + HtmlEscape(form.error) + "</div>";
  // The token is escaped inside a double-quoted attribute, so a '"' in it becomes &quot; and
  // cannot end the value. The minlength and required attributes are browser checks only; a
  // hand-made POST skips them.
  body +=
      "<form method=\"post\" action=\"" + HtmlEscape(form.action) +
      "\"><input type=\"hidden\" name=\"token\" value=\"" + HtmlEscape(form.token) +
      "\"><label for=\"password\">Mot de passe</label>"
      "<input id=\"password\" name=\"password\" type=\"password\" autocomplete=\"new-password\" "
      "minlength=\"8\" required autofocus>"
      "<div class=\"hint\">Au moins 8 caractères.</div>"
      "<label for=\"confirm\">Confirmez le mot de passe</label>"
      "<input id=\"confirm\" name=\"confirm\" type=\"password\" autocomplete=\"new-password\" "
      "minlength=\"8\" required>"
      "<button type=\"submit\">" +
      HtmlEscape(form.button) + "</button></form>";
  // The raw title is passed on; Page escapes it for the <title>.
  return Page(form.title, body, status);
}

net::HttpResponse MessagePage(std::string_view title, std::string_view message, int status) {
  // Title and message are both escaped. The title serves as both the heading and the tab name.
  return Page(title, "<h1>" + HtmlEscape(title) + "</h1><p>" + HtmlEscape(message) + "</p>",
              status);
}

}  // namespace tessiv::auth
