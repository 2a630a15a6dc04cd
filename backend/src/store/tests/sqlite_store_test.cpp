// What only a durable engine must show: data and sequence survive a restart, and a
// kill -9 in the middle of a write load loses no acknowledged commit and leaves no
// half-applied batch.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <thread>

#include "store/store.h"
#include "store/tests/scratch_folder.h"
#include "store/tests/test_paths.h"

namespace tessiv::store {
namespace {

WriteBatch Batch(Write w) {
  WriteBatch b;
  b.writes.push_back(std::move(w));
  return b;
}

class SqliteStoreTest : public ScratchFolderTest {
 protected:
  std::unique_ptr<Store> Open() {
    std::unique_ptr<Store> store;
    Status s = OpenSqliteStore({(dir_ / "store.db").string(), 2, 0}, &store);
    EXPECT_TRUE(s.ok()) << s.ToString();
    return store;
  }
};

TEST_F(SqliteStoreTest, DataAndSequenceSurviveRestart) {
  Sequence last;
  {
    auto store = Open();
    ASSERT_TRUE(
        store->Commit(Batch(Write::Create(P("c/a"), {{"v", "é😀"}, {"t", Timestamp{7}}}))).ok());
    ASSERT_TRUE(store->Commit(Batch(Write::Create(P("c/b"), {{"v", 2}}))).ok());
    last = store->LastSequence();
  }
  auto store = Open();
  EXPECT_EQ(store->LastSequence(), last);
  std::optional<Document> doc;
  ASSERT_TRUE(store->Get(P("c/a"), &doc).ok());
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->fields.at("v").as_string(), "é😀");
  EXPECT_EQ(doc->fields.at("t").as_timestamp().micros, 7);
  CommitResult r;
  ASSERT_TRUE(store->Commit(Batch(Write::Create(P("c/c"), {})), &r).ok());
  EXPECT_EQ(r.sequence, last + 1);
}

// Commits are acknowledged from the log and reach the database a little later, so
// reads made right after them combine both.
TEST_F(SqliteStoreTest, ReadsCombineTheDatabaseWithCommitsItHasNotTakenIn) {
  auto ids = [](const std::vector<Document>& docs) {
    std::string out;
    for (const auto& d : docs) out += d.path.str().substr(2) + " ";
    return out;
  };
  auto by_k = [](int k) {
    Query q{P("c"), {}, {}, {}, {}};
    q.filters.push_back({FieldPath({"k"}), FilterOp::kEqual, Value(k)});
    return q;
  };
  auto check = [&](Store& store) {
    std::vector<Document> docs;
    ASSERT_TRUE(store.RunQuery(by_k(1), &docs).ok());
    EXPECT_EQ(ids(docs), "d ");
    ASSERT_TRUE(store.RunQuery(by_k(2), &docs).ok());
    EXPECT_EQ(ids(docs), "a c ");
    std::optional<Document> doc;
    ASSERT_TRUE(store.Get(P("c/b"), &doc).ok());
    EXPECT_FALSE(doc) << "deleted, and created then deleted, stay gone";
    ASSERT_TRUE(store.Get(P("c/x"), &doc).ok());
    EXPECT_FALSE(doc);
    ASSERT_TRUE(store.Get(P("c/a"), &doc).ok());
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->fields.at("k").as_int(), 2);
  };
  {
    auto store = Open();
    for (auto [id, k] : {std::pair{"a", 1}, {"b", 1}, {"c", 2}}) {
      ASSERT_TRUE(store->Commit(Batch(Write::Create(P(std::string("c/") + id), {{"k", k}}))).ok());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // In the database by now.
    ASSERT_TRUE(store->Commit(Batch(Write::Update(P("c/a"), {{FieldPath({"k"}), 2}}))).ok());
    ASSERT_TRUE(store->Commit(Batch(Write::Delete(P("c/b")))).ok());
    ASSERT_TRUE(store->Commit(Batch(Write::Create(P("c/x"), {{"k", 1}}))).ok());
    ASSERT_TRUE(store->Commit(Batch(Write::Delete(P("c/x")))).ok());
    ASSERT_TRUE(store->Commit(Batch(Write::Create(P("c/d"), {{"k", 1}}))).ok());
    check(*store);
  }
  check(*Open());
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name.rfind("store.db-log.", 0) != 0 || name == "store.db-log.lock")
        << "a clean stop leaves no log to replay: " << name;
  }
}

TEST_F(SqliteStoreTest, OpeningAnUnusableFileSaysWhich) {
  std::filesystem::create_directories(dir_ / "store.db");  // A folder where the file should be.
  std::unique_ptr<Store> store;
  Status s = OpenSqliteStore({(dir_ / "store.db").string(), 1, 0}, &store);
  EXPECT_FALSE(s.ok());
  EXPECT_NE(s.message().find("store.db"), std::string::npos) << s.message();
}

TEST_F(SqliteStoreTest, KillDuringWriteLoadLosesNoAcknowledgedCommit) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(fds[0]);
    auto store = Open();
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
      writers.emplace_back([&, t] {
        for (int32_t n = t;; n += 4) {
          const std::string id = std::to_string(n);
          WriteBatch batch;
          batch.writes.push_back(Write::Create(P("pairs/" + id + "a"), {{"n", n}}));
          batch.writes.push_back(Write::Create(P("pairs/" + id + "b"), {{"n", n}}));
          if (store->Commit(std::move(batch)).ok()) {
            if (::write(fds[1], &n, sizeof n) != sizeof n) ::_exit(3);
          }
        }
      });
    }
    for (auto& w : writers) w.join();
    ::_exit(0);
  }
  ::close(fds[1]);
  std::set<int32_t> acked;
  int32_t n;
  while (acked.size() < 400 && ::read(fds[0], &n, sizeof n) == sizeof n) acked.insert(n);
  ::kill(child, SIGKILL);
  while (::read(fds[0], &n, sizeof n) == sizeof n) acked.insert(n);  // Acks already sent.
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_GE(acked.size(), 400u);

  auto store = Open();
  std::vector<Document> docs;
  ASSERT_TRUE(store->RunQuery({P("pairs"), {}, {}, {}, {}}, &docs).ok());
  std::map<int64_t, int> halves;
  for (const auto& d : docs) halves[d.fields.at("n").as_int()]++;
  for (const auto& [k, count] : halves) EXPECT_EQ(count, 2) << "half a batch survived: " << k;
  for (int32_t a : acked) EXPECT_EQ(halves.count(a), 1u) << "acknowledged batch lost: " << a;
  EXPECT_EQ(store->LastSequence(), static_cast<Sequence>(halves.size()));
}

}  // namespace
}  // namespace tessiv::store
