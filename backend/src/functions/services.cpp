/*
 * Builds the account, invitation, function and file services on one data folder and mounts their
 * HTTP handlers. Open creates the AuthService first, because Invitations, the function registry
 * and the token verifier keep references to it. Mount then attaches each handler under its prefix.
 */
#include "functions/services.h"

#include <filesystem>

#include "auth/http_api.h"
#include "files/file_api.h"
#include "functions/account_functions.h"

namespace tessiv::functions {

// On failure, answers nullptr with the reason in *error. A partly built Services is destroyed
// through its unique_ptr.
std::unique_ptr<Services> Services::Open(store::Store& store, ServicesOptions options,
                                         std::string* error) {
  const std::filesystem::path dir(options.data_dir);
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    *error = "cannot create the data folder '" + options.data_dir + "': " + ec.message();
    return nullptr;
  }
  auto accounts = auth::AccountStore::Open((dir / "accounts.db").string(), error);
  if (!accounts) return nullptr;
  auth::TokenSigner signer;
  if (!auth::TokenSigner::LoadOrCreate((dir / "keys" / "token-signing.key").string(), &signer,
                                       error)) {
    return nullptr;
  }
  auth::AuthOptions auth_options;
  auth_options.hash = options.hash;
  auth_options.hash_threads = options.hash_threads;
  auth_options.public_url = options.public_url;
  // Uses new because std::make_unique cannot reach the private constructor.
  std::unique_ptr<Services> services(new Services(store));
  services->auth_ = std::make_unique<auth::AuthService>(
      std::move(accounts), std::move(signer),
      std::make_unique<auth::Mailer>((dir / "outbox").string(), auth::SystemNowMs),
      auth::SystemNowMs, auth_options);
  services->files_ = files::FileStore::Open((dir / "files").string(), error);
  if (!services->files_) return nullptr;
  services->invitations_ = std::make_unique<Invitations>(store, *services->auth_);
  services->registry_ = std::make_unique<FunctionRegistry>(*services->auth_, auth::SystemNowMs);
  // Registration needs both the registry and the invitations, so it runs after both exist and
  // before any request can be routed.
  RegisterAccountFunctions(*services->registry_, *services->auth_, *services->invitations_);
  services->verifier_ = std::make_unique<rules::AuthTokenVerifier>(*services->auth_);
  return services;
}

void Services::Mount(app::Router& router) {
  // invitations_ is passed as the InvitationAcceptor behind the auth handler's invitation page,
  // which previews and accepts links.
  router.Mount(std::string(auth::kAuthPrefix), auth::MakeAuthHandler(*auth_, invitations_.get()));
  router.Mount(std::string(kFunctionsPrefix), registry_->Handler());
  router.Mount(std::string(files::kFilesPrefix), files::MakeFileHandler(*files_, *auth_));
}

}  // namespace tessiv::functions
