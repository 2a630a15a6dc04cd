/*
 * Tests flash moods, both the pure audience rules (service-tree expansion and scope narrowing) and
 * the FlashMoods triggers and Tick on an in-memory store. The fixture has tech with web beneath
 * it, sales on its own, a manager boss in tech, u1 to u3 in web, seller in sales and an anonymity
 * threshold of 3. Moods are created as documents and answered through their responses
 * subcollection, and Settle waits for the triggers to finish. The cases cover the target count,
 * notifications, counting and paying each answer once, hiding the split below the threshold,
 * reminders and closing at expiry.
 */
#include "wellbeing/flash_moods.h"

#include <gtest/gtest.h>

#include "common/records.h"
#include "common/tests/test_support.h"
#include "jobs/clock.h"
#include "zidaz/zidaz.h"

namespace tessiv::wellbeing {

using common::BoolField;
using common::IntField;
using common::MapField;
using common::MustPath;
using common::ServerTimestamp;
using common::StringField;
using common::StringList;
using common::UserPath;
using zidaz::LedgerPath;
using zidaz::WalletPath;
namespace {

using common::testing::IntAt;
using common::testing::List;
using common::testing::Put;
using common::testing::Read;
using jobs::kMicrosPerHour;

// The real clock is read once. Expiries are set relative to it, and Tick is always given explicit
// instants.
const int64_t kNow = jobs::SystemNowMicros();

// Builds a bare document for the pure audience function, which needs no store.
store::Document Doc(const std::string& path, store::Map fields) {
  return {MustPath(path), std::move(fields), 1, {}, {}};
}

// Members are matched through serviceIds or primaryServiceId, a chosen service includes every
// service below it, and the creator and inactive users are left out. For example, ana choosing web
// and sales gives only bob: ana is the creator, and old in web is inactive.
TEST(FlashMoodAudienceTest, ExpandsServicesDownTheTreeAndNeverAsksTheCreator) {
  const std::vector<store::Document> services = {
      Doc("orgs/a/services/tech", {{"parentId", nullptr}}),
      Doc("orgs/a/services/web", {{"parentId", "tech"}}),
      Doc("orgs/a/services/front", {{"parentId", "web"}}),
      Doc("orgs/a/services/sales", {{"parentId", nullptr}})};
  const std::vector<store::Document> users = {
      Doc("orgs/a/users/boss", {{"serviceIds", store::Array{"tech"}}}),
      Doc("orgs/a/users/ana", {{"serviceIds", store::Array{"front"}}}),
      Doc("orgs/a/users/bob", {{"primaryServiceId", "sales"}}),
      Doc("orgs/a/users/old", {{"serviceIds", store::Array{"web"}}, {"isActive", false}})};
  struct Case {
    store::Map mood;
    std::vector<std::string> audience;
  } cases[] = {
      {{{"createdBy", "boss"}, {"audienceType", "organization"}}, {"ana", "bob"}},
      {{{"createdBy", "boss"},
        {"audienceType", "services"},
        {"audienceServiceIds", store::Array{"tech"}}},
       {"ana"}},
      {{{"createdBy", "ana"},
        {"audienceType", "services"},
        {"audienceServiceIds", store::Array{"web", "sales"}}},
       {"bob"}},
      // "Par services" with no service chosen asks everybody.
      {{{"createdBy", "boss"},
        {"audienceType", "services"},
        {"audienceServiceIds", store::Array{}}},
       {"ana", "bob"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FlashMoodAudience(c.mood, users, services), c.audience);
  }
}

class FlashMoodsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // With a threshold of 3, the answer split stays hidden until three people have answered.
    Put(*store_, "orgs/acme",
        {{"name", "Acme"}, {"settings", store::Map{{"anonymityThreshold", 3}}}});
    Put(*store_, "orgs/acme/services/tech", {{"name", "Tech"}, {"parentId", nullptr}});
    Put(*store_, "orgs/acme/services/web", {{"name", "Web"}, {"parentId", "tech"}});
    Put(*store_, "orgs/acme/services/sales", {{"name", "Ventes"}, {"parentId", nullptr}});
    Put(*store_, UserPath("acme", "boss"),
        {{"role", "manager"}, {"primaryServiceId", "tech"}, {"serviceIds", store::Array{"tech"}}});
    for (const char* u : {"u1", "u2", "u3"}) {
      Put(*store_, UserPath("acme", u), {{"serviceIds", store::Array{"web"}}});
    }
    Put(*store_, UserPath("acme", "seller"), {{"serviceIds", store::Array{"sales"}}});
    runner_ = std::make_unique<triggers::TriggerRunner>(*store_);
    // Registers each trigger definition FlashMoods provides before starting the runner.
    for (auto& definition : moods_.Definitions()) runner_->Register(std::move(definition));
    ASSERT_TRUE(runner_->Start().ok());
  }

