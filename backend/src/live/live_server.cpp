/*
 * Serves live reads and writes over WebSocket connections. Each Session parses JSON request frames
 * (auth, get, query, commit, listen, unlisten) and queues replies, which its peer drains through
 * NextFrame. Impl listens for store commits, finds the subscriptions a commit touches through
 * three indexes (by document path, by collection, by equality value), applies the changes to each
 * one's result under its session's mutex and queues it as dirty. NextFrame sends queued replies
 * first, then builds snapshots for dirty subscriptions after checking access again. Impl::mutex_
 * is always taken before a session's mutex. Transactional gets take turns through ContendedReads,
 * released when a transactional commit settles, and a ticker thread ends overdue turns.
 */
#include "live/live_server.h"

#include <atomic>
#include <boost/json.hpp>
#include <chrono>
#include <condition_variable>
#include <list>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "clock/process_clock.h"
#include "live/contended_reads.h"
#include "live/visible_query.h"
#include "live/wire.h"

namespace tessiv::live {
namespace {

namespace json = boost::json;
using store::Status;

// How long a transaction keeps its turn on a document others want to read: longer
// than a commit takes, short enough that one that gave up delays others little.
constexpr int64_t kTransactionTurnMicros = 200'000;

// Room for a value nested as deep as documents may be, with its "$map" wrappers,
// inside a request; a deeper value then gets an error naming its field.
constexpr int kMaxFrameDepth = 64;

// A document as delivered: serialized once per commit, shared by every subscription.
struct LiveDoc {
  store::Document doc;
  // DocumentJson(doc), spliced as is into each snapshot that carries this document.
  std::string json;
};
using DocPtr = std::shared_ptr<const LiveDoc>;

DocPtr MakeLiveDoc(store::Document doc) {
  // The text is taken from `doc` before `doc` is moved into the struct; reversing the two steps
  // would serialize a moved-from document.
  std::string text = DocumentJson(doc);
  return std::make_shared<const LiveDoc>(LiveDoc{std::move(doc), std::move(text)});
}

std::string ErrorObject(const Status& s) {
  // Built with boost::json so the message is escaped; the reply builders below splice this text in
  // raw.
  json::object e;
  e["code"] = store::CodeName(s.code());
  e["message"] = s.message();
  return json::serialize(e);
}

std::string ReplyError(int64_t id, const Status& s) {
  // Plain concatenation: `result_json` must already be JSON text, e.g. ReplyResult(7, "{}") gives
  // {"id":7,"result":{}}.
  return "{\"id\":" + std::to_string(id) + ",\"error\":" + ErrorObject(s) + "}";
}

std::string ReplyResult(int64_t id, const std::string& result_json) {
  return "{\"id\":" + std::to_string(id) + ",\"result\":" + result_json + "}";
}

// Equal scalars (1 and 1.0 included) give equal keys; other values have none.
std::optional<std::string> EqualityKey(const store::Value& v) {
  using T = store::Value::Type;
  switch (v.type()) {
    case T::kDouble: {
      const double d = v.as_double();
      // The range test keeps the int64 cast defined (int64 max is about 9.22e18), and the
      // round-trip test accepts only whole numbers, so 3.0 encodes as the int 3 and 3.5 stays a
      // double. NaN fails the range test and takes the double branch.
      if (d >= -9.2e18 && d <= 9.2e18 && d == static_cast<double>(static_cast<int64_t>(d))) {
        return store::EncodeValue(store::Value(static_cast<int64_t>(d)));
      }
      return store::EncodeValue(v);
    }
    case T::kNull:
    case T::kBool:
    case T::kInt:
    case T::kString:
    case T::kTimestamp:
      return store::EncodeValue(v);
    default:
      // Every other type gets no key, so a filter on such a value never selects the equality
      // index.
      return std::nullopt;
  }
}

std::string EqIndexKey(const std::string& parent, const std::string& field,
                       const std::string& key) {
  // Joins parent, field and key with NUL separators, e.g. "games", "status", key gives
  // "games\0status\0key". Index and OnCommit must build keys identically for lookups to meet.
  std::string out = parent;
  out.push_back('\0');
  out += field;
  out.push_back('\0');
  out += key;
  return out;
}

// Queries with equal keys have the same result in any one state of the store. Anything
// that could tell two apart is part of the key; values are compared by their encoding.
std::string QueryKey(const store::Query& q) {
  std::string key = q.collection.str();
  // Each part is preceded by a NUL, and an absent order or limit still adds an empty part, so
  // every part stays in its place.
  auto add = [&key](const std::string& part) {
    key.push_back('\0');
    key += part;
  };
  for (const auto& f : q.filters) {
    add(f.field.CanonicalString());
    // The operator as its enum's integer value.
    add(std::to_string(static_cast<int>(f.op)));
    add(store::EncodeValue(f.value));
  }
  add(q.order ? q.order->field.CanonicalString() + (q.order->descending ? " desc" : " asc") : "");
  add(q.limit ? std::to_string(*q.limit) : "");
  if (q.start_after) {
    add(store::EncodeValue(q.start_after->value));
    add(q.start_after->id);
  }
  return key;
}

// The clock used when LiveOptions supplies none.
int64_t ProcessNowMicros() { return clock::NowMicros(); }

}  // namespace

class Session;

// One listen: a document subscription uses doc_path and doc, a query subscription uses query,
// result and boundary.
struct Subscription {
  // The id of the listen frame, also sent as "sub" in its snapshots and errors.
  int64_t id = 0;
  // Weak, so OnCommit skips subscriptions whose session is gone instead of keeping it alive.
  std::weak_ptr<Session> session;
  bool is_doc = false;
  store::ResourcePath doc_path;
  store::Query query;
  std::string query_key;  // QueryKey(query), kept: commits look subscribers up by it.
  RowFilter keep;         // The documents of the query this caller may receive.
  std::string index_key;  // Where the index holds it.
  // Which of Impl's three maps holds this subscription under index_key; UnindexLocked relies on
  // both.
  enum class Index { kDoc, kCollection, kEquality } index = Index::kDoc;

