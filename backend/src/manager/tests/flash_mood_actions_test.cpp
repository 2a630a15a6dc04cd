/*
 * Tests the flash mood reminder function on a memory store. The store holds the organisation acme,
 * the service tech, its manager "boss" who wrote flash mood f1 for tech, an administrator "chief",
 * and three tech members of whom u1 has already answered. Each call runs as the given uid with an
 * injected clock, and Reminded counts that user's notifications of type flashmood_reminder. The
 * test checks who may remind, whom a reminder reaches, the one-hour gap between reminders and the
 * refusal once the flash mood has expired.
 */
#include "manager/flash_mood_actions.h"

#include <gtest/gtest.h>

#include "common/records.h"
#include "common/tests/test_support.h"

namespace tessiv::manager {
namespace {

using common::testing::IntAt;
using common::testing::List;
using common::testing::Put;

// The clock is in milliseconds; expiresAt is three hours later, stored in microseconds (×1000).
constexpr int64_t kNowMs = 1'765'800'000'000;

class RemindFlashMoodTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Put(*store_, "orgs/acme", {{"name", "Acme"}});
    Put(*store_, "orgs/acme/services/tech", {{"name", "Tech"}, {"parentId", nullptr}});
    Put(*store_, common::UserPath("acme", "boss"),
        {{"role", "manager"}, {"primaryServiceId", "tech"}});
    Put(*store_, common::UserPath("acme", "chief"), {{"role", "admin"}});
    for (const char* u : {"u1", "u2", "u3"}) {
      Put(*store_, common::UserPath("acme", u), {{"serviceIds", store::Array{"tech"}}});
    }
    Put(*store_, "orgs/acme/flashmoods/f1",
        {{"createdBy", "boss"},
         {"question", "Ça va ?"},
         {"questionType", "yes_no"},
         {"audienceType", "services"},
         {"audienceServiceIds", store::Array{"tech"}},
         {"status", "active"},
         {"expiresAt", store::Timestamp{(kNowMs + 3 * 3600'000) * 1000}}});
    Put(*store_, "orgs/acme/flashmoods/f1/responses/u1", {{"uid", "u1"}, {"answer", "yes"}});
  }
  functions::CallOutcome Call(const std::string& who, int64_t now_ms = kNowMs,
                              const std::string& org = "acme") {
    functions::CallContext ctx;
    // The caller's claims always name acme, so passing another orgId tests a mismatch between the
    // request and the caller's organisation.
    ctx.caller = auth::Identity{who, who + "@acme.test", "s", {{"orgId", "acme"}}, 0};
    ctx.now_ms = now_ms;
    return remind_.run(ctx, boost::json::object{{"orgId", org}, {"flashMoodId", "f1"}});
  }
  int Reminded(const std::string& uid) {
    int n = 0;
    for (const auto& d : List(*store_, common::NotificationsPath("acme", uid))) {
      n += common::StringField(d.fields, "type") == "flashmood_reminder";
    }
    return n;
  }

  std::unique_ptr<store::Store> store_ = store::NewMemoryStore();
  functions::FunctionDefinition remind_ = RemindFlashMoodFunction(*store_);
};

TEST_F(RemindFlashMoodTest, RemindsThoseWhoHaveNotAnsweredOnceAnHour) {
  EXPECT_EQ(Call("u2").status, "permission-denied") << "only its author";
  EXPECT_EQ(Call("boss", kNowMs, "other").status, "permission-denied");
  auto first = Call("boss");
  ASSERT_TRUE(first.ok()) << first.message;
  // u2 and u3 are reminded: u1 has already answered and the author receives nothing.
  EXPECT_EQ(first.result->at("reminded").as_int64(), 2);
  EXPECT_EQ(Reminded("u1"), 0) << "already answered";
  EXPECT_EQ(Reminded("u2"), 1);
  EXPECT_EQ(Reminded("boss"), 0);
  const auto again = Call("boss", kNowMs + 60'000);
  EXPECT_EQ(again.status, "resource-exhausted");
  EXPECT_EQ(again.message, "Une relance a déjà été envoyée il y a moins d'une heure.");
  // An administrator may remind too, once the hour has passed; the flash mood has not
  // closed yet.
  ASSERT_TRUE(Call("chief", kNowMs + 3600'000 + 1000).ok());
  EXPECT_EQ(Reminded("u2"), 2);
  EXPECT_EQ(IntAt(*store_, "orgs/acme/flashmoods/f1", "remindCount"), 2);
  // Four hours in, the flash mood has passed expiresAt.
  EXPECT_EQ(Call("boss", kNowMs + 4 * 3600'000).status, "failed-precondition") << "closed";
}

}  // namespace
}  // namespace tessiv::manager
