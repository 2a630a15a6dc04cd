/*
 * Covers how values convert from boost::json text through FromJson and back through ToJson, how
 * they survive EncodeValue and DecodeValue, and how CompareValues orders them. It also covers how
 * resource paths and field paths are parsed and checked, and what shape generated document ids
 * have. Errors must carry kInvalidArgument and a message naming the field at fault.
 */
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <regex>

#include "store/path.h"
#include "store/value.h"

namespace tessiv::store {
namespace {

// boost::json::parse throws on text that is not JSON. allow_server defaults to false, so
// server-value tags are refused.
Status Parse(const std::string& text, Value* out, bool allow_server = false) {
  return FromJson(boost::json::parse(text), allow_server, out);
}

TEST(ValueJsonTest, RoundTripKeepsTypes) {
  // The cases cover the $time tag, the $map wrapper for a key starting with $, dotted and emoji
  // keys, an integer above 2^53 and the lowest 64-bit integer.
  const char* cases[] = {
      R"({"n":null,"b":true,"i":42,"d":2.5,"s":"Zoé","t":{"$time":1765800000123456}})",
      R"({"😀":["u1","u2"],"a.b":{"c d":1},"nested":[{"x":1}]})",
      R"({"wrapped":{"$map":{"$price":3}}})",
      R"({"big":9007199254740993,"neg":-9223372036854775808})",
  };
  for (const char* text : cases) {
    Value v;
    ASSERT_TRUE(Parse(text, &v).ok()) << text;
    // Equality of the JSON trees requires ToJson to give back the same tags and number forms.
    EXPECT_EQ(boost::json::parse(text), ToJson(v)) << text;
    Value back;
    ASSERT_TRUE(DecodeValue(EncodeValue(v), &back).ok());
    EXPECT_EQ(CompareValues(v, back), 0) << text;
  }
  Value v;
  ASSERT_TRUE(Parse(R"({"i":3,"d":3.0})", &v).ok());
  EXPECT_EQ(v.as_map().at("i").type(), Value::Type::kInt);
  EXPECT_EQ(v.as_map().at("d").type(), Value::Type::kDouble);
  // The int 3 and the double 3.0 keep separate types yet compare equal.
  EXPECT_TRUE(v.as_map().at("i") == v.as_map().at("d"));
}

TEST(ValueJsonTest, RejectsMalformedValuesNamingTheField) {
  struct Case {
    std::string json;
    std::string expected;
  };
  std::string deep = "1";
  // Twenty-one wrappings around 1 are deeper than the 20-level limit.
  for (int i = 0; i < 21; ++i) deep = "{\"k\":" + deep + "}";
  const Case cases[] = {
      {R"({"a":{"$bogus":1}})", "a: unknown tag '$bogus'"},
      {R"({"a":{"$time":"yesterday"}})", "a: $time needs an integer"},
      {R"({"a":[[1]]})", "a[0]: an array may not directly hold an array"},
      {R"({"a":{"$increment":1}})", "a: $increment is only allowed"},
      {R"({"a":18446744073709551615})", "a: integer out of the 64-bit range"},
      {deep, "nested deeper than 20 levels"},
  };
  for (const auto& c : cases) {
    Value v;
    Status s = Parse(c.json, &v);
    EXPECT_EQ(s.code(), Code::kInvalidArgument) << c.json;
    EXPECT_NE(s.message().find(c.expected), std::string::npos) << s.message();
  }
  Value v;
  // With allow_server, $arrayUnion and $delete are accepted. A server value inside an $arrayUnion
  // operand is still refused.
  EXPECT_TRUE(Parse(R"({"a":{"$arrayUnion":[1,"x"]},"b":{"$delete":true}})", &v, true).ok());
  EXPECT_EQ(Parse(R"({"a":{"$arrayUnion":[{"$increment":1}]}})", &v, true).code(),
            Code::kInvalidArgument);
}

TEST(ValueOrderTest, FollowsTheDocumentedTypeOrder) {
  // Null comes first, then false and true, then numbers by value with ints and doubles mixed (-1.5
  // < 1 < 1.5), then timestamps, strings, arrays and maps.
  const Value ordered[] = {Value(),           Value(false),    Value(true),         Value(-1.5),
                           Value(int64_t{1}), Value(1.5),      Value(Timestamp{5}), Value("a"),
                           Value("é"),        Value(Array{1}), Value(Map{{"a", 1}})};
  for (std::size_t i = 0; i + 1 < std::size(ordered); ++i) {
    EXPECT_LT(CompareValues(ordered[i], ordered[i + 1]), 0) << i;
    EXPECT_GT(CompareValues(ordered[i + 1], ordered[i]), 0) << i;
  }
  // Mixed int and double compare exactly even beyond 2^53.
  EXPECT_LT(CompareValues(Value(int64_t{9007199254740993}), Value(9007199254740994.0)), 0);
  // 2^53+1 has no exact double. Converting it would round to 2^53, which is 9007199254740992.0,
  // and would wrongly compare equal.
  EXPECT_FALSE(Value(int64_t{9007199254740993}) == Value(9007199254740992.0));
}

TEST(ValueCodecTest, CorruptBytesAreRefused) {
  const std::string good = EncodeValue(Value(Map{{"k", Value(Array{1, "x"})}}));
  // Every strict prefix of a valid encoding, including the empty one, must fail to decode.
  for (std::size_t cut = 0; cut < good.size(); ++cut) {
    Value v;
    EXPECT_FALSE(DecodeValue(good.substr(0, cut), &v).ok()) << cut;
  }
}

TEST(PathTest, ValidatesSegmentsAndLength) {
  struct Case {
    std::string path;
    std::string expected;  // Empty: valid.
  };
  // The "orgs/" prefix plus 1500 letters makes 1505 bytes, which is over the limit.
  const Case cases[] = {
      {"orgs/o1/users/u1", ""},
      {"orgs", ""},
      {"", "path is empty"},
      {"orgs//users", "empty segment"},
      {"orgs/o1/", "empty segment"},
      {"/orgs", "empty segment"},
      {"orgs/./x", "'.' or '..'"},
      {"orgs/..", "'.' or '..'"},
      {"orgs/\xff", "not valid UTF-8"},
      {"orgs/" + std::string(1500, 'a'), "longer than 1500 bytes"},
  };
  for (const auto& c : cases) {
    ResourcePath p;
    Status s = ResourcePath::Parse(c.path, &p);
    if (c.expected.empty()) {
      EXPECT_TRUE(s.ok()) << c.path << ": " << s.message();
    } else {
      EXPECT_NE(s.message().find(c.expected), std::string::npos) << c.path << ": " << s.message();
    }
  }
  ResourcePath doc;
  ASSERT_TRUE(ResourcePath::ParseDocument("orgs/o1/users/u1", &doc).ok());
  EXPECT_EQ(doc.Parent().str(), "orgs/o1/users");
  EXPECT_EQ(doc.Parent().Parent().str(), "orgs/o1");
  EXPECT_EQ(doc.id(), "u1");
  // A three-segment path is refused as a document, and the two-segment path at 835 is refused as a
  // collection.
  EXPECT_FALSE(ResourcePath::ParseDocument("orgs/o1/users", &doc).ok());
  EXPECT_FALSE(ResourcePath::ParseCollection("orgs/o1", &doc).ok());
}

TEST(PathTest, FieldPathsAddressKeysWithDots) {
  FieldPath f;
  ASSERT_TRUE(FieldPath::Parse("reactions.`a.b`", &f).ok());
  EXPECT_EQ(f.segments(), (std::vector<std::string>{"reactions", "a.b"}));
  EXPECT_EQ(f.CanonicalString(), "reactions.`a.b`");
  ASSERT_TRUE(FieldPath::Parse("reactions.😀", &f).ok());
  EXPECT_EQ(f.segments()[1], "😀");
  FieldPath back;
  // The canonical string quotes the backtick and the backslash so that parsing it gives the
  // segment back.
  ASSERT_TRUE(FieldPath::Parse(FieldPath({"x", "a`b\\c"}).CanonicalString(), &back).ok());
  EXPECT_EQ(back.segments()[1], "a`b\\c");
  EXPECT_FALSE(FieldPath::Parse("a..b", &f).ok());
  EXPECT_FALSE(FieldPath::Parse("a.`b", &f).ok());
}

TEST(PathTest, GeneratedIdsAreTwentyAlphanumerics) {
  const std::regex shape("[A-Za-z0-9]{20}");
  std::set<std::string> ids;
  // Two hundred ids must all be distinct.
  for (int i = 0; i < 200; ++i) {
    std::string id = NewDocumentId();
    EXPECT_TRUE(std::regex_match(id, shape)) << id;
    ids.insert(id);
  }
  EXPECT_EQ(ids.size(), 200u);
}

}  // namespace
}  // namespace tessiv::store