  // Every mood made here comes from boss and targets tech. targetCount and responseCount start at
  // 0 and are filled in by the trigger.
  void CreateMood(const std::string& id, const std::string& type, int64_t expires) {
    Put(*store_, "orgs/acme/flashmoods/" + id,
        {{"orgId", "acme"},
         {"createdBy", "boss"},
         {"createdByName", "Claire"},
         {"question", "Ça va ?"},
         {"questionType", type},
         {"audienceType", "services"},
         {"audienceServiceIds", store::Array{"tech"}},
         {"targetCount", 0},
         {"responseCount", 0},
         {"status", "active"},
         {"expiresAt", store::Timestamp{expires}},
         {"createdAt", ServerTimestamp()}});
  }
  void Answer(const std::string& mood, const std::string& uid, store::Value answer) {
    Put(*store_, "orgs/acme/flashmoods/" + mood + "/responses/" + uid,
        {{"uid", uid}, {"answer", std::move(answer)}, {"respondedAt", ServerTimestamp()}});
  }
  void Settle() { ASSERT_TRUE(runner_->WaitIdle(20'000'000)); }
  int64_t Count(const std::string& mood, const std::string& field) {
    return IntAt(*store_, "orgs/acme/flashmoods/" + mood, field);
  }
  bool Notified(const std::string& uid, const std::string& id) {
    return Read(*store_, UserPath("acme", uid) + "/notifications/" + id).has_value();
  }

