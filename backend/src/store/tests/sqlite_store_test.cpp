// What only a durable engine must show: data and sequence survive a restart, a
// kill -9 in the middle of a write load loses no acknowledged commit and leaves no
// half-applied batch, and damage to the commit log never loses commits silently.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "store/store.h"
#include "store/tests/scratch_folder.h"
#include "store/tests/test_paths.h"

namespace tessiv::store {
namespace {

// Every call commits exactly one write as its own batch, and each commit advances the sequence by
// one, so the sequence checks below can count commits.
WriteBatch Batch(Write w) {
  WriteBatch b;
  b.writes.push_back(std::move(w));
  return b;
}

// Open may be called several times in one test on the same dir_/store.db file, and a reopen is how
// these tests model a restart. A failed open records a non-fatal failure and returns whatever the
// engine left in the pointer.
class SqliteStoreTest : public ScratchFolderTest {
 protected:
  std::unique_ptr<Store> Open() {
    std::unique_ptr<Store> store;
    Status s = OpenSqliteStore({(dir_ / "store.db").string(), 2, 0}, &store);
    EXPECT_TRUE(s.ok()) << s.ToString();
    return store;
  }
};

// Two single-write commits are made and the store is closed and reopened. Then it checks that the
// sequence, a string with two- and four-byte UTF-8 characters and a timestamp all come back from
// disk.
TEST_F(SqliteStoreTest, DataAndSequenceSurviveRestart) {
  Sequence last;
  {
    // This scope destroys the first store before the second Open, so the reopen reads a closed
    // file rather than sharing a live handle.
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
  // On a fresh store the two commits above leave last at 2, so this commit must get 3. It would
  // get 1 if the counter restarted on open instead of being restored.
  EXPECT_EQ(r.sequence, last + 1);
}

// Commits are acknowledged from the log and reach the database a little later, so
// reads made right after them combine both.
TEST_F(SqliteStoreTest, ReadsCombineTheDatabaseWithCommitsItHasNotTakenIn) {
  // Drops the first two characters, which are "c/" for every path here, and joins the ids with a
  // trailing space, so documents c/a and c/c give "a c ".
  auto ids = [](const std::vector<Document>& docs) {
    std::string out;
    for (const auto& d : docs) out += d.path.str().substr(2) + " ";
    return out;
  };
  // Builds a query over collection c with the one filter k == the given int and leaves every other
  // Query field empty.
  auto by_k = [](int k) {
    Query q{P("c"), {}, {}, {}, {}};
    q.filters.push_back({FieldPath({"k"}), FilterOp::kEqual, Value(k)});
    return q;
  };
  // Expected state after all the commits below: a moved from k=1 to k=2, b was deleted, x was
  // created and then deleted, and d was created with k=1. It runs once on the live store and once
  // after a reopen.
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
    // The starting values are a=1, b=1 and c=2.
    for (auto [id, k] : {std::pair{"a", 1}, {"b", 1}, {"c", 2}}) {
      ASSERT_TRUE(store->Commit(Batch(Write::Create(P(std::string("c/") + id), {{"k", k}}))).ok());
    }
    // Without this pause all eight commits could still be pending together, and the test would not
    // mix rows applied to the database with rows held only in the log.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // In the database by now.
    // A read that consulted only the database would still list a under k=1. The merged read must
    // move it to k=2.
    ASSERT_TRUE(store->Commit(Batch(Write::Update(P("c/a"), {{FieldPath({"k"}), 2}}))).ok());
    ASSERT_TRUE(store->Commit(Batch(Write::Delete(P("c/b")))).ok());
    ASSERT_TRUE(store->Commit(Batch(Write::Create(P("c/x"), {{"k", 1}}))).ok());
    // x is created and deleted in two commits that are both still pending, so the merge must
    // honour the last of several pending commits to one path.
    ASSERT_TRUE(store->Commit(Batch(Write::Delete(P("c/x")))).ok());
    ASSERT_TRUE(store->Commit(Batch(Write::Create(P("c/d"), {{"k", 1}}))).ok());
    check(*store);
  }
  // After the clean close above, the same answers must now come from the database alone.
  check(*Open());
  // Any file whose name begins with store.db-log. other than the lock file is a log segment left
  // over to replay.
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name.rfind("store.db-log.", 0) != 0 || name == "store.db-log.lock")
        << "a clean stop leaves no log to replay: " << name;
  }
}

