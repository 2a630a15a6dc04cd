/*
 * Routes the requests under kAuthPrefix: Dispatch hands JSON sign-ins to SignInAsync, queues the
 * POSTs of the reset and invitation forms on a hashing thread, and answers everything else at once
 * through Handle. Handle serves refresh and sign-out as JSON and the two link pages as HTML forms,
 * checking the token before it shows a form and the matching passwords before anything is hashed.
 * Service failures carry a code that picks the HTTP status, or, on the pages, whether the form is
 * shown again or a message page ends the flow.
 */
#include "auth/http_api.h"

#include <optional>

#include "auth/http_util.h"
#include "auth/pages.h"

namespace tessiv::auth {
namespace {

constexpr std::size_t kMaxBody = 64 * 1024;

// Any code not listed is a client mistake, e.g. "auth/wrong-password" gives 400.
int StatusFor(const std::string& code) {
  if (code == "auth/too-many-requests") return 429;
  if (code == "auth/user-disabled") return 403;
  if (code == "auth/internal-error") return 500;
  return 400;
}

net::HttpResponse SessionResponse(const Session& session) {
  return JsonResponse(200, {{"uid", session.uid},
                            {"email", session.email},
                            {"idToken", session.id_token},
                            {"refreshToken", session.refresh_token},
                            {"expiresIn", session.expires_in_seconds}});
}

// The JSON object a POST carries, or the answer refusing it.
std::optional<net::HttpResponse> ReadJsonBody(const net::HttpRequest& request,
                                              boost::json::object* body) {
  std::string error;
  // The size is checked before parsing, so an oversized body is never parsed at all.
  if (request.body.size() > kMaxBody) {
    return JsonError(400, "auth/invalid-argument", "The body is too large.");
  }
  if (!ParseJsonObject(request.body, body, &error)) {
    return JsonError(400, "auth/invalid-argument", error);
  }
  return std::nullopt;
}

net::HttpResponse SignInResponse(const Result<Session>& result) {
  if (!result.ok())
    return JsonError(StatusFor(result.error.code), result.error.code, result.error.message);
  return SessionResponse(*result.value);
}

class AuthEndpoints : public std::enable_shared_from_this<AuthEndpoints> {
 public:
  AuthEndpoints(AuthService& service, InvitationAcceptor* invitations)
      : service_(service), invitations_(invitations) {}

  void Dispatch(const net::HttpRequest& request, net::Responder respond) {
    // The name is what follows kAuthPrefix in the path, e.g. "/v1/auth/reset?token=x" gives
    // "reset".
    const std::string name = RequestPath(request.target).substr(kAuthPrefix.size());
    if ((name == "reset" || name == "invitation") && request.method == "POST") {
      // The forms set a password: hash on the pool, answer from there.
      auto queued = service_.RunOnHashingThread(
          [self = shared_from_this(), request, respond] { respond(self->Handle(request)); });
      if (!queued) {
        // The pool's queue is full: the form gets an immediate 503 page instead of waiting.
        respond(MessagePage("Service occupé",
                            "Le serveur est très sollicité. Réessayez dans quelques instants.",
                            503));
      }
      return;
    }
    // Only sign-in answers later through `respond`; every other request is answered on this thread
    // before Dispatch returns.
    if (name == "signin" && request.method == "POST") return SignIn(request, std::move(respond));
    respond(Handle(request));
  }

 private:
  // Malformed bodies are refused at once, without reaching the service or the hashing pool.
  void SignIn(const net::HttpRequest& request, net::Responder respond) {
    boost::json::object body;
    if (auto refused = ReadJsonBody(request, &body)) return respond(std::move(*refused));
    const auto* email = StringField(body, "email");
    const auto* password = StringField(body, "password");
    if (!email || !password) {
      return respond(JsonError(400, "auth/invalid-argument", "email and password must be strings"));
    }
    // `respond` is copied into the callback, which runs either right away for refusals or later on
    // a hashing thread.
    service_.SignInAsync(*email, *password, request.remote_address,
                         [respond](Result<Session> result) { respond(SignInResponse(result)); });
  }

  net::HttpResponse Handle(const net::HttpRequest& request) {
    const std::string path = RequestPath(request.target);
    const std::string name = path.substr(kAuthPrefix.size());
    if (name == "reset") return ResetPage(request);
    if (name == "invitation") return InvitationPage(request);
    // A signin request reaches this point only when its method is not POST, so it gets the 405
    // below.
    if (name != "signin" && name != "refresh" && name != "signout") {
      return JsonError(404, "auth/not-found", "No account endpoint at " + path);
    }
    if (request.method != "POST") {
      auto res = JsonError(405, "auth/method-not-allowed", "Use POST for " + path);
      res.SetHeader("Allow", "POST");
      return res;
    }
    boost::json::object body;
    if (auto refused = ReadJsonBody(request, &body)) return *refused;
    const auto* refresh = StringField(body, "refreshToken");
    if (!refresh) return JsonError(400, "auth/invalid-argument", "refreshToken must be a string");
    if (name == "signout") {
      service_.SignOut(*refresh);
      // Sign-out answers an empty object whatever the service made of the token.
      return JsonResponse(200, boost::json::object{});
    }
    auto result = service_.Refresh(*refresh);
    if (!result.ok()) {
      return JsonError(StatusFor(result.error.code), result.error.code, result.error.message);
    }
    return SessionResponse(*result.value);
  }