  std::unique_ptr<store::Store> store_ = store::NewMemoryStore();
  FlashMoods moods_{*store_};
  std::unique_ptr<triggers::TriggerRunner> runner_;
};

// boss manages only tech, so the trigger rewrites his organisation-wide audience to the services
// [tech]. That targets u1 to u3 and not seller.
TEST_F(FlashMoodsTest, AManagersFlashMoodStaysInTheirScope) {
  // "For the whole organisation" from a manager of tech: tech and below only.
  Put(*store_, "orgs/acme/flashmoods/all",
      {{"createdBy", "boss"},
       {"question", "Ça va ?"},
       {"questionType", "yes_no"},
       {"audienceType", "organization"},
       {"audienceServiceIds", store::Array{}},
       {"status", "active"},
       {"expiresAt", store::Timestamp{kNow + 24 * kMicrosPerHour}}});
  Settle();
  auto mood = Read(*store_, "orgs/acme/flashmoods/all");
  EXPECT_EQ(StringField(mood->fields, "audienceType"), "services");
  EXPECT_EQ(common::StringList(mood->fields, "audienceServiceIds"),
            std::vector<std::string>{"tech"});
  EXPECT_EQ(Count("all", "targetCount"), 3);
  EXPECT_FALSE(Notified("seller", "flashmood_all"));

  // The pure rule: chosen services outside the scope are dropped; administrators keep
  // their audience.
  rules::ScopeAccess web{false, {"web"}};
  store::Map chosen{{"audienceType", "services"},
                    {"audienceServiceIds", store::Array{"web", "sales"}}};
  // A non-administrator scoped to web keeps web and loses sales. An administrator gets nullopt,
  // meaning the audience is left as chosen, and an empty scope leaves an empty list.
  EXPECT_EQ(NarrowedAudience(chosen, web, {}), std::vector<std::string>{"web"});
  EXPECT_EQ(NarrowedAudience(chosen, rules::ScopeAccess{true, {}}, {}), std::nullopt);
  EXPECT_EQ(NarrowedAudience(chosen, rules::ScopeAccess{}, {}), std::vector<std::string>{});
}

TEST_F(FlashMoodsTest, CreationCountsTheAudienceAndNotifiesIt) {
  CreateMood("f1", "yes_no", kNow + 24 * kMicrosPerHour);
  Settle();
  EXPECT_EQ(Count("f1", "targetCount"), 3);
  // The creator boss and the out-of-audience seller get no notification.
  for (const char* u : {"u1", "u2", "u3"}) EXPECT_TRUE(Notified(u, "flashmood_f1")) << u;
  EXPECT_FALSE(Notified("boss", "flashmood_f1"));
  EXPECT_FALSE(Notified("seller", "flashmood_f1"));
  auto n = Read(*store_, UserPath("acme", "u1") + "/notifications/flashmood_f1");
  EXPECT_EQ(StringField(n->fields, "type"), "flashmood_created");
  EXPECT_FALSE(BoolField(n->fields, "isRead", true));
}

TEST_F(FlashMoodsTest, AnswersCountOncePayTheRewardAndRefuseStrangers) {
  CreateMood("f1", "yes_no", kNow + 24 * kMicrosPerHour);
  CreateMood("f2", "rating", kNow + 24 * kMicrosPerHour);
  Settle();
  Answer("f1", "u1", "yes");
  Answer("f1", "u2", "no_opinion");
  // seller was not asked, boss created the mood and 9 is not a mark, so none of these is counted
  // or paid.
  Answer("f1", "seller", "yes");  // Not asked.
  Answer("f1", "boss", "no");     // Its creator.
  Answer("f2", "u1", 4);
  Answer("f2", "u2", 2);
  Answer("f2", "u3", 9);  // Not a mark.
  Settle();
  // A second answer: the document is replaced, then deleted and written again.
  Answer("f1", "u1", "no");
  store::WriteBatch del;
  del.writes.push_back(store::Write::Delete(MustPath("orgs/acme/flashmoods/f1/responses/u1")));
  ASSERT_TRUE(store_->Commit(std::move(del)).ok());
  Answer("f1", "u1", "no");
  Settle();

  // Two answers under a threshold of three: how they split stays with the server.
  EXPECT_EQ(Count("f1", "responseCount"), 2);
  EXPECT_TRUE(BoolField(Read(*store_, "orgs/acme/flashmoods/f1")->fields, "resultsHidden", false));
  for (const char* hidden : {"yesCount", "noCount", "noOpinionCount"}) {
    EXPECT_EQ(Count("f1", hidden), -999) << hidden;
  }
  EXPECT_EQ(IntAt(*store_, "orgs/acme/flashmoodTallies/f1", "yesCount"), 1);
  EXPECT_EQ(IntAt(*store_, "orgs/acme/flashmoodTallies/f1", "noOpinionCount"), 1);
  EXPECT_EQ(Count("f2", "responseCount"), 2);
  EXPECT_EQ(Count("f2", "ratingSum"), -999);
  EXPECT_EQ(IntAt(*store_, "orgs/acme/flashmoodTallies/f2", "ratingCount"), 2);
  EXPECT_EQ(IntAt(*store_, "orgs/acme/flashmoodTallies/f2", "ratingSum"), 6);
  // The third answer reaches the threshold: the whole split shows at once.
  Answer("f1", "u3", "yes");
  Settle();
  EXPECT_EQ(Count("f1", "responseCount"), 3);
  EXPECT_FALSE(BoolField(Read(*store_, "orgs/acme/flashmoods/f1")->fields, "resultsHidden", true));
  // u1's first "yes" plus u3's "yes" gives 2. u2's no_opinion gives 1, and u1's later "no" was
  // never counted.
  EXPECT_EQ(Count("f1", "yesCount"), 2);
  EXPECT_EQ(Count("f1", "noOpinionCount"), 1);
  EXPECT_EQ(Count("f1", "noCount"), 0);

  // Each counted answer pays 20, so u1 earns 40 for answering f1 and f2.
  EXPECT_EQ(IntAt(*store_, WalletPath("acme", "u1"), "balance"), 40);  // Two flash moods.
  EXPECT_EQ(IntAt(*store_, WalletPath("acme", "u3"), "balance"), 20);  // f1 only: 9 is no mark.
  EXPECT_EQ(IntAt(*store_, WalletPath("acme", "seller"), "balance"), -999);
  auto entry = Read(*store_, LedgerPath("acme", "u2") + "/flashmood_f1");
  ASSERT_TRUE(entry);
  EXPECT_EQ(StringField(entry->fields, "source"), "flashmood");
  EXPECT_EQ(IntField(entry->fields, "amount"), 20);
  auto wallet = Read(*store_, WalletPath("acme", "u2"));
  EXPECT_EQ(StringList(*MapField(wallet->fields, "pendingCelebration"), "sources"),
            std::vector<std::string>{"flashmood"});
}

TEST_F(FlashMoodsTest, ClosesAtExpiryAndRemindsOnlyThoseWhoHaveNotAnswered) {
  // Expires ten hours after kNow. Reminders are checked at +0 h and +8 h, and closing at +10 h.
  CreateMood("f1", "yes_no", kNow + 10 * kMicrosPerHour);
  Settle();
  Answer("f1", "u1", "yes");
  Settle();

  ASSERT_TRUE(moods_.Tick(kNow).ok());  // Ten hours left: too early.
  EXPECT_FALSE(Notified("u2", "flashmood_reminder_f1"));
  // With two hours left, reminders go to u2 and u3, who have not answered; u1 already has.
  ASSERT_TRUE(moods_.Tick(kNow + 8 * kMicrosPerHour).ok());
  EXPECT_TRUE(Notified("u2", "flashmood_reminder_f1"));
  EXPECT_TRUE(Notified("u3", "flashmood_reminder_f1"));
  EXPECT_FALSE(Notified("u1", "flashmood_reminder_f1"));
  EXPECT_EQ(StringField(Read(*store_, "orgs/acme/flashmoods/f1")->fields, "status"), "active");

  // A Tick at exactly expiresAt closes the mood, and a later answer is neither counted nor paid.
  ASSERT_TRUE(moods_.Tick(kNow + 10 * kMicrosPerHour).ok());
  EXPECT_EQ(StringField(Read(*store_, "orgs/acme/flashmoods/f1")->fields, "status"), "closed");
  Answer("f1", "u2", "yes");  // Too late: the mood is closed.
  Settle();
  EXPECT_EQ(Count("f1", "responseCount"), 1);
  EXPECT_EQ(IntAt(*store_, WalletPath("acme", "u2"), "balance"), -999);
}

}  // namespace
}  // namespace tessiv::wellbeing