// A directory where the database file should be makes the open fail. The message must name the
// file so the failure can be traced to it.
TEST_F(SqliteStoreTest, OpeningAnUnusableFileSaysWhich) {
  std::filesystem::create_directories(dir_ / "store.db");  // A folder where the file should be.
  std::unique_ptr<Store> store;
  Status s = OpenSqliteStore({(dir_ / "store.db").string(), 1, 0}, &store);
  EXPECT_FALSE(s.ok());
  EXPECT_NE(s.message().find("store.db"), std::string::npos) << s.message();
}

// The child process runs four writer threads and reports each acknowledged batch over a pipe. The
// parent kills it once 400 are reported, then reopens the store and checks that every batch is
// either whole or absent and that every reported batch is present.
TEST_F(SqliteStoreTest, KillDuringWriteLoadLosesNoAcknowledgedCommit) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // The store is opened only after the fork, so the child alone holds it while writing and the
  // parent opens it only after the child is dead.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(fds[0]);
    auto store = Open();
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
      writers.emplace_back([&, t] {
        // Thread t writes n = t, t+4, t+8 and so on (thread 1 writes 1, 5, 9…), so no number or
        // path repeats across threads. The loop ends only by the kill or by _exit(3).
        for (int32_t n = t;; n += 4) {
          const std::string id = std::to_string(n);
          WriteBatch batch;
          batch.writes.push_back(Write::Create(P("pairs/" + id + "a"), {{"n", n}}));
          batch.writes.push_back(Write::Create(P("pairs/" + id + "b"), {{"n", n}}));
          // The number is sent only after Commit returns ok, so everything in acked was
          // acknowledged before the kill.
          if (store->Commit(std::move(batch)).ok()) {
            // _exit skips destructors and exit handlers, so a pipe failure ends the child without
            // running the store's shutdown.
            if (::write(fds[1], &n, sizeof n) != sizeof n) ::_exit(3);
          }
        }
      });
    }
    for (auto& w : writers) w.join();
    ::_exit(0);
  }
  ::close(fds[1]);
  // The loop that follows reads until 400 numbers have arrived. After the kill it drains what the
  // child had already written to the pipe.
  std::set<int32_t> acked;
  int32_t n;
  while (acked.size() < 400 && ::read(fds[0], &n, sizeof n) == sizeof n) acked.insert(n);
  ::kill(child, SIGKILL);
  while (::read(fds[0], &n, sizeof n) == sizeof n) acked.insert(n);  // Acks already sent.
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // This confirms the child died from the signal rather than exiting by itself, for example by
  // _exit(3).
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_GE(acked.size(), 400u);

  auto store = Open();
  std::vector<Document> docs;
  ASSERT_TRUE(store->RunQuery({P("pairs"), {}, {}, {}, {}}, &docs).ok());
  // Counts documents per batch number: 2 means both writes of the batch survived, and 1 would mean
  // a half-applied batch.
  std::map<int64_t, int> halves;
  for (const auto& d : docs) halves[d.fields.at("n").as_int()]++;
  for (const auto& [k, count] : halves) EXPECT_EQ(count, 2) << "half a batch survived: " << k;
  for (int32_t a : acked) EXPECT_EQ(halves.count(a), 1u) << "acknowledged batch lost: " << a;
  // Each surviving batch is one commit, so the recovered sequence must equal the number of
  // distinct batches and cannot skip past or fall short of what the store holds.
  EXPECT_EQ(store->LastSequence(), static_cast<Sequence>(halves.size()));
}

