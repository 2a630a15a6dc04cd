/*
 * Exercises the analysis, report and shared-report functions against an in-memory store. The store
 * is seeded with one organisation, two services, users of three roles, and four identical
 * published weeks for each scope. Each call goes through a CallContext whose caller, clock and
 * address the helpers set, so tests can move time forward and vary the caller's address.
 */
#include "analysis/analysis_functions.h"

#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>

#include "common/records.h"
#include "common/tests/test_support.h"

namespace tessiv::analysis {
namespace {

namespace json = boost::json;
using common::testing::Put;
using common::testing::Read;
using store::Array;
using store::Map;

// Wednesday 16 December 2026, 12:00 UTC: the previous week is 2026-W50.
constexpr int64_t kNowMs = 1'797'422'400'000;
// One week in milliseconds, used to move the clock to the following week.
constexpr int64_t kWeekMs = 7 * 24 * 3600'000LL;

// A model that always fails, to force the fallback path.
class FailingWriter final : public AnalysisWriter {
 public:
  store::Status Write(const ScopeFigures&, json::object*) override {
    return store::Status::Unavailable("model service unreachable");
  }
};

class AnalysisFunctionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Put(*store_, "orgs/acme", {{"name", "Acme"}, {"settings", Map{{"timeZone", "Europe/Paris"}}}});
    Put(*store_, "orgs/acme/services/tech", {{"name", "Tech"}, {"parentId", nullptr}});
    Put(*store_, "orgs/acme/services/ops", {{"name", "Opérations"}, {"parentId", nullptr}});
    Put(*store_, common::UserPath("acme", "chief"), {{"role", "admin"}});
    Put(*store_, common::UserPath("acme", "boss"), {{"role", "manager"}});
    // The manager's scope covers `tech` only, so `ops` and the whole organisation lie outside it.
    Put(*store_, "orgs/acme/managerScopes/boss", {{"allServiceIds", Array{"tech"}}});
    Put(*store_, common::UserPath("acme", "emp"),
        {{"role", "employee"}, {"primaryServiceId", "tech"}});
    // Weeks 2026-W47 to W50 for every scope, each with 14 respondents out of 20, above the
    // threshold of 5, so none is anonymised.
    for (const char* scope : {"global", "tech", "ops"}) {
      for (const char* week : {"2026-W47", "2026-W48", "2026-W49", "2026-W50"}) {
        Put(*store_, std::string("orgs/acme/managerStats/weekly_") + scope + "_" + week,
            {{"weekId", week},
             {"memberCount", 20},
             {"anonymityThreshold", 5},
             {"isAnonymized", false},
             {"pulseScore", 64.0},
             {"mood", Map{{"global", 3.6}}},
             {"checkin", Map{{"rate", 70.0}, {"respondentCount", 14}}},
             {"insights", Array{}}});
      }
    }
  }

  functions::CallOutcome Call(const functions::FunctionDefinition& f, const std::string& uid,
                              json::value data, int64_t now_ms = kNowMs,
                              const std::string& address = "192.0.2.7") {
    functions::CallContext ctx;
    // An empty uid leaves `ctx.caller` unset, giving an unauthenticated call; the password checks
    // rely on this.
    if (!uid.empty())
      ctx.caller = auth::Identity{uid, uid + "@acme.test", "s", {{"orgId", "acme"}}, 0};
    ctx.now_ms = now_ms;
    ctx.address = address;
    return f.run(ctx, data);
  }
  // A refused call is folded into an object with `status` and `message`, so a result can be tested
  // for refusal by the presence of `status`.
  json::object Analyse(const std::string& uid, json::value scope, bool force = false,
                       AnalysisWriter* model = nullptr) {
    const auto f = GenerateAiAnalysisFunction(*store_, zones_, *rules_, model);
    auto out = Call(f, uid, json::object{{"scopeId", scope}, {"forceRefresh", force}});
    if (!out.ok()) return json::object{{"status", out.status}, {"message", out.message}};
    return out.result->as_object();
  }

  std::unique_ptr<store::Store> store_ = store::NewMemoryStore();
  jobs::TimeZoneCache zones_;
  std::unique_ptr<AnalysisWriter> rules_ = NewRuleBasedWriter();
};

