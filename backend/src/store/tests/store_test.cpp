// The store's behaviour, run against every engine.
#include "store/store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "store/query.h"
#include "store/tests/test_paths.h"

namespace tessiv::store {
namespace {

// The segments are taken already split, so a segment may hold dots or emoji with no quoting.
FieldPath F(std::vector<std::string> segments) { return FieldPath(std::move(segments)); }

// Copies the operand into a shared const Value. Kinds used without an operand, such as server
// timestamp and field delete, get nullptr.
Value Server(ServerValue::Kind kind, std::optional<Value> operand = {}) {
  ServerValue sv{kind, operand ? std::make_shared<const Value>(*operand) : nullptr};
  return Value(sv);
}

// The "memory" parameter uses an in-memory store and leaves dir_ empty. "sqlite" gets a fresh
// folder under the temp directory, named from the process id and test name.
class StoreTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (GetParam() == "memory") {
      store_ = NewMemoryStore();
      return;
    }
    // The process id keeps separate test runs apart, and the test name keeps tests within one run
    // apart.
    dir_ = std::filesystem::temp_directory_path() /
           ("tessiv-store-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears anything left by an earlier run with the same process id and test name.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    Reopen();
  }
  void TearDown() override {
    // The store is closed before its folder is removed.
    store_.reset();
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  // Only valid for the sqlite parameter. It closes the current store first so the same file is not
  // opened twice.
  void Reopen() {
    store_.reset();
    ASSERT_TRUE(OpenSqliteStore({(dir_ / "store.db").string(), 2, 0}, &store_).ok());
  }

  // Sends the writes as one batch with the transaction flag left at its default. result may be
  // null.
  Status Commit(std::vector<Write> writes, CommitResult* result = nullptr) {
    WriteBatch batch;
    batch.writes = std::move(writes);
    return store_->Commit(std::move(batch), result);
  }
  // Returns nullopt for a missing document, and also after recording a failure if the read errors.
  std::optional<Document> Get(const std::string& path) {
    std::optional<Document> doc;
    EXPECT_TRUE(store_->Get(P(path), &doc).ok());
    return doc;
  }
  // Keeps the order RunQuery returns, so comparisons check order as well as membership.
  std::vector<std::string> Ids(const Query& q) {
    std::vector<Document> docs;
    Status s = store_->RunQuery(q, &docs);
    EXPECT_TRUE(s.ok()) << s.ToString();
    std::vector<std::string> ids;
    for (const auto& d : docs) ids.push_back(d.path.id());
    return ids;
  }

  std::unique_ptr<Store> store_;
  std::filesystem::path dir_;
};

TEST_P(StoreTest, WriteKinds) {
  CommitResult first;
  ASSERT_TRUE(Commit({Write::Create(P("orgs/o1"), {{"name", "Acme"}, {"n", 1}})}, &first).ok());
  // A second Create on an existing path fails, and the document keeps "Acme".
  EXPECT_EQ(Commit({Write::Create(P("orgs/o1"), {{"name", "Other"}})}).code(),
            Code::kAlreadyExists);

  auto doc = Get("orgs/o1");
  ASSERT_TRUE(doc);
  // A new document's version is the sequence of the commit that created it.
  EXPECT_EQ(doc->version, first.sequence);
  EXPECT_EQ(doc->create_time, first.commit_time);
  EXPECT_EQ(doc->fields.at("name").as_string(), "Acme");

  // Merge keeps other fields and merges maps key by key; a plain set replaces.
  ASSERT_TRUE(Commit({Write::Set(P("orgs/o1"), {{"meta", Map{{"a", 1}}}})}).ok());
  // The plain Set just before left only meta {a:1}. This merge adds b, so meta holds a and b while
  // name and n stay gone and one field remains.
  ASSERT_TRUE(Commit({Write::Set(P("orgs/o1"), {{"meta", Map{{"b", 2}}}}, true)}).ok());
  doc = Get("orgs/o1");
  EXPECT_EQ(doc->fields.size(), 1u);
  EXPECT_EQ(doc->fields.at("meta").as_map().size(), 2u);
  EXPECT_EQ(doc->create_time, first.commit_time);
  // Sets change update_time but never create_time.
  EXPECT_GT(doc->update_time, first.commit_time);

  // Update by field path, including keys that hold dots and emoji.
  ASSERT_TRUE(Commit({Write::Update(P("orgs/o1"), {{F({"reactions", "😀"}), Array{"u1"}},
                                                   {F({"a.b"}), 1},
                                                   {F({"meta", "a"}), 5}})})
                  .ok());
  // F({"a.b"}) made a top-level key "a.b". F({"meta","a"}) changed only a inside meta, and b
  // survives.
  doc = Get("orgs/o1");
  EXPECT_EQ(doc->fields.at("reactions").as_map().at("😀").as_array().size(), 1u);
  EXPECT_EQ(doc->fields.at("a.b").as_int(), 1);
  EXPECT_EQ(doc->fields.at("meta").as_map().at("a").as_int(), 5);
  EXPECT_EQ(doc->fields.at("meta").as_map().at("b").as_int(), 2);

  // Unlike Set, Update never creates a missing document.
  EXPECT_EQ(Commit({Write::Update(P("orgs/missing"), {{F({"x"}), 1}})}).code(), Code::kNotFound);
  EXPECT_FALSE(Get("orgs/missing"));

  ASSERT_TRUE(Commit({Write::Delete(P("orgs/o1"))}).ok());
  EXPECT_FALSE(Get("orgs/o1"));
  // Deleting a document that is already gone still succeeds.
  EXPECT_TRUE(Commit({Write::Delete(P("orgs/o1"))}).ok());
}

TEST_P(StoreTest, ServerValues) {
  ASSERT_TRUE(Commit({Write::Create(P("c/d"), {{"count", 1},
                                               {"ratio", 0.5},
                                               {"max", int64_t{INT64_MAX}},
                                               {"tags", Array{"a", "b"}},
                                               {"gone", true}})})
                  .ok());
  CommitResult r;
  // r gives the commit time that the server timestamp must equal.
  ASSERT_TRUE(
      Commit({Write::Update(
                 P("c/d"),
                 {{F({"count"}), Server(ServerValue::Kind::kIncrement, Value(2))},
                  {F({"ratio"}), Server(ServerValue::Kind::kIncrement, Value(1))},
                  {F({"fresh"}), Server(ServerValue::Kind::kIncrement, Value(1.5))},
                  {F({"max"}), Server(ServerValue::Kind::kIncrement, Value(1))},
                  {F({"tags"}), Server(ServerValue::Kind::kArrayUnion, Value(Array{"b", "c"}))},
                  {F({"other"}), Server(ServerValue::Kind::kArrayRemove, Value(Array{"x"}))},
                  {F({"at"}), Server(ServerValue::Kind::kServerTimestamp)},
                  {F({"gone"}), Server(ServerValue::Kind::kDeleteField)}})},
             &r)
          .ok());
  auto doc = Get("c/d");
  const Map& f = doc->fields;
  // An int incremented by an int stays an int: 1 + 2 = 3.
  EXPECT_EQ(f.at("count").type(), Value::Type::kInt);
  EXPECT_EQ(f.at("count").as_int(), 3);
  // The double 0.5 plus the int 1 gives the double 1.5. Incrementing the missing field fresh
  // starts from zero, giving 1.5.
  EXPECT_DOUBLE_EQ(f.at("ratio").as_double(), 1.5);
  EXPECT_DOUBLE_EQ(f.at("fresh").as_double(), 1.5);
  EXPECT_EQ(f.at("max").as_int(), INT64_MAX);  // Saturates, never wraps.
  // Union appends only elements not already present, in operand order: [a,b] with [b,c] gives
  // [a,b,c]. Removing from the missing field other leaves an empty array.
  EXPECT_EQ(f.at("tags").as_array(), (Array{"a", "b", "c"}));
  EXPECT_TRUE(f.at("other").as_array().empty());
  EXPECT_EQ(f.at("at").as_timestamp(), r.commit_time);
  EXPECT_FALSE(f.count("gone"));

  ASSERT_TRUE(Commit({Write::Update(P("c/d"), {{F({"tags"}), Server(ServerValue::Kind::kArrayRemove,
                                                                    Value(Array{"a", "c"}))}})})
                  .ok());
  // Removing [a,c] from [a,b,c] leaves [b].
  EXPECT_EQ(Get("c/d")->fields.at("tags").as_array(), (Array{"b"}));

  // Field deletion needs an update or a merge.
  EXPECT_EQ(Commit({Write::Set(P("c/e"), {{"x", Server(ServerValue::Kind::kDeleteField)}})}).code(),
            Code::kInvalidArgument);
  // The same field delete is accepted when the Set merges.
  ASSERT_TRUE(
      Commit({Write::Set(P("c/d"), {{"count", Server(ServerValue::Kind::kDeleteField)}}, true)})
          .ok());
  EXPECT_FALSE(Get("c/d")->fields.count("count"));
}

TEST_P(StoreTest, BatchesApplyAllOrNothing) {
  ASSERT_TRUE(Commit({Write::Create(P("c/exists"), {{"v", 1}})}).ok());
  const Sequence before = store_->LastSequence();
  // The valid first write is rolled back along with the failing Create, so c/a stays absent and
  // the sequence is unchanged.
  Status s = Commit({Write::Set(P("c/a"), {{"v", 1}}), Write::Create(P("c/exists"), {{"v", 2}})});
  EXPECT_EQ(s.code(), Code::kAlreadyExists);
  EXPECT_FALSE(Get("c/a"));
  EXPECT_EQ(Get("c/exists")->fields.at("v").as_int(), 1);
  EXPECT_EQ(store_->LastSequence(), before);

  // Oversized documents are refused whole, naming the limit.
  Status big = Commit({Write::Set(P("c/b"), {{"v", 1}}),
                       Write::Set(P("c/big"), {{"blob", std::string(1100 * 1024, 'x')}})});
  // The 1100 KiB string is over 1 MiB (1024 KiB), so c/b in the same batch is not written either.
  EXPECT_EQ(big.code(), Code::kInvalidArgument);
  EXPECT_NE(big.message().find("1 MiB"), std::string::npos);
  EXPECT_FALSE(Get("c/b"));

  // Later writes of one batch see the earlier ones.
  ASSERT_TRUE(Commit({Write::Create(P("c/x"), {{"n", 1}}),
                      Write::Update(P("c/x"),
                                    {{F({"n"}), Server(ServerValue::Kind::kIncrement, Value(1))}})})
                  .ok());
  // The Create sets n to 1 and the Update in the same batch raises it to 2.
  EXPECT_EQ(Get("c/x")->fields.at("n").as_int(), 2);
}

TEST_P(StoreTest, PreconditionsAndTransactionConflicts) {
  ASSERT_TRUE(Commit({Write::Create(P("c/d"), {{"n", 1}})}).ok());
  // v is the version from the Create, and the Set below makes it stale.
  const Sequence v = Get("c/d")->version;
  ASSERT_TRUE(Commit({Write::Set(P("c/d"), {{"n", 2}})}).ok());

  WriteBatch stale;
  stale.writes.push_back(Write::Set(P("c/d"), {{"n", 3}}));
  stale.writes.back().precondition = Precondition::AtVersion(v);
  // The same stale batch fails with kFailedPrecondition, and with kAborted once the transaction
  // flag is set.
  EXPECT_EQ(store_->Commit(stale).code(), Code::kFailedPrecondition);
  stale.transaction = true;
  EXPECT_EQ(store_->Commit(stale).code(), Code::kAborted);
  // Verify writes nothing, so the batch succeeds and n keeps its value 2.
  stale.writes[0] = Write::Verify(P("c/new"), Precondition::Missing());
  EXPECT_TRUE(store_->Commit(stale).ok());
  EXPECT_EQ(Get("c/d")->fields.at("n").as_int(), 2);
}

TEST_P(StoreTest, ServerTransactionsAreSerializable) {
  ASSERT_TRUE(Commit({Write::Create(P("w/u"), {{"balance", 0}})}).ok());
  // Competing plain increments from another thread force retries.
  std::atomic<bool> stop{false};
  std::thread noise([&] {
    while (!stop) (void)Commit({Write::Set(P("w/noise"), {{"t", 1}})});
  });
  constexpr int kThreads = 4, kEach = 25;
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    workers.emplace_back([&] {
      for (int i = 0; i < kEach; ++i) {
        // Each transaction reads the balance and writes it plus one. Any lost update would leave
        // the final balance below 4 × 25 = 100.
        Status s = store_->RunTransaction([&](Transaction& tx) {
          std::optional<Document> doc;
          if (auto st = tx.Get(P("w/u"), &doc); !st.ok()) return st;
          const int64_t balance = doc->fields.at("balance").as_int();
          tx.Stage(Write::Set(P("w/u"), {{"balance", balance + 1}}));
          // Fresh ids keep every ledger entry distinct, so their count equals the number of
          // committed transactions.
          tx.Stage(Write::Create(P("w/u/ledger/" + NewDocumentId()), {{"amount", 1}}));
          return Status::Ok();
        });
        EXPECT_TRUE(s.ok()) << s.ToString();
      }
    });
  }
  for (auto& w : workers) w.join();
  stop = true;
  noise.join();
  EXPECT_EQ(Get("w/u")->fields.at("balance").as_int(), kThreads * kEach);
  Query ledger{P("w/u/ledger"), {}, {}, {}, {}};
  EXPECT_EQ(Ids(ledger).size(), static_cast<std::size_t>(kThreads * kEach));

