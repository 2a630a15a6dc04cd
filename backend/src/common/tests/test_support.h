// Small builders shared by the well-being tests.
#ifndef TESSIV_COMMON_TESTS_TEST_SUPPORT_H_
#define TESSIV_COMMON_TESTS_TEST_SUPPORT_H_

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "common/fields.h"
#include "common/records.h"
#include "jobs/clock.h"
#include "jobs/time_zone.h"
#include "store/store.h"

namespace tessiv::common::testing {

// Commits a single Set in a batch of its own. A failed commit fails the test through ASSERT, but
// inside a void helper that only returns from the helper, so the calling test keeps running.
inline void Put(store::Store& s, const std::string& path, store::Map fields) {
  store::WriteBatch batch;
  batch.writes.push_back(store::Write::Set(MustPath(path), std::move(fields)));
  auto st = s.Commit(std::move(batch));
  ASSERT_TRUE(st.ok()) << st.ToString();
}

inline std::optional<store::Document> Read(store::Store& s, const std::string& path) {
  std::optional<store::Document> doc;
  // A failed read is recorded as a test failure but still returns an empty optional, so callers
  // see a missing document in both cases.
  EXPECT_TRUE(s.Get(MustPath(path), &doc).ok());
  return doc;
}

inline std::vector<store::Document> List(store::Store& s, const std::string& collection) {
  store::Query q;
  q.collection = MustPath(collection);
  std::vector<store::Document> docs;
  EXPECT_TRUE(s.RunQuery(q, &docs).ok());
  return docs;
}

inline int64_t IntAt(store::Store& s, const std::string& path, const std::string& field) {
  auto doc = Read(s, path);
  // -999 covers both a missing document and a field that IntField yields nothing for, so either
  // shows up as a value no real count can take.
  return doc ? IntField(doc->fields, field).value_or(-999) : -999;
}

// The instant of `hour:minute` UTC on `date`, in micros.
inline int64_t UtcMicros(jobs::CivilDate date, int hour, int minute = 0) {
  return date.DaysSinceEpoch() * jobs::kMicrosPerDay + hour * jobs::kMicrosPerHour +
         minute * jobs::kMicrosPerMinute;
}

// The week the store's clock is in now (UTC), and its neighbours.
inline jobs::IsoWeek WeekFromNow(int days) {
  const int64_t now_s = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
  // Takes today's UTC day number by integer division of epoch seconds by 86 400, then moves `days`
  // days, so WeekFromNow(-7) names the ISO week before the current one.
  return jobs::IsoWeekOf(jobs::CivilDate::FromDaysSinceEpoch(now_s / 86'400 + days));
}
// A check-in of the test organisation "acme", as the client writes it.
inline store::Map CheckinFields(const std::string& uid, const jobs::IsoWeek& week,
                                const std::string& status) {
  // The id joins uid and week key, for example "ana_2025-W51". weekStart is that Monday's midnight
  // UTC in micros, the day number times 86 400 000 000.
  store::Map f{{"id", uid + "_" + week.Key()},
               {"orgId", "acme"},
               {"userId", uid},
               {"weekKey", week.Key()},
               {"year", week.year},
               {"week", week.week},
               {"weekStart", store::Timestamp{week.monday.DaysSinceEpoch() * 86'400'000'000}},
               {"status", status},
               {"version", 1},
               {"submittedAt", ServerTimestamp()}};
  // Only a working check-in carries answers and a score. 3.6 is the mean of the five answers:
  // (4+4+3+4+3)/5 = 18/5.
  if (status == "working") {
    f["answers"] = store::Map{{"charge", 4},
                              {"collaboration", 4},
                              {"management", 3},
                              {"engagement", 4},
                              {"clarteAutonomie", 3}};
    f["score"] = 3.6;
  }
  return f;
}
inline store::Map CheckinFields(const std::string& uid, const std::string& status) {
  // The same check-in, for the week the UTC clock is in now.
  return CheckinFields(uid, WeekFromNow(0), status);
}

// What the client's transaction does in "acme": create the week's document only if
// missing.
inline store::Status Submit(store::Store& s, const std::string& doc_id, store::Map fields) {
  store::WriteBatch batch;
  batch.transaction = true;
  auto write = store::Write::Create(MustPath("orgs/acme/checkins/" + doc_id), std::move(fields));
  // The status is returned rather than asserted, so a test can check that a second submit of the
  // same id is refused.
  write.precondition = store::Precondition::Missing();
  batch.writes.push_back(std::move(write));
  return s.Commit(std::move(batch));
}

}  // namespace tessiv::common::testing

#endif  // TESSIV_COMMON_TESTS_TEST_SUPPORT_H_