// Acknowledged commits that only the commit log holds, as a crash leaves them, with
// one byte of a record flipped.
class DamagedLogTest : public SqliteStoreTest {
 protected:
  // One log record per commit is expected, so record index i belongs to commit i+1.
  static constexpr int kCommits = 20;

  // Commits 1..kCommits (each creating "c/<n>") in a process that then dies, and puts
  // the database back as it was before them: the log alone holds every one.
  void CrashAfterCommits() {
    // Opening and closing once creates the database file before it is saved, so the saved copy is
    // the state before commits 1..kCommits.
    Open().reset();
    const auto saved = dir_ / "saved";
    std::filesystem::create_directories(saved);
    // The -wal and -shm files are saved too when present, because SQLite keeps part of its state
    // in them.
    for (const char* name : {"store.db", "store.db-wal", "store.db-shm"}) {
      if (std::filesystem::exists(dir_ / name))
        std::filesystem::copy_file(dir_ / name, saved / name);
    }
    // The child ends with _exit and never destroys the store, so no clean shutdown runs. Anything
    // it did apply to the database is undone by the restore below.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      auto store = Open();
      for (int n = 1; n <= kCommits; ++n) {
        if (!store->Commit(Batch(Write::Create(P("c/" + std::to_string(n)), {{"n", n}}))).ok()) {
          ::_exit(3);
        }
      }
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A zero exit means all kCommits commits returned ok.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Puts the saved database files back and removes any with no saved copy, leaving the log
    // segments untouched.
    for (const char* name : {"store.db", "store.db-wal", "store.db-shm"}) {
      std::filesystem::remove(dir_ / name);
      if (std::filesystem::exists(saved / name))
        std::filesystem::copy_file(saved / name, dir_ / name);
    }
  }

  // The segment holding the records, and where each record starts in it.
  std::string Segment(std::vector<std::size_t>* records) {
    // Uses the same name filter as the earlier test: files beginning with store.db-log., except
    // the lock file.
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("store.db-log.", 0) != 0 || name == "store.db-log.lock") continue;
      std::ifstream in(entry.path(), std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)), {});
      records->clear();
      // Each record as read here is a 16-byte header whose first four bytes give the payload
      // length, then the payload. A record at 0 with length 30 puts the next one at 46. A zero
      // length or fewer than 16 bytes left ends the walk.
      for (std::size_t at = 0; at + 16 <= bytes.size();) {
        uint32_t length = 0;
        std::memcpy(&length, bytes.data() + at, 4);  // Little-endian, as on this machine.
        if (length == 0) break;
        records->push_back(at);
        at += 16 + length;
      }
      // Returns the first segment that holds at least one record, or an empty string if none does.
      if (!records->empty()) return entry.path().string();
    }
    return "";
  }

  // XOR with 0x10 always changes exactly one bit of the byte. The file is opened for read and
  // write without truncation, and the get and put positions are set separately.
  static void FlipByte(const std::string& file, std::size_t at) {
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekg(static_cast<std::streamoff>(at));
    char c = 0;
    f.get(c);
    f.seekp(static_cast<std::streamoff>(at));
    f.put(static_cast<char>(c ^ 0x10));
  }

  // The set of n values left in collection c shows which commits survived.
  static std::set<int64_t> Numbers(Store& store) {
    std::vector<Document> docs;
    EXPECT_TRUE(store.RunQuery({P("c"), {}, {}, {}, {}}, &docs).ok());
    std::set<int64_t> out;
    for (const auto& d : docs) out.insert(d.fields.at("n").as_int());
    return out;
  }
  // For example, AllBut(10) holds 1..9 and 11..20, which is 19 numbers.
  static std::set<int64_t> AllBut(int64_t lost) {
    std::set<int64_t> out;
    for (int64_t n = 1; n <= kCommits; ++n) {
      if (n != lost) out.insert(n);
    }
    return out;
  }
};

