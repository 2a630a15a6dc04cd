// The commit log keeps every appended record across segments, cuts only a record a
// crash tore, refuses to skip damage before the end, and lets go of what is kept.
#include "store/commit_log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "store/tests/scratch_folder.h"

namespace tessiv::store {
namespace {

constexpr int64_t kSmallSegment = 256;

// Every replay below passes CommitLog::Damage::kRefuse, so any damage recovery cannot cut either
// surfaces as a failed status or is skipped only because `kept` already covers it. The segment
// size kSmallSegment is deliberately tiny: each payload is "group-N" plus 60 dots, so a few
// records fill a segment and twelve appends span several files.
class CommitLogTest : public ScratchFolderTest {
 protected:
  // With a `status` pointer, a failed open is handed back to the caller instead of failing the
  // test, which is how OneProcessAtATime sees the refusal; without one, the EXPECT reports it.
  std::unique_ptr<CommitLog> Open(Status* status = nullptr) {
    std::unique_ptr<CommitLog> log;
    Status s = CommitLog::Open((dir_ / "store.db-log").string(), &log, kSmallSegment,
                               std::chrono::milliseconds(100));
    if (status) *status = s;
    EXPECT_TRUE(status || s.ok()) << s.ToString();
    return log;
  }
  // Replays, returning "last:payload" per record.
  // `kept`: the database holds every commit up to it.
  static std::vector<std::string> Records(CommitLog& log, Status* status = nullptr,
                                          int64_t kept = 0) {
    std::vector<std::string> out;
    // Each record becomes "last:payload", where `last` is the number given to Append. The notice
    // callback drops recovery messages, so the tests judge only the returned status and records.
    Status s = log.Replay(
        [&](int64_t last, std::string_view payload) {
          out.push_back(std::to_string(last) + ":" + std::string(payload));
          return Status::Ok();
        },
        kept, CommitLog::Damage::kRefuse, [](const std::string&) {});
    if (status) *status = s;
    return out;
  }
  // Appends records 1..n, each a payload large enough that segments fill quickly.
  static void AppendRange(CommitLog& log, int from, int to) {
    for (int i = from; i <= to; ++i) {
      ASSERT_TRUE(log.Append("group-" + std::to_string(i) + std::string(60, '.'), i).ok());
    }
  }
  // Builds the exact string Records yields for the record appended as number i, e.g. Payload(3) is
  // "3:group-3" followed by 60 dots.
  static std::string Payload(int i) {
    return std::to_string(i) + ":group-" + std::to_string(i) + std::string(60, '.');
  }
};

TEST_F(CommitLogTest, ReplaysEveryRecordAcrossSegmentsAndSpares) {
  {
    auto log = Open();
    EXPECT_TRUE(Records(*log).empty());
    log->PrepareSpare();  // The first segment is written ahead.
    AppendRange(*log, 1, 6);
    log->PrepareSpare();
    AppendRange(*log, 7, 12);
    // More than two files means the twelve records, together with the spares, really crossed
    // segment boundaries.
    EXPECT_GT(log->SegmentFiles().size(), 2u);
  }
  auto log = Open();
  const auto records = Records(*log);
  ASSERT_EQ(records.size(), 12u);
  for (int i = 1; i <= 12; ++i) EXPECT_EQ(records[i - 1], Payload(i));
  AppendRange(*log, 13, 13);
  // Closing the log releases it, so the next Open in this process succeeds (see
  // OneProcessAtATime).
  log.reset();
  EXPECT_EQ(Records(*Open()).back(), Payload(13)) << "appends go on after a replay";
}

TEST_F(CommitLogTest, TrimDropsOnlySegmentsThatAreKept) {
  auto log = Open();
  Records(*log);
  AppendRange(*log, 1, 12);
  const auto before = log->SegmentFiles();
  ASSERT_GT(before.size(), 2u);
  // With nothing kept, no segment can go; once the database holds all twelve commits, some can.
  EXPECT_FALSE(log->HasTrimmable(0));
  EXPECT_TRUE(log->HasTrimmable(12));
  // Trim(5) removes the first segment and leaves the segment holding commit 6, so replay then
  // starts partway through the range but still ends at 12.
  log->Trim(5);
  const auto after = log->SegmentFiles();
  EXPECT_LT(after.size(), before.size());
  EXPECT_FALSE(std::filesystem::exists(before.front()));
  log.reset();
  const auto records = Records(*Open());
  EXPECT_LT(records.size(), 12u);
  EXPECT_NE(std::find(records.begin(), records.end(), Payload(6)), records.end())
      << "the segment holding commit 6 was kept";
  EXPECT_EQ(records.back(), Payload(12));

  auto again = Open();
  Records(*again);
  // with_current also removes the segment still being appended to, so no files remain.
  again->Trim(12, /*with_current=*/true);
  EXPECT_TRUE(again->SegmentFiles().empty());
}

TEST_F(CommitLogTest, DamageIsCutAtTheEndAndRefusedBeforeIt) {
  struct Case {
    const char* name;
    bool in_last_segment;
    std::string garbage;
    bool opens;
    bool spare_follows = false;  // A segment written ahead, never used.
    int64_t kept = 0;            // What the database holds already.
  };
  const Case cases[] = {
      {"torn append at the end", true, std::string("\x30\x00\x00\x00garbage", 11), true},
      {"space written ahead", true, std::string(40, '\0'), true},
      {"garbage in an older segment", false, "not a record at all", false},
      {"garbage among commits the database holds", false, "not a record at all", true, false, 8},
      {"space written ahead in an older segment", false, std::string(40, '\0'), true},
      {"torn append before a spare", true, std::string("\x30\x00\x00\x00garbage", 11), true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    std::vector<std::string> files;
    {
      auto log = Open();
      Records(*log);
      AppendRange(*log, 1, 8);
      files = log->SegmentFiles();
    }
    // Simulates a spare that was prepared but never written: a zero-filled file named with the
    // last segment's number plus one, padded to six digits, e.g. "…000003" followed by "…000004".
    if (c.spare_follows) {
      const std::string& last = files.back();
      const std::size_t dot = last.rfind('.');
      char next[24];
      std::snprintf(next, sizeof next, "%06llu", std::stoull(last.substr(dot + 1)) + 1);
      std::ofstream(last.substr(0, dot + 1) + next) << std::string(kSmallSegment, '\0');
    }
    ASSERT_GT(files.size(), 1u);
    // Damage goes either at the tail of the newest segment or into the oldest one, far from the
    // end.
    std::ofstream(c.in_last_segment ? files.back() : files.front(), std::ios::app) << c.garbage;
    auto log = Open();
    Status status;
    const auto records = Records(*log, &status, c.kept);
    EXPECT_EQ(status.ok(), c.opens) << status.ToString();
    if (!c.opens) {
      // A refusal names the damaged segment file, so the operator knows which file to inspect.
      EXPECT_NE(status.message().find(files.front()), std::string::npos) << status.message();
      continue;
    }
    // In every case that opens, all eight real records survive; only the damage is cut or skipped.
    ASSERT_EQ(records.size(), 8u);
    // Appends after the cut stay readable behind it.
    AppendRange(*log, 9, 9);
    log.reset();
    Status again;
    // Replaying with the same `kept` must succeed and show nine records, proving the append after
    // the cut landed where a later replay reads it.
    const auto all = Records(*Open(), &again, c.kept);
    EXPECT_TRUE(again.ok()) << again.ToString();
    EXPECT_EQ(all.size(), 9u);
  }
}

TEST_F(CommitLogTest, OneProcessAtATime) {
  auto first = Open();
  Status status;
  // A second open while the first is alive fails with "in use"; once the first closes, opening
  // works again.
  auto second = Open(&status);
  EXPECT_FALSE(status.ok());
  EXPECT_NE(status.message().find("in use"), std::string::npos) << status.message();
  first.reset();
  EXPECT_NE(Open(), nullptr);
}

}  // namespace
}  // namespace tessiv::store
