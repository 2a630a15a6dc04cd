// A query for a caller who sees only some documents reads in pages; a commit landing
// between two pages must not leave a result that mixes two states.
#include "live/visible_query.h"

#include <gtest/gtest.h>

namespace tessiv::live {
namespace {

using store::Status;

// Runs `between` once, just before the second query reaches the store.
class CommitBetweenPages final : public store::Store {
 public:
  CommitBetweenPages(store::Store& inner, std::function<void()> between)
      : inner_(inner), between_(std::move(between)) {}
  Status Get(const store::ResourcePath& p, std::optional<store::Document>* out,
             store::ReadResult* read) override {
    return inner_.Get(p, out, read);
  }
  Status RunQuery(const store::Query& q, std::vector<store::Document>* out,
                  store::ReadResult* read) override {
    if (++queries_ == 2) between_();
    return inner_.RunQuery(q, out, read);
  }
  void CommitAsync(store::WriteBatch b,
                   std::function<void(Status, store::CommitResult)> done) override {
    inner_.CommitAsync(std::move(b), std::move(done));
  }
  store::ListenerHandle Listen(store::ChangeListener l) override {
    return inner_.Listen(std::move(l));
  }
  store::Sequence LastSequence() override { return inner_.LastSequence(); }
  void Close() override { inner_.Close(); }

 private:
  store::Store& inner_;
  std::function<void()> between_;
  int queries_ = 0;
};

store::ResourcePath Doc(const std::string& id) {
  store::ResourcePath p;
  EXPECT_TRUE(store::ResourcePath::ParseDocument("c/" + id, &p).ok());
  return p;
}

TEST(VisibleQueryTest, ACommitBetweenPagesGivesTheResultOfOneState) {
  auto memory = store::NewMemoryStore();
  // Only d1 and d7 are shown: the first page, however long, leaves the window short.
  for (int n = 1; n <= 8; ++n) {
    store::WriteBatch b;
    b.writes.push_back(
        store::Write::Set(Doc("d" + std::to_string(n)), {{"n", n}, {"shown", n == 1 || n == 7}}));
    ASSERT_TRUE(memory->Commit(std::move(b)).ok());
  }
  // After the first page, d1 moves to the end and d5, now shown, to the front.
  CommitBetweenPages paged(*memory, [&] {
    store::WriteBatch b;
    b.writes.push_back(store::Write::Set(Doc("d1"), {{"n", 10}, {"shown", true}}));
    b.writes.push_back(store::Write::Set(Doc("d5"), {{"n", 0}, {"shown", true}}));
    ASSERT_TRUE(memory->Commit(std::move(b)).ok());
  });
  store::Query q;
  ASSERT_TRUE(store::ResourcePath::ParseCollection("c", &q.collection).ok());
  store::FieldPath n;
  ASSERT_TRUE(store::FieldPath::FromSegments({"n"}, &n).ok());
  q.order = store::OrderBy{n, false};
  q.limit = 2;
  RowFilter shown = [](const store::Document& d) { return d.fields.at("shown").as_bool(); };
  std::vector<store::Document> docs;
  store::ReadResult read;
  ASSERT_TRUE(RunVisibleQuery(paged, q, shown, &docs, &read).ok());
  std::vector<std::string> ids;
  for (const auto& d : docs) ids.push_back(d.path.id());
  EXPECT_EQ(ids, (std::vector<std::string>{"d5", "d7"}));
  EXPECT_EQ(read.as_of, memory->LastSequence());
}

}  // namespace
}  // namespace tessiv::live
