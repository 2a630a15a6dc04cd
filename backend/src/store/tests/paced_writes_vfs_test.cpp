// Files written through the paced VFS hold exactly what was written, whether the
// writer paces or not, and another connection on the default VFS reads them.
#include "store/paced_writes_vfs.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <string>

#include "store/tests/scratch_folder.h"

namespace tessiv::store {
namespace {

class PacedWritesVfsTest : public ScratchFolderTest {
 protected:
  // A null vfs selects SQLite's default VFS, so the same paced.db file can be reopened without the
  // paced one.
  sqlite3* Open(const char* vfs) {
    sqlite3* db = nullptr;
    const std::string file = (dir_ / "paced.db").string();
    EXPECT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, vfs),
              SQLITE_OK);
    return db;
  }
  // Flattens results into one string: columns joined by "|", rows ended by a newline, NULL shown
  // as "null", so whole results compare as plain text.
  static std::string Exec(sqlite3* db, const std::string& sql) {
    std::string out;
    char* error = nullptr;
    const int rc = sqlite3_exec(
        db, sql.c_str(),
        [](void* sink, int columns, char** values, char**) {
          for (int i = 0; i < columns; ++i) {
            *static_cast<std::string*>(sink) += (values[i] ? values[i] : "null");
            *static_cast<std::string*>(sink) += i + 1 < columns ? "|" : "\n";
          }
          return 0;
        },
        &out, &error);
    EXPECT_EQ(rc, SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    return out;
  }
};

TEST_F(PacedWritesVfsTest, KeepsEveryWriteThroughWalAndCheckpoint) {
  ASSERT_NE(PacedWritesVfsName(), nullptr);
  for (const bool paced : {true, false}) {
    SCOPED_TRACE(paced ? "paced" : "unpaced");
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    // The same workload runs once with pacing on and once off; ScopedWritePacing applies the flag
    // while it is in scope.
    const std::atomic<bool> pace{paced};
    {
      const ScopedWritePacing pacing(pace);
      sqlite3* db = Open(PacedWritesVfsName());
      Exec(db,
           "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;"
           "CREATE TABLE t(k INTEGER PRIMARY KEY, v BLOB NOT NULL, tag TEXT);");
      // Several slices' worth, in a WAL that is then copied into the database.
      Exec(db,
           "WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < 96) "
           "INSERT INTO t SELECT k, randomblob(16384), NULL FROM n;");
      // The 48 even keys shrink to 8192 bytes and get a tag, giving the expected totals 48*16384 +
      // 48*8192 and count(tag) = 48.
      Exec(db, "UPDATE t SET v = randomblob(8192), tag = 'changed' WHERE k % 2 = 0;");
      // "0|0|0" means the checkpoint was not blocked and the WAL was truncated to empty, so every
      // page now lives in the database file itself.
      EXPECT_EQ(Exec(db, "PRAGMA wal_checkpoint(TRUNCATE);"), "0|0|0\n");
      EXPECT_EQ(sqlite3_close(db), SQLITE_OK);
    }
    // A fresh connection on the default VFS checks integrity and contents, proving the paced
    // writes are readable by ordinary SQLite.
    sqlite3* db = Open(nullptr);
    EXPECT_EQ(Exec(db, "PRAGMA integrity_check;"), "ok\n");
    EXPECT_EQ(Exec(db, "SELECT count(*), sum(length(v)), count(tag) FROM t;"),
              "96|" + std::to_string(48 * 16384 + 48 * 8192) + "|48\n");
    EXPECT_EQ(sqlite3_close(db), SQLITE_OK);
  }
}

}  // namespace
}  // namespace tessiv::store
