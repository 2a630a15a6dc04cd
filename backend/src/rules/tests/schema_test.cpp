// The schema form: what it refuses and how it says so, and the catalogue walk that keeps
// every client-writable path declared.
#include "rules/schema.h"

#include <gtest/gtest.h>

#include "rules/catalogue_rules.h"
#include "rules/conditions.h"

namespace tessiv::rules {
namespace {

using store::Map;
using store::Value;

// Commit time in microseconds given to every check; Valid() dates createdAt with it so the
// ServerTime() field passes, and one refusal case subtracts a single microsecond from it.
constexpr int64_t kCommit = 1'765'800'000'000'000;

// Collects the pattern of every catalogue path that has a create or update rule but an empty
// schema, and prints them all together on failure.
TEST(CatalogueWalkTest, EveryClientWritablePathHasASchema) {
  std::vector<std::string> missing;
  for (const auto& path : CatalogueRules()) {
    if ((path.create || path.update) && path.schema.empty()) missing.push_back(path.pattern);
  }
  EXPECT_TRUE(missing.empty()) << "client-writable paths without a schema: "
                               << ::testing::PrintToString(missing);
}

// Every operation is Allow() and no schema is given: the create is still refused with a message
// naming "no schema", while a delete of the same document, which carries no after document, goes
// through.
TEST(CatalogueWalkTest, TheEngineRefusesAnUndeclaredWriteEvenWhenTheRuleAllowsIt) {
  auto store = store::NewMemoryStore();
  std::vector<PathRules> rules;
  rules.push_back({"notes/{id}", Allow(), Allow(), Allow(), Allow(), Allow()});
  RulesPolicy policy(*store, std::move(rules));
  live::AuthContext me;
  me.uid = "u1";
  me.authenticated = true;
  store::Document after;
  store::ResourcePath::Parse("notes/n1", &after.path);
  after.fields = {{"text", "hello"}};
  auto decision = policy.CanWrite(me, after.path, nullptr, &after, live::WriteKind::kCreate);
  EXPECT_FALSE(decision.allowed);
  EXPECT_NE(decision.message.find("no schema"), std::string::npos) << decision.message;
  EXPECT_TRUE(policy.CanWrite(me, after.path, &after, nullptr, live::WriteKind::kDelete).allowed);
}

// The note_ schema covers each field type and each presence and source modifier; vars_ supplies
// the path variable id = "n1" that PathVar("id") is compared with.
class SchemaTest : public ::testing::Test {
 protected:
  // clang-format off
  const Schema note_{{
      // field      type                            presence            source
      {"id",        Text(1, 20),                    kRequired | kFixed, PathVar("id")},
      {"author",    Text(1, 20),                    kRequired | kFixed, Caller()},
      {"title",     Text(2, 5),                     kRequired},
      {"mood",      OneOf({"good", "bad"})},
      {"stars",     Int(1, 5)},
      {"mean",      Number(1, 5)},
      {"pinned",    Bool()},
      {"tags",      ArrayOf(Text(1, 3), 2)},
      {"counts",    MapOf(Int(0), 2)},
      {"scores",    Record({{{"a", Int(1, 5), kRequired}, {"b", Int(1, 5), kRequired}}})},
      {"photo",     Text(0, 10).OrNull()},
      {"status",    Const("draft"),                 kFixed},
      {"createdAt", Time(),                         kFixed,             ServerTime()},
      {"balance",   Any(),                          kOptional,          ByServer()},
      {"likes",     Int(0).StartsAs(0)},
  }};
  // clang-format on
  std::map<std::string, std::string> vars_ = {{"id", "n1"}};