 private:
  // GET shows the form; POST (form-encoded) sets the password, on a hashing thread.
  net::HttpResponse ResetPage(const net::HttpRequest& request) {
    PasswordForm form{"Nouveau mot de passe",
                      "Choisissez un nouveau mot de passe pour votre compte Tessiv.",
                      std::string(kAuthPrefix) + "reset",
                      "",
                      "",
                      "Enregistrer"};
    // The token is checked before the form is shown, so an expired or unknown link ends at a
    // message page instead of a form that would fail on submit.
    if (request.method == "GET") {
      form.token = QueryValue(request.target, "token");
      auto checked = service_.CheckResetToken(form.token);
      if (!checked.ok()) return MessagePage("Lien invalide", checked.error.message, 400);
      return PasswordFormPage(form);
    }
    // Methods other than GET and POST, and oversized form bodies, are refused with a page, not
    // JSON.
    if (request.method != "POST" || request.body.size() > kMaxBody) {
      return MessagePage("Requête invalide", "Cette page s'utilise depuis le lien reçu par email.",
                         405);
    }
    form.token = FormValue(request.body, "token");
    const std::string password = FormValue(request.body, "password");
    // Mismatched passwords are caught before the service is called, so nothing is hashed; the form
    // returns with its token so the user can try again.
    if (password != FormValue(request.body, "confirm")) {
      form.error = "Les deux mots de passe ne correspondent pas.";
      return PasswordFormPage(form, 400);
    }
    auto done = service_.CompletePasswordReset(form.token, password);
    if (done.ok()) {
      return MessagePage("Mot de passe modifié",
                         "Votre mot de passe a été modifié. Vous pouvez maintenant vous "
                         "connecter à Tessiv avec ce nouveau mot de passe.");
    }
    // A weak password shows the form again with the service's sentence; any other failure, such as
    // a spent or unknown token, ends at a message page.
    if (done.error.code == "weak-password") {
      form.error = done.error.message;
      return PasswordFormPage(form, 400);
    }
    return MessagePage("Lien invalide", done.error.message, 400);
  }

  net::HttpResponse InvitationPage(const net::HttpRequest& request) {
    if (!invitations_) {
      return MessagePage("Invitation indisponible",
                         "Les invitations ne sont pas disponibles sur ce serveur.", 503);
    }
    const bool post = request.method == "POST";
    if (!post && request.method != "GET") {
      return MessagePage("Requête invalide", "Cette page s'utilise depuis le lien reçu par email.",
                         405);
    }
    const std::string token =
        post ? FormValue(request.body, "token") : QueryValue(request.target, "token");
    // Describe runs for POST as well: the form text is needed if it must be shown again, and the
    // email for the success page.
    auto preview = invitations_->Describe(token);
    if (!preview.ok()) return MessagePage("Invitation impossible", preview.error.message, 400);
    const auto& who = *preview.value;
    PasswordForm form{
        "Bienvenue sur Tessiv",
        (who.first_name.empty() ? std::string("Bonjour") : "Bonjour " + who.first_name) +
            ", choisissez votre mot de passe pour rejoindre " + who.org_name + " (" + who.email +
            ").",
        std::string(kAuthPrefix) + "invitation",
        token,
        "",
        "Créer mon compte"};
    if (!post) return PasswordFormPage(form);
    const std::string password = FormValue(request.body, "password");
    if (password != FormValue(request.body, "confirm")) {
      form.error = "Les deux mots de passe ne correspondent pas.";
      return PasswordFormPage(form, 400);
    }
    // The token is checked by Describe and again by Accept, which creates the account.
    auto accepted = invitations_->Accept(token, password);
    if (accepted.ok()) {
      return MessagePage("Compte créé",
                         "Votre compte est prêt. Connectez-vous à Tessiv avec l'adresse " +
                             who.email + " et le mot de passe que vous venez de choisir.");
    }
    if (accepted.error.code == "weak-password") {
      form.error = accepted.error.message;
      return PasswordFormPage(form, 400);
    }
    return MessagePage("Invitation impossible", accepted.error.message, 400);
  }

  AuthService& service_;
  InvitationAcceptor* invitations_;
};

}  // namespace

net::AsyncHttpHandler MakeAuthHandler(AuthService& service, InvitationAcceptor* invitations) {
  // The endpoints must be owned by a shared_ptr because Dispatch calls shared_from_this; every
  // copy of the handler shares this one object.
  auto endpoints = std::make_shared<AuthEndpoints>(service, invitations);
  return [endpoints](const net::HttpRequest& request, net::Responder respond) {
    endpoints->Dispatch(request, std::move(respond));
  };
}

}  // namespace tessiv::auth
