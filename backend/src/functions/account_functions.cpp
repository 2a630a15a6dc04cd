#include "functions/account_functions.h"

#include <iostream>

#include "functions/store_util.h"

namespace tessiv::functions {
namespace {

// Deletes every document of `collection` (not their subcollections), 500 at a time.
store::Status DeleteCollection(store::Store& store, const std::string& collection) {
  for (;;) {
    store::Query query;
    query.collection = DocPath(collection);
    query.limit = static_cast<int64_t>(store::kMaxWritesPerBatch);
    std::vector<store::Document> docs;
    if (auto status = store.RunQuery(query, &docs); !status.ok()) return status;
    if (docs.empty()) return store::Status::Ok();
    store::WriteBatch batch;
    for (const auto& doc : docs) batch.writes.push_back(store::Write::Delete(doc.path));
    if (auto status = store.Commit(std::move(batch)); !status.ok()) return status;
  }
}

}  // namespace

std::string DeparturePath(const std::string& org_id, const std::string& uid) {
  return "orgs/" + org_id + "/departures/" + uid;
}

store::Status EraseAccount(store::Store& store, auth::AuthService& auth, const std::string& org_id,
                           const std::string& uid) {
  // Sessions end first, so nothing the caller still has open writes while we erase.
  auth.RevokeSessions(uid);
  if (!org_id.empty()) {
    const std::string base = "orgs/" + org_id + "/users/" + uid;
    for (const char* sub :
         {"notifications", "ledger", "meta", "engagement", "activity", "coinEvents"}) {
      if (auto status = DeleteCollection(store, base + "/" + sub); !status.ok()) return status;
    }
    store::WriteBatch batch;
    batch.writes.push_back(store::Write::Delete(DocPath(base)));
    batch.writes.push_back(store::Write::Delete(DocPath("orgs/" + org_id + "/wallets/" + uid)));
    batch.writes.push_back(
        store::Write::Delete(DocPath("orgs/" + org_id + "/managerScopes/" + uid)));
    // Committed with the profile's removal, so that whoever settles what others keep of
    // this member (gift names, rankings) finds them gone, and finds the record even
    // after a crash.
    batch.writes.push_back(store::Write::Set(
        DocPath(DeparturePath(org_id, uid)),
        {{"uid", uid},
         {"status", "pending"},
         {"requestedAt", store::ServerValue{store::ServerValue::Kind::kServerTimestamp, {}}}}));
    if (auto status = store.Commit(std::move(batch)); !status.ok()) return status;
  }
  auth.DeleteAccount(uid);
  return store::Status::Ok();
}

void RegisterAccountFunctions(FunctionRegistry& registry, store::Store& store,
                              auth::AuthService& auth, Invitations& invitations) {
  registry.Register({
      "sendPasswordReset",
      [&auth](const CallContext&, const boost::json::value& data) {
        Args args(data);
        const std::string email = args.String("email", 254);
        if (!args.ok()) return args.Failure();
        auto sent = auth.SendPasswordReset(email);
        if (!sent.ok()) return CallOutcome::Fail(sent.error.code, sent.error.message);
        return CallOutcome::Ok({{"success", true}});
      },
      /*requires_auth=*/false,
      /*calls_per_minute=*/5,
  });
  registry.Register({
      "resendInvitation",
      [&invitations](const CallContext& ctx, const boost::json::value& data) {
        return invitations.Resend(ctx, data);
      },
      true,
      10,
  });
  registry.Register({
      "deleteMyAccount",
      [&store, &auth](const CallContext& ctx, const boost::json::value&) {
        const std::string org_id = ctx.OrgId();
        if (!org_id.empty() && !IsSafeId(org_id)) {
          return CallOutcome::Fail("failed-precondition",
                                   "Ce compte n'est rattaché à aucune organisation valide.");
        }
        if (auto status = EraseAccount(store, auth, org_id, ctx.caller->uid); !status.ok()) {
          // The detail is for the log; the member reads a plain French sentence.
          std::cerr << "[deleteMyAccount] " << ctx.caller->uid << ": " << status.message() << "\n";
          return CallOutcome::Fail("internal",
                                   "La suppression a échoué. Réessayez plus tard ou contactez "
                                   "votre administrateur.");
        }
        return CallOutcome::Ok({{"success", true}});
      },
      true,
      3,
  });
}

}  // namespace tessiv::functions