TEST_F(DamagedLogTest, DamageBeforeTheLastRecordStopsTheOpenUntilRepaired) {
  CrashAfterCommits();
  std::vector<std::size_t> records;
  const std::string segment = Segment(&records);
  ASSERT_EQ(records.size(), static_cast<std::size_t>(kCommits)) << "one record per commit";
  // records[9] is commit 10. The +20 skips its 16-byte header and lands inside the payload.
  FlipByte(segment, records[9] + 20);  // Inside commit 10's payload.

  std::unique_ptr<Store> store;
  // Without recovery options the open refuses instead of guessing past the damage.
  Status s = OpenSqliteStore({(dir_ / "store.db").string(), 1, 0}, &store);
  ASSERT_FALSE(s.ok());
  // The message must name the segment, the offset of the bad record, the unreadable range, the
  // range at risk (commit 10 through the last one) and the repair command.
  for (const std::string& part : std::vector<std::string>{
           segment, "byte " + std::to_string(records[9]), "commits 10 to at most 10 cannot be read",
           "commits 10 to 20 are at risk", "tessiv-admin repair"}) {
    EXPECT_NE(s.message().find(part), std::string::npos) << part << " in " << s.message();
  }
  // A second attempt still fails, which shows the refused open neither cut nor rewrote the log.
  s = OpenSqliteStore({(dir_ / "store.db").string(), 1, 0}, &store);
  EXPECT_FALSE(s.ok()) << "a refused open changes nothing";

  std::vector<std::string> notices;
  // The true flag asks for repair, and each notice line is collected through the callback.
  RecoveryOptions repair{true, [&](const std::string& line) { notices.push_back(line); }};
  ASSERT_TRUE(OpenSqliteStore({(dir_ / "store.db").string(), 1, 0}, &store, repair).ok());
  // Only commit 10 is lost. Commits 11..20 after the bad record are still replayed, so repair
  // skips the one record rather than cutting the log there.
  EXPECT_EQ(Numbers(*store), AllBut(10));
  // The sequence stays at 20 even though commit 10 is gone.
  EXPECT_EQ(store->LastSequence(), kCommits);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_NE(notices[0].find("commits 10 to at most 10 cannot be read"), std::string::npos)
      << notices[0];
  // The damaged segment is kept beside the log under a .damaged name.
  EXPECT_TRUE(std::filesystem::exists(segment + ".damaged"));
  store.reset();

  store = Open();  // Repaired: opens as usual.
  EXPECT_EQ(Numbers(*store), AllBut(10));
}

// Damage in the final record is treated as a torn tail. The open succeeds even without repair,
// drops commit 20 and reports it.
TEST_F(DamagedLogTest, ADamagedLastRecordIsCutAndReported) {
  CrashAfterCommits();
  std::vector<std::size_t> records;
  const std::string segment = Segment(&records);
  ASSERT_EQ(records.size(), static_cast<std::size_t>(kCommits));
  FlipByte(segment, records.back() + 20);

  std::vector<std::string> notices;
  // The false flag means no repair was asked for, yet the open must still succeed.
  RecoveryOptions report{false, [&](const std::string& line) { notices.push_back(line); }};
  std::unique_ptr<Store> store;
  ASSERT_TRUE(OpenSqliteStore({(dir_ / "store.db").string(), 1, 0}, &store, report).ok());
  EXPECT_EQ(Numbers(*store), AllBut(kCommits));
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_NE(notices[0].find(segment), std::string::npos) << notices[0];
  EXPECT_NE(notices[0].find("dropping commits 20 to 20"), std::string::npos) << notices[0];
  CommitResult r;
  ASSERT_TRUE(store->Commit(Batch(Write::Create(P("c/next"), {{"n", 99}})), &r).ok());
  // The dropped commit's number 20 is given to the next commit, unlike the mid-log case where the
  // sequence kept 20.
  EXPECT_EQ(r.sequence, kCommits);
  store.reset();
  // A reopen without options confirms the new commit was made durable on top of the cut log.
  store = Open();
  EXPECT_EQ(Numbers(*store).count(99), 1u);
}

}  // namespace
}  // namespace tessiv::store