  // A query read in a transaction conflicts with a commit that changes its result.
  int attempts = 0;
  // On the first attempt a new ledger entry is committed after the query was read. That attempt
  // must be rejected and retried, and the second attempt counts 101 entries.
  Status s = store_->RunTransaction([&](Transaction& tx) {
    std::vector<Document> docs;
    if (auto st = tx.RunQuery(ledger, &docs); !st.ok()) return st;
    if (++attempts == 1) (void)Commit({Write::Create(P("w/u/ledger/late"), {{"amount", 1}})});
    tx.Stage(Write::Set(P("w/summary"), {{"count", static_cast<int64_t>(docs.size())}}));
    return Status::Ok();
  });
  ASSERT_TRUE(s.ok()) << s.ToString();
  // Two attempts shows exactly one retry.
  EXPECT_EQ(attempts, 2);
  EXPECT_EQ(Get("w/summary")->fields.at("count").as_int(), kThreads * kEach + 1);
}

TEST_P(StoreTest, QueryShapes) {
  auto ts = [](int64_t m) { return Value(Timestamp{m}); };
  struct Row {
    std::string id;
    Map fields;
  };
  // d has no at or n, c has no tags, and b stores n as the double 2.0.
  const Row rows[] = {
      {"a",
       {{"user", "u1"},
        {"status", "open"},
        {"at", ts(3)},
        {"read", false},
        {"tags", Array{"x", "y"}},
        {"n", 1}}},
      {"b",
       {{"user", "u1"},
        {"status", "done"},
        {"at", ts(1)},
        {"read", true},
        {"tags", Array{"y"}},
        {"n", 2.0}}},
      {"c", {{"user", "u2"}, {"status", "open"}, {"at", ts(2)}, {"read", false}, {"n", 2}}},
      {"d", {{"user", "u1"}, {"status", "open"}, {"read", false}, {"meta", Map{{"k", "v"}}}}},
  };
  std::vector<Write> writes;
  for (const auto& r : rows) writes.push_back(Write::Set(P("o/x/items/" + r.id), r.fields));
  // Neither the subcollection document nor the document under o/y is in o/x/items.
  writes.push_back(Write::Set(P("o/x/items/a/sub/z"), {{"user", "u1"}}));  // Not in the collection.
  writes.push_back(Write::Set(P("o/y/items/e"), {{"user", "u1"}}));        // Another parent.
  ASSERT_TRUE(Commit(writes).ok());

  const ResourcePath items = P("o/x/items");
  auto eq = [](const std::string& f, Value v) {
    return Filter{F({f}), FilterOp::kEqual, std::move(v)};
  };
  auto by_at = [](bool desc) { return OrderBy{F({"at"}), desc}; };
  struct Case {
    const char* name;
    Query query;
    std::vector<std::string> expected;
  };
  // The u1 documents with an at value ordered descending are a(3) and b(1), with d dropped for
  // lacking at. Starting after (3, "a") leaves only b.
  Query after_a{items, {eq("user", "u1")}, by_at(true), {}, Cursor{ts(3), "a"}};
  // "order drops missing": ordering ascending by at gives b(1), c(2), a(3) and leaves out d.
  // "range skips other types": a numeric n is never compared with the string "z", so nothing
  // matches.
  const Case cases[] = {
      {"all by id", {items, {}, {}, {}, {}}, {"a", "b", "c", "d"}},
      {"eq string", {items, {eq("user", "u1")}, {}, {}, {}}, {"a", "b", "d"}},
      {"eq bool", {items, {eq("read", false)}, {}, {}, {}}, {"a", "c", "d"}},
      {"eq int matches double", {items, {eq("n", 2)}, {}, {}, {}}, {"b", "c"}},
      {"eq eq", {items, {eq("user", "u1"), eq("status", "open")}, {}, {}, {}}, {"a", "d"}},
      {"in", {items, {{F({"status"}), FilterOp::kIn, Array{"done", "gone"}}}, {}, {}, {}}, {"b"}},
      {"in eq",
       {items,
        {{F({"status"}), FilterOp::kIn, Array{"open", "done"}}, eq("user", "u2")},
        {},
        {},
        {}},
       {"c"}},
      {"array-contains",
       {items, {{F({"tags"}), FilterOp::kArrayContains, "y"}}, {}, {}, {}},
       {"a", "b"}},
      {"order drops missing", {items, {}, by_at(false), {}, {}}, {"b", "c", "a"}},
      {"eq order desc limit", {items, {eq("user", "u1")}, by_at(true), 1, {}}, {"a"}},
      {"start after", after_a, {"b"}},
      {"range",
       {items, {{F({"at"}), FilterOp::kGreaterEqual, ts(2)}}, by_at(false), {}, {}},
       {"c", "a"}},
      {"range skips other types",
       {items, {{F({"n"}), FilterOp::kLess, Value("z")}}, {}, {}, {}},
       {}},
      {"nested field", {items, {{F({"meta", "k"}), FilterOp::kEqual, "v"}}, {}, {}, {}}, {"d"}},
      {"no match", {items, {eq("user", "nobody")}, {}, {}, {}}, {}},
  };
  // Each case checks the ids and their order.
  for (const auto& c : cases) EXPECT_EQ(Ids(c.query), c.expected) << c.name;

  // Index entries follow updates and deletes.
  ASSERT_TRUE(Commit({Write::Update(P("o/x/items/a"), {{F({"user"}), "u2"}}),
                      Write::Delete(P("o/x/items/b"))})
                  .ok());
  // After a moves to u2 and b is deleted, only d has u1 and only a still has tag y.
  EXPECT_EQ(Ids({items, {eq("user", "u1")}, {}, {}, {}}), (std::vector<std::string>{"d"}));
  EXPECT_EQ(Ids({items, {{F({"tags"}), FilterOp::kArrayContains, "y"}}, {}, {}, {}}),
            (std::vector<std::string>{"a"}));

  std::vector<Document> docs;
  // An in filter with 31 values is refused.
  Query bad{items, {{F({"s"}), FilterOp::kIn, Array(31, Value(1))}}, {}, {}, {}};
  EXPECT_EQ(store_->RunQuery(bad, &docs).code(), Code::kInvalidArgument);
  // A cursor without an ordering is refused.
  Query no_order{items, {}, {}, {}, Cursor{1, "a"}};
  EXPECT_EQ(store_->RunQuery(no_order, &docs).code(), Code::kInvalidArgument);
}

TEST_P(StoreTest, ChangeFeedFollowsCommitOrder) {
  std::vector<CommitEvent> events;
  std::mutex mu;
  // The listener may run on the committing threads, so events is guarded by mu.
  ListenerHandle handle = store_->Listen([&](const CommitEvent& e) {
    std::lock_guard lock(mu);
    events.push_back(e);
  });
  ASSERT_TRUE(Commit({Write::Create(P("c/a"), {{"v", 1}})}).ok());
  ASSERT_TRUE(Commit({Write::Set(P("c/a"), {{"v", 2}}), Write::Create(P("c/b"), {})}).ok());
  // Deleting the missing c/never yields no change entry, so this event has one change.
  ASSERT_TRUE(Commit({Write::Delete(P("c/a")), Write::Delete(P("c/never"))}).ok());
  std::vector<std::thread> writers;
  for (int i = 0; i < 8; ++i) {
    // The eight concurrent commits must still arrive one sequence apart, with rising commit times.
    writers.emplace_back([&, i] { (void)Commit({Write::Set(P("c/p" + std::to_string(i)), {})}); });
  }
  for (auto& w : writers) w.join();
  // c/after is committed after the cancel and must not arrive, so 3 + 8 = 11 events.
  handle.Cancel();
  ASSERT_TRUE(Commit({Write::Create(P("c/after"), {})}).ok());

  std::lock_guard lock(mu);
  ASSERT_EQ(events.size(), 11u);
  for (std::size_t i = 1; i < events.size(); ++i) {
    EXPECT_EQ(events[i].sequence, events[i - 1].sequence + 1);
    EXPECT_GT(events[i].commit_time, events[i - 1].commit_time);
  }
  // The first event is a Create, so it has no before state.
  EXPECT_FALSE(events[0].changes[0].before);
  ASSERT_EQ(events[1].changes.size(), 2u);
  EXPECT_EQ(events[1].changes[0].before->fields.at("v").as_int(), 1);
  EXPECT_EQ(events[1].changes[0].after->fields.at("v").as_int(), 2);
  ASSERT_EQ(events[2].changes.size(), 1u);  // Deleting a missing document changes nothing.
  EXPECT_FALSE(events[2].changes[0].after);
}

// The name generator makes "memory" and "sqlite" the visible test-name suffixes.
INSTANTIATE_TEST_SUITE_P(Engines, StoreTest, ::testing::Values("memory", "sqlite"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace tessiv::store
