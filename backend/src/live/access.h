// The single access-decision point. Every read, query, write and live delivery the
// protocol serves asks an AccessPolicy first, with the caller's AuthContext; the
// caller comes from a TokenVerifier. Tests plug in policies of their own.
#ifndef TESSIV_LIVE_ACCESS_H_
#define TESSIV_LIVE_ACCESS_H_

#include <boost/json/object.hpp>
#include <functional>
#include <string>
#include <string_view>

#include "store/status.h"
#include "store/store.h"

namespace tessiv::live {

struct AuthContext {
  std::string uid;
  boost::json::object claims;  // Custom claims, e.g. {"orgId": "..."}.
  bool authenticated = false;
  std::string session_id;         // The sign-in session the token belongs to.
  int64_t expires_at_micros = 0;  // 0: never expires.
};

struct Decision {
  bool allowed = false;
  std::string message;  // Sent with "permission-denied" when refused.

  static Decision Allow() { return {true, {}}; }
  static Decision Deny(std::string message = "Missing or insufficient permissions.") {
    return {false, std::move(message)};
  }
};

enum class WriteKind { kCreate, kUpdate, kDelete };

// Which documents of an allowed query the caller may receive, for collections whose
// documents name their own audience. Empty: all of them.
using RowFilter = std::function<bool(const store::Document&)>;

// Implementations must be thread-safe; they are called on I/O threads and, for
// deliveries, on the store's commit thread, so they must answer quickly (cache what
// they read).
class AccessPolicy {
 public:
  virtual ~AccessPolicy() = default;
  // A single-document read, and each delivery of a document subscription.
  // `current` is null when the document does not exist.
  virtual Decision CanGet(const AuthContext& ctx, const store::ResourcePath& path,
                          const store::Document* current) = 0;
  // A query or query subscription, decided on its shape (collection and filters),
  // at subscription and again on each delivery.
  virtual Decision CanList(const AuthContext& ctx, const store::Query& query) = 0;
  // Asked once per allowed query or query subscription; the filter then sees every
  // document before it is answered or delivered, so it must be cheap and must not
  // read other documents.
  virtual RowFilter ListFilter(const AuthContext&, const store::Query&) { return {}; }
  // One write of a client batch, decided inside the commit step (on the store's commit
  // thread): `before` is the document as the write finds it (null if missing), `after`
  // the document it leaves (null for a delete), server values resolved with the
  // commit's time. A verify write of a transaction asks CanGet instead.
  virtual Decision CanWrite(const AuthContext& ctx, const store::ResourcePath& path,
                            const store::Document* before, const store::Document* after,
                            WriteKind kind) = 0;
};

// Lets everything through; for tests and tools that run as the server.
class AllowAllPolicy final : public AccessPolicy {
 public:
  Decision CanGet(const AuthContext&, const store::ResourcePath&, const store::Document*) override {
    return Decision::Allow();
  }
  Decision CanList(const AuthContext&, const store::Query&) override { return Decision::Allow(); }
  Decision CanWrite(const AuthContext&, const store::ResourcePath&, const store::Document*,
                    const store::Document*, WriteKind) override {
    return Decision::Allow();
  }
};

// Turns the access token a client sends on the socket into its caller.
class TokenVerifier {
 public:
  virtual ~TokenVerifier() = default;
  // OK and `*out` filled, or "unauthenticated" with the reason (expired, bad signature,
  // revoked session ...).
  virtual store::Status Verify(std::string_view token, AuthContext* out) = 0;
};

// Accepts no token: every connection stays anonymous. For a server without accounts.
class NoAccountsVerifier final : public TokenVerifier {
 public:
  store::Status Verify(std::string_view, AuthContext*) override {
    return store::Status::Unauthenticated("this server has no accounts");
  }
};

}  // namespace tessiv::live

#endif  // TESSIV_LIVE_ACCESS_H_