  // Guarded by the session's mutex.
  store::Sequence seq = 0;
  DocPtr doc;
  std::vector<DocPtr> result;
  // With a limit, documents beyond the result may exist: then the result holds exactly
  // the matching documents up to this one's place (as it was when it closed the
  // window), and nothing is known past it. Null when the result holds every match.
  DocPtr boundary;
  // Path to version as last sent, which BuildSnapshot diffs against; a document subscription keeps
  // its version under the key "" (0 when the document is absent).
  std::map<std::string, int64_t> delivered;
  // Makes the first snapshot go out even when it is empty or unchanged.
  bool delivered_once = false;
  // True while queued on the session's dirty_, so a subscription is queued only once however many
  // commits touch it.
  bool dirty = false;
  // Set when the subscription ends; Apply and NextFrame then skip it.
  bool ended = false;
};
using SubPtr = std::shared_ptr<Subscription>;

std::vector<DocPtr> LiveDocs(std::vector<store::Document> docs) {
  std::vector<DocPtr> out;
  out.reserve(docs.size());
  // Each document is serialized here once.
  for (auto& d : docs) out.push_back(MakeLiveDoc(std::move(d)));
  return out;
}

// Windows read again while one commit is delivered. A commit that moves many documents
// of a query (a game's scores, say) leaves the windows of all its subscribers short at
// once; those without a row filter see the same documents, so one read serves them all.
class WindowReads {
 public:
  struct Window {
    Status status;
    std::vector<DocPtr> docs;
    // The store sequence the read reflects.
    store::Sequence as_of = 0;
  };

  explicit WindowReads(store::Store& store) : store_(store) {}

  // The returned reference lasts until the next Read for a subscription with a row filter (own_ is
  // overwritten), else for this object's life.
  const Window& Read(const Subscription& sub) {
    if (sub.keep) {
      // A row filter makes the window this caller's own.
      own_ = Run(sub.query, sub.keep);
      return own_;
    }
    // The first subscriber of a query key runs the read; later ones in the same commit reuse it,
    // error status included.
    auto [it, fresh] = shared_.try_emplace(sub.query_key);
    if (fresh) it->second = Run(sub.query, {});
    return it->second;
  }

 private:
  Window Run(const store::Query& query, const RowFilter& keep) {
    Window w;
    std::vector<store::Document> docs;
    store::ReadResult read;
    // Reads through the caller's row filter; an empty filter reads every matching document.
    w.status = RunVisibleQuery(store_, query, keep, &docs, &read);
    w.docs = LiveDocs(std::move(docs));
    w.as_of = read.as_of;
    return w;
  }

  store::Store& store_;
  std::unordered_map<std::string, Window> shared_;
  Window own_;
};

// Outcomes of applying one commit, shared between subscriptions. Subscribers without a
// row filter whose windows of the same query hold the same documents end with the same
// window: a game's 200 players following its top 10 cost one pass over the commit, not 200.
class SharedOutcomes {
 public:
  struct Outcome {
    std::vector<DocPtr> result;
    DocPtr boundary;
    store::Sequence seq = 0;
    bool changed = false;
  };

  // The state an outcome depends on, or empty when this subscription's is its own.
  static std::string KeyOf(const Subscription& sub) {
    // An empty key means no sharing: a row filter makes the result the caller's own, and document
    // subscriptions never use outcomes.
    if (sub.keep || sub.is_doc) return {};
    std::string key = sub.query_key;
    // Each entry adds a NUL then path@version; a null boundary adds only the NUL, so a missing
    // boundary differs from any present one.
    auto add = [&key](const DocPtr& d) {
      key.push_back('\0');
      if (!d) return;
      key += d->doc.path.str();
      key.push_back('@');
      key += std::to_string(d->doc.version);
    };
    for (const auto& d : sub.result) add(d);
    key += "\0|";
    add(sub.boundary);
    return key;
  }

  const Outcome* Find(const std::string& key) const {
    // An empty key never matches, so unshared subscriptions always apply the commit themselves.
    if (key.empty()) return nullptr;
    auto it = outcomes_.find(key);
    return it == outcomes_.end() ? nullptr : &it->second;
  }

  void Keep(std::string key, const Subscription& sub, bool changed) {
    if (key.empty()) return;
    // try_emplace keeps the first outcome stored for a key; it copies the result, boundary and
    // sequence after the changes were applied.
    outcomes_.try_emplace(std::move(key), Outcome{sub.result, sub.boundary, sub.seq, changed});
  }

 private:
  std::unordered_map<std::string, Outcome> outcomes_;
};

// A query's result as read from the store, `limit` documents at most.
void SetWindow(Subscription& sub, std::vector<DocPtr> docs) {
  sub.result = std::move(docs);
  const bool full =
      sub.query.limit && sub.result.size() >= static_cast<std::size_t>(*sub.query.limit);
  // With limit 10, a read of 10 documents makes the 10th the boundary; a read of 7 leaves it null,
  // since the result then holds every match.
  sub.boundary = full ? sub.result.back() : nullptr;
}

class LiveServer::Impl : public std::enable_shared_from_this<LiveServer::Impl> {
 public:
  Impl(store::Store& store, AccessPolicy& policy, TokenVerifier& verifier, LiveOptions options)
      : store_(store), policy_(policy), verifier_(verifier), options_(std::move(options)) {
    // A clock given in the options is kept; otherwise the process clock is used.
    if (!options_.now_micros) options_.now_micros = ProcessNowMicros;
  }

  void Attach() {
    // Needs an owning shared_ptr already, which is why LiveServer calls Attach after make_shared
    // rather than the constructor doing it.
    std::weak_ptr<Impl> weak = weak_from_this();
    listener_ = store_.Listen([weak](const store::CommitEvent& event) {
      // A commit that arrives once Impl is gone does nothing.
      if (auto self = weak.lock()) self->OnCommit(event);
    });
    // The thread uses a raw `this`; Detach joins it before Impl can go away.
    ticker_ = std::thread([this] { EndOverdueTurns(); });
  }

  void Detach() {
    // The listener is cancelled first, then the stop flag is set under the ticker mutex so the
    // wait predicates cannot miss it.
    listener_.Cancel();
    {
      std::lock_guard lock(ticker_mutex_);
      ticker_stop_ = true;
    }
    ticker_cv_.notify_one();
    if (ticker_.joinable()) ticker_.join();
  }

  // Checks held turns every 20 ms, and sleeps while none is held.
  void EndOverdueTurns() {
    // While turns are held it wakes every 20 ms; with none held it waits until TurnTaken or Detach
    // signals.
    std::unique_lock lock(ticker_mutex_);
    bool held = false;
    for (;;) {
      if (held) {
        ticker_cv_.wait_for(lock, std::chrono::milliseconds(20), [this] { return ticker_stop_; });
      } else {
        ticker_cv_.wait(lock, [this] { return ticker_stop_ || turn_taken_; });
      }
      if (ticker_stop_) return;
      // Cleared before unlocking, so a TurnTaken during ExpireDue sets it again and the next wait
      // returns at once.
      turn_taken_ = false;
      // The ticker mutex is not held during ExpireDue, so TurnTaken callers never wait on it.
      lock.unlock();
      held = contended_.ExpireDue();
      lock.lock();
    }
  }