// Each row gives a caller and a scope (null for the whole organisation) and the status expected,
// or an empty string when the call must succeed.
TEST_F(AnalysisFunctionsTest, AnalysesOnlyTheCallersScopesAndCachesPerWeek) {
  struct Case {
    const char* uid;
    json::value scope;
    const char* refusal;  // Empty: allowed.
  } cases[] = {
      {"boss", "tech", ""},
      {"boss", "ops", "permission-denied"},
      {"boss", nullptr, "permission-denied"},  // The whole organisation: administrators only.
      {"emp", "tech", "permission-denied"},
      {"chief", nullptr, ""},
      {"chief", "ops", ""},
      {"chief", "../tech", "invalid-argument"},
  };
  for (const auto& c : cases) {
    const auto out = Analyse(c.uid, c.scope);
    EXPECT_EQ(out.contains("status") ? std::string(out.at("status").as_string()) : "", c.refusal)
        << c.uid << " " << json::serialize(c.scope);
  }

  // The table's first row already analysed `tech` for this week, so this call is served from the
  // cache.
  const auto first = Analyse("boss", "tech");
  EXPECT_TRUE(first.at("cached").as_bool()) << "the table above computed it";
  EXPECT_TRUE(first.at("success").as_bool());
  EXPECT_EQ(first.at("analysis").at("weekId").as_string(), "2026-W50");
  EXPECT_EQ(first.at("analysis").at("model").as_string(), "rules-v1");
  // A forced refresh recomputes the analysis, and it must equal the cached one because the same
  // figures go into the rule-based writer.
  const auto forced = Analyse("boss", "tech", true);
  EXPECT_FALSE(forced.at("cached").as_bool());
  EXPECT_FALSE(forced.at("fallback").as_bool());
  EXPECT_EQ(forced.at("analysis"), first.at("analysis"));
}

// When the model fails, the rules' analysis is returned and flagged as a fallback, and nothing is
// stored under the scope and week.
TEST_F(AnalysisFunctionsTest, AFailingModelFallsBackToTheRulesAndIsNotCached) {
  FailingWriter model;
  const auto out = Analyse("chief", "ops", false, &model);
  EXPECT_TRUE(out.at("fallback").as_bool());
  EXPECT_FALSE(out.at("cached").as_bool());
  EXPECT_EQ(out.at("analysis").at("model").as_string(), "rules-v1");
  EXPECT_FALSE(Read(*store_, "orgs/acme/aiAnalyses/ops_2026-W50").has_value());
}

