// Accounts, invitations, callable functions and files, opened together on a data
// folder: what the backend mounts and what the admin tool works with.
#ifndef TESSIV_FUNCTIONS_SERVICES_H_
#define TESSIV_FUNCTIONS_SERVICES_H_

#include <memory>
#include <string>

#include "app/router.h"
#include "auth/auth_service.h"
#include "files/file_store.h"
#include "functions/callable.h"
#include "functions/invitations.h"
#include "rules/token_verifier.h"
#include "store/store.h"

namespace tessiv::functions {

struct ServicesOptions {
  std::string data_dir;
  // Where mails and download addresses point, e.g. "http://127.0.0.1:8787".
  std::string public_url;
  auth::HashParams hash = auth::HashParams::Owasp();
  int hash_threads = 2;
};

class Services {
 public:
  // Opens the account file, the signing key (created on first start, mode 0600), the
  // outbox and the file folder under `options.data_dir`. Fails with a sentence.
  static std::unique_ptr<Services> Open(store::Store& store, ServicesOptions options,
                                        std::string* error);

  // Mounts /v1/auth/, /v1/functions/ and /v1/files/.
  void Mount(app::Router& router);
  // Before serving starts, once the port is known: where mailed links point.
  void SetPublicUrl(std::string url) { auth_->SetPublicUrl(std::move(url)); }

  auth::AuthService& auth() { return *auth_; }
  Invitations& invitations() { return *invitations_; }
  FunctionRegistry& functions() { return *registry_; }
  files::FileStore& files() { return *files_; }
  live::TokenVerifier& verifier() { return *verifier_; }
  store::Store& store() { return store_; }

 private:
  explicit Services(store::Store& store) : store_(store) {}
  store::Store& store_;
  std::unique_ptr<auth::AuthService> auth_;
  std::unique_ptr<Invitations> invitations_;
  std::unique_ptr<FunctionRegistry> registry_;
  std::unique_ptr<files::FileStore> files_;
  std::unique_ptr<rules::AuthTokenVerifier> verifier_;
};

}  // namespace tessiv::functions

#endif  // TESSIV_FUNCTIONS_SERVICES_H_