  // A transactional read took or awaits a turn: the ticker watches it.
  void TurnTaken() {
    {
      std::lock_guard lock(ticker_mutex_);
      // Set under the lock so the ticker's wait predicate sees it.
      turn_taken_ = true;
    }
    ticker_cv_.notify_one();
  }

  void OnCommit(const store::CommitEvent& event);
  void Index(const SubPtr& sub);
  void Unindex(const SubPtr& sub);
  void UnindexLocked(const SubPtr& sub);
  void Revoke(const std::function<bool(const AuthContext&)>& match);
  void Recheck(const std::function<bool(const AuthContext&)>& callers);
  std::vector<std::shared_ptr<Session>> OpenSessions();
  // Commits with the access decision made for each write inside the commit step, on
  // the exact document before and after it.
  void CheckAndCommit(std::shared_ptr<Session> session, int64_t id, store::WriteBatch batch);

  store::Store& store_;
  AccessPolicy& policy_;
  TokenVerifier& verifier_;
  LiveOptions options_;
  store::ListenerHandle listener_;

  // Transactional reads of one document take turns (see contended_reads.h).
  ContendedReads contended_{kTransactionTurnMicros, [this] { return options_.now_micros(); }};
  std::thread ticker_;
  std::mutex ticker_mutex_;
  std::condition_variable ticker_cv_;
  bool ticker_stop_ = false;  // Guarded by ticker_mutex_, as is the flag below.
  bool turn_taken_ = false;

  // Guards the three indexes, sessions_ and subscription_count_; OnCommit holds it for a whole
  // delivery.
  std::mutex mutex_;  // Taken before any session's mutex.
  std::unordered_map<std::string, std::vector<SubPtr>> by_doc_, by_collection_, by_equality_;
  // Keyed by raw pointer; each session erases its own entry in OnClose.
  std::unordered_map<Session*, std::weak_ptr<Session>> sessions_;
  // Counts subscriptions present in the indexes, kept by Index and UnindexLocked.
  std::size_t subscription_count_ = 0;
};

class Session final : public net::WebSocketHandler, public std::enable_shared_from_this<Session> {
 public:
  Session(std::shared_ptr<LiveServer::Impl> impl, std::weak_ptr<net::WebSocketPeer> peer)
      : impl_(std::move(impl)), peer_(std::move(peer)) {}

  void OnMessage(std::string_view text) override;
  bool NextFrame(std::string* out) override;
  void OnClose() override;

  void Wake() {
    auto peer = peer_.lock();
    if (!peer) return;
    // A cut session is aborted rather than woken to write.
    if (cut_) {
      peer->Abort();
    } else {
      peer->WakeWriter();
    }
  }

  void PushReply(std::string frame) {
    {
      // The frame is queued under the session lock and the writer is woken after the lock is
      // released.
      std::lock_guard lock(mutex_);
      PushLocked(std::move(frame));
    }
    Wake();
  }

  // Applies one commit's changes to a subscription; true when it must be delivered.
  bool Apply(const SubPtr& sub, const std::vector<const store::Change*>& changes,
             const std::vector<DocPtr>& docs, store::Sequence seq, WindowReads& reads,
             SharedOutcomes& outcomes);
  // Needs the session's mutex; may end the subscription when a re-read of its window fails.
  bool ApplyChanges(const SubPtr& sub, const std::vector<const store::Change*>& changes,
                    const std::vector<DocPtr>& docs, WindowReads& reads);

  // Ends every subscription with `error`; returns them for unindexing. Needs mutex_.
  std::vector<SubPtr> EndAllLocked(const Status& error) {
    std::vector<SubPtr> ended;
    // Each subscription gets a listenError frame before subs_ is cleared; the caller unindexes
    // them after releasing the session lock, keeping the Impl-before-session lock order.
    for (auto& [id, sub] : subs_) {
      sub->ended = true;
      PushLocked("{\"type\":\"listenError\",\"sub\":" + std::to_string(id) +
                 ",\"error\":" + ErrorObject(error) + "}");
      ended.push_back(sub);
    }
    subs_.clear();
    return ended;
  }

  // A client that stops reading while it keeps asking is cut as soon as its unread
  // replies pass either bound, and what they held is freed at once; the next Wake()
  // ends the connection.
  void PushLocked(std::string frame) {
    // After close or cut, frames are dropped.
    if (closed_ || cut_) return;
    reply_bytes_ += frame.size();
    replies_.push_back(std::move(frame));
    if (reply_bytes_ > impl_->options_.max_pending_reply_bytes ||
        replies_.size() > impl_->options_.max_pending_replies) {
      // Atomic because OnMessage and NextFrame test it without the session lock.
      cut_ = true;
      replies_.clear();
      reply_bytes_ = 0;
    }
  }

  // Guards ctx_, subs_, replies_, dirty_, reply_bytes_, closed_ and the fields of each
  // subscription marked as guarded by it.
  std::mutex mutex_;
  AuthContext ctx_;
  std::map<int64_t, SubPtr> subs_;

 private:
  void Handle(int64_t id, const std::string& op, const json::object& frame);
  void HandleAuth(int64_t id, const json::object& frame);
  void HandleGet(int64_t id, const json::object& frame);
  void AnswerGet(int64_t id, const store::ResourcePath& p, bool for_transaction);
  void HandleQuery(int64_t id, const json::object& frame);
  void HandleCommit(int64_t id, const json::object& frame);
  void HandleListen(int64_t id, const json::object& frame);
  void HandleUnlisten(int64_t id, const json::object& frame);
  AuthContext Caller();
  void ExpireIfNeeded();
  std::optional<std::string> BuildSnapshot(Subscription& sub);

  std::shared_ptr<LiveServer::Impl> impl_;
  std::weak_ptr<net::WebSocketPeer> peer_;
  // Lists, not deques: an empty deque still holds a block, and most connections sit
  // idle with nothing queued.
  std::list<std::string> replies_;
  std::size_t reply_bytes_ = 0;
  // Subscriptions waiting for a snapshot, in the order they changed.
  std::list<SubPtr> dirty_;
  bool closed_ = false;
  std::atomic<bool> cut_{false};