  // The caller is always "u1" and the time is kCommit; passing `before` makes it an update check
  // against the stored fields, as the update test does.
  live::Decision Check(const Map& after, const Map* before = nullptr) {
    SchemaContext ctx;
    ctx.before = before;
    ctx.after = &after;
    ctx.caller = "u1";
    ctx.vars = &vars_;
    ctx.commit_micros = kCommit;
    return CheckSchema(note_, ctx);
  }
  // A document that passes: the required id, author and title, createdAt equal to the commit time,
  // and a complete scores record; every other optional field is absent.
  Map Valid() {
    return {{"id", "n1"},
            {"author", "u1"},
            {"title", "Salut"},
            {"createdAt", store::Timestamp{kCommit}},
            {"scores", Map{{"a", 1}, {"b", 5}}}};
  }
};

TEST_F(SchemaTest, RefusalsNameTheFieldAndTheReason) {
  EXPECT_TRUE(Check(Valid()).allowed) << Check(Valid()).message;
  struct Case {
    const char* field;
    Value value;
    const char* reason;
  };
  // Each case replaces one field of Valid(). "x" has one character, below the minimum of two;
  // "éééééé" has six code points, so it fails on characters and not on its twelve bytes; 2.5 lies
  // within 1 to 5 but is not an integer; "counts.x" and "tags[0]" show that nested failures are
  // named by their path.
  const std::vector<Case> cases = {
      {"title", 42, "a text"},
      {"title", "x", "2 to 5 characters"},
      {"title", "éééééé", "2 to 5 characters"},
      {"mood", "meh", "one of \"bad\", \"good\""},
      {"stars", 6, "an integer of 1 to 5"},
      {"stars", 2.5, "an integer is expected"},
      {"mean", "4", "a number"},
      {"mean", 5.01, "a number of 1 to 5"},
      {"pinned", 1, "true or false"},
      {"tags", store::Array{"a", "b", "c"}, "at most 2 items"},
      {"tags", store::Array{"long"}, "tags[0]"},
      {"counts", Map{{"x", -1}}, "counts.x"},
      {"scores", Map{{"a", 1}}, "scores.b': a value is required"},
      {"scores", Map{{"a", 1}, {"b", 2}, {"c", 3}}, "scores.c': unknown field"},
      {"scores", Map{{"a", 1}, {"b", 9}}, "scores.b"},
      {"photo", 3, "a text"},
      {"status", "published", "\"draft\" is expected"},
      {"id", "n2", "the path's id"},
      {"author", "u2", "must be the caller"},
      {"createdAt", store::Timestamp{kCommit - 1}, "the server's time"},
      {"createdAt", "now", "a timestamp"},
      {"balance", 1'000'000, "the server sets it"},
      {"extra", 1, "unknown field"},
      {"title", nullptr, "a value is required"},
      {"likes", 3, "it must start as 0"},
  };
  for (const auto& c : cases) {
    Map doc = Valid();
    doc[c.field] = c.value;
    auto d = Check(doc);
    EXPECT_FALSE(d.allowed) << c.field;
    // Messages quote the field, as in "Invalid 'title': …", so the leading quote pins the match to
    // the field's own name.
    EXPECT_NE(d.message.find("'" + std::string(c.field)), std::string::npos) << d.message;
    EXPECT_NE(d.message.find(c.reason), std::string::npos) << d.message;
  }
  // An absent required field gives the same refusal as a null one; photo, declared OrNull, accepts
  // null.
  Map no_title = Valid();
  no_title.erase("title");
  EXPECT_EQ(Check(no_title).message, "Invalid 'title': a value is required.");
  Map with_nulls = Valid();
  with_nulls["photo"] = nullptr;
  EXPECT_TRUE(Check(with_nulls).allowed);
}

// Only changed fields are judged: stars at 99 and the undeclared legacy field pass because the
// edit leaves them alone, and likes may become 3 even though a create must start it at 0.
TEST_F(SchemaTest, UpdatesAreJudgedOnWhatTheyChange) {
  Map stored = Valid();
  stored["balance"] = 10;     // Written by the server earlier.
  stored["legacy"] = "kept";  // Undeclared, but left alone by the write.
  stored["stars"] = 99;       // Out of bounds, but not touched.
  Map edit = stored;
  edit["title"] = "Neuf";
  edit["likes"] = 3;
  EXPECT_TRUE(Check(edit, &stored).allowed) << Check(edit, &stored).message;
  struct Case {
    const char* field;
    Value value;
    const char* reason;
  };
  // stored has no status, so adding "draft" counts as changing a kFixed field; the balance moves
  // from 10 to 11 on a ByServer field; legacy is undeclared and now changed.
  for (const auto& c : std::vector<Case>{{"status", "draft", "cannot change"},
                                         {"author", "u1x", "cannot change"},
                                         {"balance", 11, "the server sets it"},
                                         {"legacy", "changed", "unknown field"}}) {
    Map bad = edit;
    bad[c.field] = c.value;
    auto d = Check(bad, &stored);
    EXPECT_FALSE(d.allowed) << c.field;
    EXPECT_NE(d.message.find(c.reason), std::string::npos) << d.message;
  }
  // Removing a required field on update is still refused, even though the field is not otherwise
  // touched.
  Map removed = stored;
  removed.erase("title");
  EXPECT_NE(Check(removed, &stored).message.find("a value is required"), std::string::npos);
}

TEST(CountCharsTest, CountsCodePointsNotBytesOrUtf16Units) {
  EXPECT_EQ(CountChars("abc"), 3u);
  // é takes two bytes in UTF-8, so a byte count would give 5.
  EXPECT_EQ(CountChars("été"), 3u);
  EXPECT_EQ(CountChars("😀😀😀"), 3u);  // Six UTF-16 units, twelve bytes.
}

}  // namespace
}  // namespace tessiv::rules
