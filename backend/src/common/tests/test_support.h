// Small builders shared by the well-being tests.
#ifndef TESSIV_COMMON_TESTS_TEST_SUPPORT_H_
#define TESSIV_COMMON_TESTS_TEST_SUPPORT_H_

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/fields.h"
#include "jobs/clock.h"
#include "jobs/time_zone.h"
#include "store/store.h"

namespace tessiv::common::testing {

inline void Put(store::Store& s, const std::string& path, store::Map fields) {
  store::WriteBatch batch;
  batch.writes.push_back(store::Write::Set(MustPath(path), std::move(fields)));
  auto st = s.Commit(std::move(batch));
  ASSERT_TRUE(st.ok()) << st.ToString();
}

inline std::optional<store::Document> Read(store::Store& s, const std::string& path) {
  std::optional<store::Document> doc;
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
  return doc ? IntField(doc->fields, field).value_or(-999) : -999;
}

// The instant of `hour:minute` UTC on `date`, in micros.
inline int64_t UtcMicros(jobs::CivilDate date, int hour, int minute = 0) {
  return date.DaysSinceEpoch() * jobs::kMicrosPerDay + hour * jobs::kMicrosPerHour +
         minute * jobs::kMicrosPerMinute;
}

}  // namespace tessiv::common::testing

#endif  // TESSIV_COMMON_TESTS_TEST_SUPPORT_H_