  friend class LiveServer::Impl;
};

// ---- Session: requests ----

void Session::OnMessage(std::string_view text) {
  // Input from a cut connection is ignored.
  if (cut_) return;
  // Token expiry is checked before each frame, so an expired caller is signed out before its
  // request runs.
  ExpireIfNeeded();
  json::error_code ec;
  json::parse_options options;
  // A too-deep frame is caught apart from other parse errors so its error can still go to the
  // request's id when one is found in the text.
  options.max_depth = kMaxFrameDepth;
  json::value parsed = json::parse(text, ec, {}, options);
  if (ec == json::error::too_deep) {
    const Status deep = Status::InvalidArgument("frame is nested deeper than " +
                                                std::to_string(kMaxFrameDepth) + " levels");
    if (auto id = TopLevelId(text)) {
      PushReply(ReplyError(*id, deep));
    } else {
      PushReply("{\"type\":\"error\",\"error\":" + ErrorObject(deep) + "}");
    }
    return;
  }
  if (ec || !parsed.is_object()) {
    PushReply("{\"type\":\"error\",\"error\":" +
              ErrorObject(Status::InvalidArgument(ec ? "frame is not valid JSON: " + ec.message()
                                                     : "frame must be a JSON object")) +
              "}");
    return;
  }
  const json::object& frame = parsed.as_object();
  const json::value* id = frame.if_contains("id");
  // The id must be a positive int64; without one the error is sent untagged, having no request to
  // answer.
  if (!id || !id->is_int64() || id->as_int64() <= 0) {
    PushReply("{\"type\":\"error\",\"error\":" +
              ErrorObject(Status::InvalidArgument("frame needs an 'id': a positive integer")) +
              "}");
    return;
  }
  const json::value* op = frame.if_contains("op");
  if (!op || !op->is_string()) {
    PushReply(ReplyError(id->as_int64(), Status::InvalidArgument("frame needs an 'op'")));
    return;
  }
  try {
    // An exception from any handler becomes an internal error for that request only.
    Handle(id->as_int64(), std::string(op->as_string()), frame);
  } catch (const std::exception&) {
    PushReply(ReplyError(id->as_int64(), Status::Internal("internal error")));
  }
}

void Session::Handle(int64_t id, const std::string& op, const json::object& frame) {
  // Any other op gets an error naming it.
  if (op == "auth") return HandleAuth(id, frame);
  if (op == "get") return HandleGet(id, frame);
  if (op == "query") return HandleQuery(id, frame);
  if (op == "commit") return HandleCommit(id, frame);
  if (op == "listen") return HandleListen(id, frame);
  if (op == "unlisten") return HandleUnlisten(id, frame);
  PushReply(ReplyError(id, Status::InvalidArgument("unknown operation '" + op + "'")));
}

AuthContext Session::Caller() {
  std::lock_guard lock(mutex_);
  // A copy taken under the lock, so a handler works with one stable context.
  return ctx_;
}

void Session::ExpireIfNeeded() {
  std::vector<SubPtr> ended;
  {
    std::lock_guard lock(mutex_);
    // expires_at_micros 0 means the token never expires.
    if (!ctx_.authenticated || ctx_.expires_at_micros == 0 ||
        impl_->options_.now_micros() < ctx_.expires_at_micros) {
      return;
    }
    // The context is reset before the frames are queued, so later requests run signed out;
    // unindexing waits until the session lock is released.
    ctx_ = AuthContext{};
    ended = EndAllLocked(Status::Unauthenticated("the access token expired"));
    PushLocked("{\"type\":\"unauthenticated\",\"message\":\"the access token expired\"}");
  }
  for (const auto& sub : ended) impl_->Unindex(sub);
  Wake();
}

void Session::HandleAuth(int64_t id, const json::object& frame) {
  const json::value* token = frame.if_contains("token");
  // A null token signs out: `next` stays a default, unauthenticated context.
  if (!token || !(token->is_string() || token->is_null())) {
    PushReply(ReplyError(id, Status::InvalidArgument("auth needs a 'token': a string or null")));
    return;
  }
  AuthContext next;
  if (token->is_string()) {
    // On a failed verification the reply is an error and the current context stays as it was.
    if (auto s = impl_->verifier_.Verify(token->as_string(), &next); !s.ok()) {
      PushReply(ReplyError(id, Status(store::Code::kUnauthenticated, s.message())));
      return;
    }
    next.authenticated = true;
  }
  std::vector<SubPtr> ended;
  {
    std::lock_guard lock(mutex_);
    // Subscriptions end only when the account or signed-in state changes; a new token for the same
    // uid keeps them.
    if (ctx_.uid != next.uid || ctx_.authenticated != next.authenticated) {
      ended = EndAllLocked(Status::Unauthenticated("the connection changed accounts"));
    }
    ctx_ = next;
    json::object result;
    result["uid"] = next.authenticated ? json::value(next.uid) : json::value(nullptr);
    result["claims"] = next.claims;
    PushLocked(ReplyResult(id, json::serialize(result)));
  }
  for (const auto& sub : ended) impl_->Unindex(sub);
  Wake();
}

void Session::HandleGet(int64_t id, const json::object& frame) {
  const json::value* path = frame.if_contains("path");
  store::ResourcePath p;
  if (!path || !path->is_string()) {
    PushReply(ReplyError(id, Status::InvalidArgument("get needs a 'path'")));
    return;
  }
  if (auto s = store::ResourcePath::ParseDocument(path->as_string(), &p); !s.ok()) {
    PushReply(ReplyError(id, s));
    return;
  }
  const json::value* tx = frame.if_contains("transaction");
  // Only a true boolean makes the read transactional; any other value reads plainly.
  if (tx && tx->is_bool() && tx->as_bool()) {
    // Waits while another transaction reads this document, until its commit settles.
    impl_->contended_.Acquire(p.str(), this, [self = shared_from_this(), id, p] {
      self->AnswerGet(id, p, /*for_transaction=*/true);
    });
    // Wakes the ticker so an overdue turn on this path gets passed on.
    impl_->TurnTaken();
    return;
  }
  AnswerGet(id, p, /*for_transaction=*/false);
}

void Session::AnswerGet(int64_t id, const store::ResourcePath& p, bool for_transaction) {
  std::optional<store::Document> doc;
  if (auto s =
          for_transaction ? impl_->store_.GetForTransaction(p, &doc) : impl_->store_.Get(p, &doc);
      !s.ok()) {
    PushReply(ReplyError(id, s));
    return;
  }
  if (Decision d = impl_->policy_.CanGet(Caller(), p, doc ? &*doc : nullptr); !d.allowed) {
    PushReply(ReplyError(id, Status::PermissionDenied(d.message)));
    return;
  }
  PushReply(ReplyResult(id, std::string("{\"doc\":") + (doc ? DocumentJson(*doc) : "null") + "}"));
}

void Session::HandleQuery(int64_t id, const json::object& frame) {
  const json::value* q = frame.if_contains("query");
  store::Query query;
  if (!q) {
    PushReply(ReplyError(id, Status::InvalidArgument("query needs a 'query' object")));
    return;
  }
  if (auto s = ParseQuery(*q, &query); !s.ok()) {
    PushReply(ReplyError(id, s));
    return;
  }
  // CanList decides on the query; ListFilter then limits which rows come back.
  if (Decision d = impl_->policy_.CanList(Caller(), query); !d.allowed) {
    PushReply(ReplyError(id, Status::PermissionDenied(d.message)));
    return;
  }
  std::vector<store::Document> docs;
  if (auto s =
          RunVisibleQuery(impl_->store_, query, impl_->policy_.ListFilter(Caller(), query), &docs);
      !s.ok()) {
    PushReply(ReplyError(id, s));
    return;
  }
  std::string out = "{\"docs\":[";
  for (std::size_t i = 0; i < docs.size(); ++i) {
    if (i) out.push_back(',');
    out += DocumentJson(docs[i]);
  }
  out += "]}";
  PushReply(ReplyResult(id, out));
}

void Session::HandleCommit(int64_t id, const json::object& frame) {
  const json::value* writes = frame.if_contains("writes");
  if (!writes || !writes->is_array()) {
    PushReply(ReplyError(id, Status::InvalidArgument("commit needs 'writes' (an array)")));
    return;
  }
  store::WriteBatch batch;
  // Each write is parsed with its index; the first bad write fails the whole commit.
  for (std::size_t i = 0; i < writes->as_array().size(); ++i) {
    store::Write w;
    if (auto s = ParseWrite(writes->as_array()[i], i, &w); !s.ok()) {
      PushReply(ReplyError(id, s));
      return;
    }
    batch.writes.push_back(std::move(w));
  }
  if (const json::value* tx = frame.if_contains("transaction")) {
    // Any non-boolean value sets the flag false.
    batch.transaction = tx->is_bool() && tx->as_bool();
  }
  if (auto s = store::ValidateBatch(batch); !s.ok()) {
    PushReply(ReplyError(id, s));
    return;
  }
  // The session shared_ptr travels with the commit so its reply can arrive after the call returns.
  impl_->CheckAndCommit(shared_from_this(), id, std::move(batch));
}

void Session::HandleListen(int64_t id, const json::object& frame) {
  // A target that is not an object counts as missing.
  const json::object* target = frame.contains("target") ? frame.at("target").if_object() : nullptr;
  auto sub = std::make_shared<Subscription>();
  sub->id = id;
  sub->session = weak_from_this();
  // When a target has both, "doc" wins.
  if (target && target->contains("doc") && target->at("doc").is_string()) {
    sub->is_doc = true;
    if (auto s = store::ResourcePath::ParseDocument(target->at("doc").as_string(), &sub->doc_path);
        !s.ok()) {
      PushReply(ReplyError(id, s));
      return;
    }
  } else if (target && target->contains("query")) {
    if (auto s = ParseQuery(target->at("query"), &sub->query); !s.ok()) {
      PushReply(ReplyError(id, s));
      return;
    }
  } else {
    PushReply(ReplyError(
        id,
        Status::InvalidArgument("listen needs a 'target': {\"doc\": path} or {\"query\": {...}}")));
    return;
  }
  const AuthContext caller = Caller();
  if (!sub->is_doc) {
    if (Decision d = impl_->policy_.CanList(caller, sub->query); !d.allowed) {
      PushReply(ReplyError(id, Status::PermissionDenied(d.message)));
      return;
    }
    // query_key and the row filter are only set for queries.
    sub->keep = impl_->policy_.ListFilter(caller, sub->query);
    sub->query_key = QueryKey(sub->query);
  }
  {
    // Impl mutex first, then the session's, the order used everywhere.
    std::lock_guard index_lock(impl_->mutex_);
    Status refusal;
    {
      std::lock_guard lock(mutex_);
      if (subs_.count(id)) {
        refusal = Status::InvalidArgument("a subscription with this id is open");
      } else if (subs_.size() >= impl_->options_.max_subscriptions_per_connection) {
        refusal = Status::ResourceExhausted(
            "a connection holds at most " +
            std::to_string(impl_->options_.max_subscriptions_per_connection) +
            " subscriptions; end some first");
      }
    }
    // Replied only after the inner scope released the session mutex, since PushReply takes it
    // again.
    if (!refusal.ok()) {
      PushReply(ReplyError(id, refusal));
      return;
    }
    // Read and register under the index lock: no commit is applied in between, and
    // commits already in the result are recognised by their sequence.
    store::ReadResult read;
    Status s;
    if (sub->is_doc) {
      std::optional<store::Document> doc;
      // The read also yields as_of, the sequence the document is read at.
      s = impl_->store_.Get(sub->doc_path, &doc, &read);
      if (s.ok()) {
        if (Decision d = impl_->policy_.CanGet(caller, sub->doc_path, doc ? &*doc : nullptr);
            !d.allowed) {
          s = Status::PermissionDenied(d.message);
        } else if (doc) {
          sub->doc = MakeLiveDoc(std::move(*doc));
        }
      }
    } else {
      std::vector<store::Document> docs;
      s = RunVisibleQuery(impl_->store_, sub->query, sub->keep, &docs, &read);
      SetWindow(*sub, LiveDocs(std::move(docs)));
    }
    if (!s.ok()) {
      PushReply(ReplyError(id, s));
      return;
    }
    // Commits at or below this sequence are already in what was read, so Apply skips them.
    sub->seq = read.as_of;
    impl_->Index(sub);
    // The session lock is taken while the Impl lock is still held, in the usual order.
    std::lock_guard lock(mutex_);
    subs_[id] = sub;
    PushLocked(ReplyResult(id, "{}"));
    // Queued at once so the first snapshot follows the "{}" reply.
    sub->dirty = true;
    dirty_.push_back(sub);
  }
  Wake();
}

void Session::HandleUnlisten(int64_t id, const json::object& frame) {
  const json::value* which = frame.if_contains("sub");
  if (!which || !which->is_int64()) {
    PushReply(ReplyError(id, Status::InvalidArgument("unlisten needs 'sub': the subscription id")));
    return;
  }
  SubPtr sub;
  {
    std::lock_guard lock(mutex_);
    // An unknown id still gets an ok reply.
    if (auto it = subs_.find(which->as_int64()); it != subs_.end()) {
      sub = it->second;
      sub->ended = true;
      subs_.erase(it);
    }
    PushLocked(ReplyResult(id, "{}"));
  }
  // Unindexed after the session lock is released.
  if (sub) impl_->Unindex(sub);
  Wake();
}

// ---- Session: deliveries ----

bool Session::Apply(const SubPtr& sub, const std::vector<const store::Change*>& changes,
                    const std::vector<DocPtr>& docs, store::Sequence seq, WindowReads& reads,
                    SharedOutcomes& outcomes) {
  // With seq 42 from the listen read, a commit of sequence 42 is already in the result and is
  // skipped.
  if (sub->ended || seq <= sub->seq) return false;
  sub->seq = seq;
  if (sub->is_doc) {
    // A document subscription is reached only through by_doc_, so every change here is to its
    // path; the last one is the document's state after the commit.
    sub->doc = changes.back()->after ? docs.back() : nullptr;
    return true;
  }
  // The key describes the state before this commit, so it must be taken before any change is
  // applied.
  std::string key = SharedOutcomes::KeyOf(*sub);
  if (const auto* known = outcomes.Find(key)) {
    sub->result = known->result;
    sub->boundary = known->boundary;
    // A shared outcome may include a re-read at a later as_of than this commit.
    sub->seq = std::max(sub->seq, known->seq);
    return known->changed;
  }
  const bool changed = ApplyChanges(sub, changes, docs, reads);
  // An ended subscription's outcome is an error, so it is not shared.
  if (!sub->ended) outcomes.Keep(std::move(key), *sub, changed);
  return changed;
}

bool Session::ApplyChanges(const SubPtr& sub, const std::vector<const store::Change*>& changes,
                           const std::vector<DocPtr>& docs, WindowReads& reads) {
  const store::Query& q = sub->query;
  // Query order, as CompareForQuery ranks two documents.
  auto before = [&](const DocPtr& a, const DocPtr& b) {
    return store::CompareForQuery(q, a->doc, b->doc) < 0;
  };
  bool changed = false;
  for (std::size_t i = 0; i < changes.size(); ++i) {
    const store::Change& c = *changes[i];
    const std::string& path = c.path.str();
    // Any old entry for the path is removed first, so an update is a removal plus an insertion at
    // its new place.
    auto it = std::find_if(sub->result.begin(), sub->result.end(),
                           [&](const DocPtr& d) { return d->doc.path.str() == path; });
    if (it != sub->result.end()) {
      sub->result.erase(it);
      changed = true;
    }
    // The document is not re-added when deleted, not matching, before the cursor, or hidden from
    // this caller.
    if (!c.after || !store::QueryMatches(q, *c.after) || !store::AfterCursor(q, *c.after) ||
        (sub->keep && !sub->keep(*c.after))) {
      continue;
    }
    const DocPtr& doc = docs[i];
    // Past the boundary, documents the result never held may come first.
    if (sub->boundary && before(sub->boundary, doc)) continue;
    // lower_bound keeps the result in query order.
    sub->result.insert(std::lower_bound(sub->result.begin(), sub->result.end(), doc, before), doc);
    changed = true;
  }
  if (!q.limit) return changed;
  const auto limit = static_cast<std::size_t>(*q.limit);
  // With limit 3 and 4 documents after the changes, the 4th is dropped and the 3rd becomes the
  // boundary.
  if (sub->result.size() > limit) {
    sub->result.resize(limit);
    sub->boundary = sub->result.back();
  } else if (sub->boundary && sub->result.size() < limit) {
    // The window came up short while documents beyond it may exist.
    const WindowReads::Window& fresh = reads.Read(*sub);
    if (!fresh.status.ok()) {
      // A result known to be incomplete is never shown as the query's answer.
      sub->ended = true;
      // The session lock is held by OnCommit here; OnCommit unindexes the subscription after
      // seeing it ended.
      subs_.erase(sub->id);
      PushLocked("{\"type\":\"listenError\",\"sub\":" + std::to_string(sub->id) +
                 ",\"error\":" + ErrorObject(fresh.status) + "}");
      // True so OnCommit notices the subscription ended.
      return true;
    }
    SetWindow(*sub, fresh.docs);
    // The window may be read at a later sequence than this commit.
    sub->seq = std::max(sub->seq, fresh.as_of);
    changed = true;
  }
  return changed;
}

std::optional<std::string> Session::BuildSnapshot(Subscription& sub) {
  const std::string head = "{\"type\":\"snapshot\",\"sub\":" + std::to_string(sub.id) +
                           ",\"sequence\":" + std::to_string(sub.seq);
  if (sub.is_doc) {
    const int64_t version = sub.doc ? sub.doc->doc.version : 0;
    // The same version as last sent gives no frame; the first call always sends one.
    if (sub.delivered_once && sub.delivered.count("") && sub.delivered[""] == version) {
      return std::nullopt;
    }
    sub.delivered_once = true;
    sub.delivered[""] = version;
    return head + ",\"doc\":" + (sub.doc ? sub.doc->json : "null") + "}";
  }
  // The full result and the list of changes against the last delivery are built side by side.
  std::string docs = ",\"docs\":[", changes = ",\"changes\":[";
  std::map<std::string, int64_t> now;
  bool any_change = false;
  auto add_change = [&](const char* kind, const std::string& path) {
    if (any_change) changes.push_back(',');
    any_change = true;
    changes += std::string("{\"kind\":\"") + kind +
               "\",\"path\":" + json::serialize(json::string(path)) + "}";
  };
  for (std::size_t i = 0; i < sub.result.size(); ++i) {
    const auto& d = sub.result[i];
    const std::string& path = d->doc.path.str();
    if (i) docs.push_back(',');
    docs += d->json;
    now[path] = d->doc.version;
    auto it = sub.delivered.find(path);
    if (it == sub.delivered.end()) {
      // A path not sent before is "added"; a path sent with another version is "modified".
      add_change("added", path);
    } else if (it->second != d->doc.version) {
      add_change("modified", path);
    }
  }
  for (const auto& [path, version] : sub.delivered) {
    // Paths sent before and absent now are "removed".
    if (!now.count(path)) add_change("removed", path);
  }
  // After the first delivery, a result with no added, modified or removed path sends nothing.
  if (sub.delivered_once && !any_change) return std::nullopt;
  sub.delivered_once = true;
  sub.delivered = std::move(now);
  return head + docs + "]" + changes + "]}";
}

bool Session::NextFrame(std::string* out) {
  if (cut_) return false;
  ExpireIfNeeded();
  std::vector<SubPtr> denied;
  bool found = false;
  {
    std::lock_guard lock(mutex_);
    // Queued replies always go before any snapshot.
    if (!replies_.empty()) {
      *out = std::move(replies_.front());
      reply_bytes_ -= out->size();
      replies_.pop_front();
      return true;
    }
    // Keeps taking dirty subscriptions until one yields a frame; unchanged ones are dropped from
    // the queue without sending.
    while (!found && !dirty_.empty()) {
      SubPtr sub = std::move(dirty_.front());
      dirty_.pop_front();
      sub->dirty = false;
      if (sub->ended) continue;
      // Access is decided again on every delivery with the current context, for a document on its
      // current content.
      Decision d = sub->is_doc ? impl_->policy_.CanGet(ctx_, sub->doc_path,
                                                       sub->doc ? &sub->doc->doc : nullptr)
                               : impl_->policy_.CanList(ctx_, sub->query);
      // A denied subscription ends with an error frame and is removed here; unindexing waits until
      // the session lock is released.
      if (!d.allowed) {
        sub->ended = true;
        subs_.erase(sub->id);
        denied.push_back(sub);
        *out = "{\"type\":\"listenError\",\"sub\":" + std::to_string(sub->id) +
               ",\"error\":" + ErrorObject(Status::PermissionDenied(d.message)) + "}";
        found = true;
        break;
      }
      if (auto frame = BuildSnapshot(*sub)) {
        *out = std::move(*frame);
        found = true;
      }
    }
  }
  for (const auto& sub : denied) impl_->Unindex(sub);
  // False means nothing to write now.
  return found;
}

void Session::OnClose() {
  std::vector<SubPtr> subs;
  {
    std::lock_guard lock(mutex_);
    // Later PushLocked calls drop their frames.
    closed_ = true;
    for (auto& [id, sub] : subs_) {
      sub->ended = true;
      subs.push_back(sub);
    }
    subs_.clear();
    replies_.clear();
    dirty_.clear();
  }
  for (const auto& sub : subs) impl_->Unindex(sub);
  // This session's turns pass on and its waiting transactional reads are dropped.
  impl_->contended_.Forget(this);
  std::lock_guard lock(impl_->mutex_);
  // The session leaves sessions_ last, after its subscriptions are unindexed.
  impl_->sessions_.erase(this);
}

// ---- Impl ----

void LiveServer::Impl::Index(const SubPtr& sub) {
  // Runs with Impl::mutex_ held, as HandleListen calls it.
  if (sub->is_doc) {
    sub->index = Subscription::Index::kDoc;
    sub->index_key = sub->doc_path.str();
    by_doc_[sub->index_key].push_back(sub);
  } else {
    sub->index = Subscription::Index::kCollection;
    sub->index_key = sub->query.collection.str();
    for (const auto& f : sub->query.filters) {
      // Only equality on a single-segment field with a key selects the equality index, and the
      // first such filter wins; e.g. status == "open" on games is filed under games, status and
      // the key of "open".
      if (f.op != store::FilterOp::kEqual || f.field.segments().size() != 1) continue;
      if (auto key = EqualityKey(f.value)) {
        sub->index = Subscription::Index::kEquality;
        // Any other query is filed under its collection path.
        sub->index_key = EqIndexKey(sub->query.collection.str(), f.field.segments()[0], *key);
        break;
      }
    }
    (sub->index == Subscription::Index::kEquality ? by_equality_ : by_collection_)[sub->index_key]
        .push_back(sub);
  }
  ++subscription_count_;
}

void LiveServer::Impl::Unindex(const SubPtr& sub) {
  std::lock_guard lock(mutex_);
  UnindexLocked(sub);
}

void LiveServer::Impl::UnindexLocked(const SubPtr& sub) {
  // The map is the one Index recorded in sub->index.
  auto& map = sub->index == Subscription::Index::kDoc          ? by_doc_
              : sub->index == Subscription::Index::kCollection ? by_collection_
                                                               : by_equality_;
  auto it = map.find(sub->index_key);
  if (it == map.end()) return;
  auto& list = it->second;
  auto pos = std::find(list.begin(), list.end(), sub);
  // A subscription not found is left alone, so unindexing one twice lowers the count only once.
  if (pos == list.end()) return;
  list.erase(pos);
  --subscription_count_;
  // An emptied list is erased so the maps do not keep keys with no subscriptions.
  if (list.empty()) map.erase(it);
}

void LiveServer::Impl::OnCommit(const store::CommitEvent& event) {
  // Held for the whole delivery, so no listen registers between a read and its indexing.
  std::lock_guard lock(mutex_);
  // Only subscriptions on a changed document, on its collection, or on an equality
  // value the document held before or after the commit are looked at.
  std::map<SubPtr, std::vector<std::size_t>> affected;
  for (std::size_t i = 0; i < event.changes.size(); ++i) {
    const store::Change& c = event.changes[i];
    auto add = [&](std::unordered_map<std::string, std::vector<SubPtr>>& map,
                   const std::string& key) {
      if (auto it = map.find(key); it != map.end()) {
        for (const auto& sub : it->second) {
          auto& list = affected[sub];
          // A change reached through several indexes is listed once for a subscription; indexes
          // only grow, so checking the last entry is enough.
          if (list.empty() || list.back() != i) list.push_back(i);
        }
      }
    };
    add(by_doc_, c.path.str());
    const std::string parent = c.path.Parent().str();
    add(by_collection_, parent);
    // Without equality subscriptions the field scan is skipped.
    if (by_equality_.empty()) continue;
    // Both states are looked up: when status goes from "open" to "closed", the before document
    // reaches subscriptions on "open" so they can drop it.
    for (const auto* doc : {c.before ? &*c.before : nullptr, c.after ? &*c.after : nullptr}) {
      if (!doc) continue;
      // Only top-level fields are looked at, matching the single-segment rule in Index.
      for (const auto& [field, value] : doc->fields) {
        if (auto key = EqualityKey(value)) add(by_equality_, EqIndexKey(parent, field, *key));
      }
    }
  }
  if (affected.empty()) return;
  // Only changes some subscription follows are serialized: a game's reveal also
  // updates answers that nobody here listens to.
  std::vector<DocPtr> docs(event.changes.size());
  for (const auto& [sub, indexes] : affected) {
    for (std::size_t i : indexes) {
      // Serialized once per change, and only when some subscription follows it and a document
      // remains after it.
      if (!docs[i] && event.changes[i].after) docs[i] = MakeLiveDoc(*event.changes[i].after);
    }
  }
  std::vector<std::shared_ptr<Session>> to_wake;
  std::vector<SubPtr> ended;
  WindowReads reads(store_);
  SharedOutcomes outcomes;
  for (const auto& [sub, indexes] : affected) {
    auto session = sub->session.lock();
    if (!session) continue;
    std::vector<const store::Change*> changes;
    std::vector<DocPtr> sub_docs;
    for (std::size_t i : indexes) {
      changes.push_back(&event.changes[i]);
      sub_docs.push_back(docs[i]);
    }
    // Each session's lock is taken inside the Impl lock.
    std::lock_guard session_lock(session->mutex_);
    if (!session->Apply(sub, changes, sub_docs, event.sequence, reads, outcomes)) continue;
    // Ended subscriptions are unindexed after the loop, with the Impl lock still held.
    if (sub->ended) {
      ended.push_back(sub);
      to_wake.push_back(session);
    } else if (!sub->dirty) {
      sub->dirty = true;
      session->dirty_.push_back(sub);
      to_wake.push_back(session);
    }
  }
  for (const auto& sub : ended) UnindexLocked(sub);
  for (const auto& s : to_wake) s->Wake();
}

std::vector<std::shared_ptr<Session>> LiveServer::Impl::OpenSessions() {
  std::vector<std::shared_ptr<Session>> sessions;
  // Copies live sessions under the Impl lock so callers can then lock each session without it.
  std::lock_guard lock(mutex_);
  for (auto& [ptr, weak] : sessions_) {
    if (auto s = weak.lock()) sessions.push_back(s);
  }
  return sessions;
}

void LiveServer::Impl::Revoke(const std::function<bool(const AuthContext&)>& match) {
  for (const auto& s : OpenSessions()) {
    std::vector<SubPtr> ended;
    {
      std::lock_guard lock(s->mutex_);
      // Sessions that are signed out or do not match are left alone.
      if (!s->ctx_.authenticated || !match(s->ctx_)) continue;
      s->ctx_ = AuthContext{};
      ended = s->EndAllLocked(Status::Unauthenticated("the session was ended; sign in again"));
      s->PushLocked(
          "{\"type\":\"unauthenticated\",\"message\":\"the session was ended; sign in again\"}");
    }
    for (const auto& sub : ended) Unindex(sub);
    s->Wake();
  }
}

void LiveServer::Impl::Recheck(const std::function<bool(const AuthContext&)>& callers) {
  for (const auto& s : OpenSessions()) {
    {
      std::lock_guard lock(s->mutex_);
      if (!s->ctx_.authenticated || !callers(s->ctx_)) continue;
      // The next deliveries decide each one again, as after a commit.
      for (auto& [id, sub] : s->subs_) {
        // Queued again so NextFrame reruns the policy for each one; subscriptions already queued
        // or ended are skipped.
        if (sub->dirty || sub->ended) continue;
        sub->dirty = true;
        s->dirty_.push_back(sub);
      }
    }
    s->Wake();
  }
}

void LiveServer::Impl::CheckAndCommit(std::shared_ptr<Session> session, int64_t id,
                                      store::WriteBatch batch) {
  // The caller is captured when the commit is requested; the store runs this check on each write
  // with the document before and after it.
  batch.check = [caller = session->Caller(), &policy = policy_](
                    const store::Write& w, const std::optional<store::Document>& before,
                    const std::optional<store::Document>& after) -> Status {
    Decision d;
    const store::Document* b = before ? &*before : nullptr;
    // A verify write needs only read access to the existing document.
    if (w.kind == store::Write::Kind::kVerify) {
      d = policy.CanGet(caller, w.path, b);
    } else {
      // Delete stays delete; any other write is an update when a document existed, else a create.
      const WriteKind kind = w.kind == store::Write::Kind::kDelete ? WriteKind::kDelete
                             : before                              ? WriteKind::kUpdate
                                                                   : WriteKind::kCreate;
      d = policy.CanWrite(caller, w.path, b, after ? &*after : nullptr, kind);
    }
    return d.allowed ? Status::Ok() : Status::PermissionDenied(d.message);
  };
  if (batch.transaction) {
    // Once settled, the next transaction may read what this one wrote.
    batch.settled = [this, holder = session.get()](bool) { contended_.Release(holder); };
  }
  // The reply carries the commit's sequence and time in microseconds.
  store_.CommitAsync(std::move(batch), [session, id](Status s, store::CommitResult r) {
    if (!s.ok()) {
      session->PushReply(ReplyError(id, s));
      return;
    }
    session->PushReply(
        ReplyResult(id, "{\"sequence\":" + std::to_string(r.sequence) +
                            ",\"commitTime\":" + std::to_string(r.commit_time.micros) + "}"));
  });
}

// ---- LiveServer ----

LiveServer::LiveServer(store::Store& store, AccessPolicy& policy, TokenVerifier& verifier,
                       LiveOptions options)
    : impl_(std::make_shared<Impl>(store, policy, verifier, std::move(options))) {
  // Attach needs the Impl already owned by a shared_ptr, so it runs after make_shared.
  impl_->Attach();
}

// Stops the commit listener and joins the ticker thread.
LiveServer::~LiveServer() { impl_->Detach(); }

net::WebSocketAcceptor LiveServer::Acceptor() {
  // Weak, so the acceptor does not keep Impl alive; once it is gone, a new connection gets no
  // handler.
  std::weak_ptr<Impl> weak = impl_;
  return
      [weak](const net::HttpRequest&,
             std::shared_ptr<net::WebSocketPeer> peer) -> std::shared_ptr<net::WebSocketHandler> {
        auto impl = weak.lock();
        if (!impl) return nullptr;
        auto session = std::make_shared<Session>(impl, peer);
        std::lock_guard lock(impl->mutex_);
        // Registered so Revoke, Recheck and Stats can reach the session.
        impl->sessions_[session.get()] = session;
        return session;
      };
}

void LiveServer::RevokeSession(const std::string& session_id) {
  impl_->Revoke([&](const AuthContext& c) { return c.session_id == session_id; });
}

void LiveServer::RevokeUser(const std::string& uid) {
  impl_->Revoke([&](const AuthContext& c) { return c.uid == uid; });
}

void LiveServer::Recheck(const std::function<bool(const AuthContext&)>& callers) {
  impl_->Recheck(callers);
}

LiveStats LiveServer::Stats() const {
  std::lock_guard lock(impl_->mutex_);
  // Both counts are read under the Impl lock.
  return {impl_->sessions_.size(), impl_->subscription_count_};
}

}  // namespace tessiv::live