TEST_F(AnalysisFunctionsTest, ReportsAreForAdministratorsOncePerWeek) {
  const auto report = GenerateReportFunction(*store_, zones_);
  const json::object data{{"orgId", "acme"}};
  EXPECT_EQ(Call(report, "boss", data).status, "permission-denied");
  // An administrator of acme who names another organisation is refused.
  EXPECT_EQ(Call(report, "chief", json::object{{"orgId", "other"}}).status, "permission-denied");
  const auto made = Call(report, "chief", data);
  ASSERT_TRUE(made.ok()) << made.message;
  const std::string id = made.result->at("reportId").as_string().c_str();
  const auto doc = Read(*store_, "orgs/acme/reports/" + id);
  ASSERT_TRUE(doc.has_value());
  // 13/12/2026 is the Sunday that closes 2026-W50, the last complete week before the Wednesday of
  // kNowMs.
  EXPECT_EQ(common::StringField(doc->fields, "periodEnd"), "13/12/2026");
  EXPECT_TRUE(common::TimeField(doc->fields, "generatedAt").has_value());
  for (const char* field :
       {"title", "periodStart", "summary", "weeklyData", "services", "alerts", "highlights"}) {
    EXPECT_TRUE(doc->fields.count(field)) << field;
  }

  // Four days later is Sunday 20 December, so the limit looks at the Sunday before, 13 December;
  // the previous end is not before it, and the call is refused.
  const auto again = Call(report, "chief", data, kNowMs + 4 * 24 * 3600'000LL);  // Sunday.
  EXPECT_EQ(again.status, "failed-precondition");
  EXPECT_EQ(again.message, kReportLimitMessage);
  // A week later, on Wednesday 23 December, the most recent past Sunday is the 20th, which lies
  // after 13/12, so a new report is allowed.
  const auto next = Call(report, "chief", data, kNowMs + kWeekMs);
  ASSERT_TRUE(next.ok()) << next.message;
  EXPECT_NE(next.result->at("reportId").as_string(), id);
}

class SharedReportTest : public AnalysisFunctionsTest {
 protected:
  void SetUp() override {
    AnalysisFunctionsTest::SetUp();
    // `r1` is shared with the digest of ABC234; `private` has no digest at all.
    Put(*store_, "orgs/acme/reports/r1",
        {{"title", "Rapport"}, {"sharePasswordHash", Sha256Hex("ABC234")}, {"orgName", "Acme"}});
    Put(*store_, "orgs/acme/reports/private", {{"title", "Pas partagé"}});
  }
  functions::CallOutcome Check(const std::string& id, const std::string& password,
                               int64_t now_ms = kNowMs, const std::string& address = "192.0.2.7") {
    return Call(verify_, "",
                json::object{{"orgId", "acme"}, {"reportId", id}, {"password", password}}, now_ms,
                address);
  }
  bool Opens(const functions::CallOutcome& out) {
    return out.ok() && out.result->at("report").is_object();
  }

  // Declared before `verify_` so that the guard exists when the function is built from it.
  ShareGuard guard_;
  functions::FunctionDefinition verify_ = VerifyReportPasswordFunction(*store_, guard_);
};

TEST_F(SharedReportTest, OnlyTheCurrentPasswordOpensASharedReportAndNeverShowsTheDigest) {
  EXPECT_FALSE(verify_.requires_auth);
  const auto right = Check("r1", "ABC234");
  ASSERT_TRUE(Opens(right));
  EXPECT_EQ(right.result->at("report").at("title").as_string(), "Rapport");
  EXPECT_FALSE(right.result->at("report").as_object().contains("sharePasswordHash"));
  EXPECT_EQ(json::serialize(*right.result).find(Sha256Hex("ABC234")), std::string::npos);

  // These three failures come from the same address but name three different reports, so only the
  // address count reaches 3. That is still within the free failures, which is why the next correct
  // check opens.
  EXPECT_FALSE(Opens(Check("r1", "ABC235")));
  EXPECT_FALSE(Opens(Check("private", "")));
  EXPECT_FALSE(Opens(Check("missing", "ABC234")));
  EXPECT_TRUE(Opens(Check("r1", "ABC234"))) << "three failures are free";

  // Sharing again replaces the password; the old one stops at once.
  Put(*store_, "orgs/acme/reports/r1",
      {{"title", "Rapport"}, {"sharePasswordHash", Sha256Hex("XYZ789")}, {"orgName", "Acme"}});
  // The new digest resets r1's count, and the old password now fails.
  EXPECT_FALSE(Opens(Check("r1", "ABC234")));
  EXPECT_TRUE(Opens(Check("r1", "XYZ789")));
}

TEST_F(SharedReportTest, RepeatedFailuresSlowDownThenLockTheReport) {
  // Guesses from a new address each time: the report's own count stops them.
  int64_t now = kNowMs;
  int failures = 0, slowed = 0;
  for (int i = 0; failures < 10 && i < 100; ++i) {
    const auto out =
        Check("r1", "AAAA" + std::to_string(10 + i), now, "198.51.100." + std::to_string(i));
    // A refused wait does not count as a failure. Advancing 5 minutes outlasts any delay before
    // the lock, which is at most 32 s.
    if (out.status == "resource-exhausted") {
      ++slowed;
      now += 5 * 60'000;  // Sits the growing delay out.
    } else {
      ASSERT_FALSE(Opens(out));
      ++failures;
      // 500 ms is shorter than the first 1 s delay, so each attempt after the 4th to 9th failure
      // is refused once: that makes six refusals.
      now += 500;
    }
  }
  EXPECT_EQ(slowed, 6) << "the fourth to ninth failures each impose a wait";
  // Thirty minutes after the 10th failure, from an address never used, even the right password is
  // refused while the one-hour lock lasts.
  const auto locked = Check("r1", "ABC234", now + 30 * 60'000, "203.0.113.1");
  EXPECT_EQ(locked.status, "resource-exhausted") << "locked even for the right password";
  EXPECT_NE(locked.message.find("Réessaie dans"), std::string::npos);
  EXPECT_TRUE(Opens(Check("r1", "ABC234", now + 61 * 60'000, "203.0.113.1"))) << "for an hour";
}

}  // namespace
}  // namespace tessiv::analysis
