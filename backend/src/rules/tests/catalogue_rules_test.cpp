// Each rule with an allowed and a refused case, decided for callers holding real
// access tokens.
#include "rules/catalogue_rules.h"

#include <gtest/gtest.h>

#include "rules/token_verifier.h"

namespace tessiv::rules {
namespace {

using store::Map;
using store::Value;

// Milliseconds. The rules clock and kServerNow multiply it by 1000 to get microseconds, and every
// clock in the fixture returns this one value, so time-dependent rules always see the same
// instant.
constexpr int64_t kNowMs = 1'765'800'000'000;  // Monday 15 December 2025, 12:00 UTC.
// What a server-time field holds once committed at that instant.
const store::Timestamp kServerNow{kNowMs * 1000};

// A path that fails to parse fails the current test, and the default path is still returned.
store::ResourcePath P(const std::string& text) {
  store::ResourcePath path;
  EXPECT_TRUE(store::ResourcePath::Parse(text, &path).ok()) << text;
  return path;
}

// Builds fresh accounts, an in-memory store and the catalogue rules policy for every test. The
// policy only returns decisions, so the store changes only through Put.
class CatalogueRulesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    auth::AuthOptions options;
    options.hash = auth::HashParams::Minimum();
    options.hash_threads = 1;
    // The account store is opened in memory, and the mailer and the service clocks all return
    // kNowMs.
    auth_ = std::make_unique<auth::AuthService>(
        auth::AccountStore::Open(":memory:", &error), auth::TokenSigner::Ephemeral(),
        std::make_unique<auth::Mailer>("/nonexistent", [] { return kNowMs; }),
        [] { return kNowMs; }, options);
    store_ = store::NewMemoryStore();
    // The rules clock returns microseconds, the unit of store::Timestamp values such as
    // kServerNow.
    policy_ =
        std::make_unique<RulesPolicy>(*store_, CatalogueRules(), [] { return kNowMs * 1000; });
    verifier_ = std::make_unique<AuthTokenVerifier>(*auth_);
    // Five callers: four in acme with three different roles, and an admin of globex for
    // cross-organisation refusals.
    for (auto [name, org, role] : std::vector<std::tuple<std::string, std::string, std::string>>{
             {"alice", "acme", "employee"},
             {"bob", "acme", "employee"},
             {"mia", "acme", "manager"},
             {"ada", "acme", "admin"},
             {"eve", "globex", "admin"}}) {
      const std::string email = name + "@example.fr";
      // The orgId claim set here is carried by the signed token, so a verified context names the
      // caller's organisation.
      auto uid = auth_->CreateAccount(email, "password-1", {{"orgId", org}});
      ASSERT_TRUE(uid.ok());
      uid_[name] = *uid.value;
      token_[name] = auth_->SignIn(email, "password-1", "1.1.1.1").value->id_token;
      // Each member record holds the role that the tests below vary from caller to caller.
      Put("orgs/" + org + "/users/" + *uid.value,
          {{"displayName", name}, {"role", role}, {"isActive", true}, {"vodeRevus", 100}});
    }
    // The acme organisation document has no isActive field.
    Put("orgs/acme", {{"name", "Acme"}});
    // Alice's wallet holds a pending celebration, which is the one wallet field a member may
    // clear.
    Put("orgs/acme/wallets/" + uid_["alice"],
        {{"balance", 100}, {"pendingCelebration", Map{{"amount", 5}}}});
    Put("orgs/acme/users/" + uid_["alice"] + "/notifications/n1",
        {{"isRead", false}, {"title", "x"}});
    // Post p1 is authored by alice and starts with empty reaction maps and no comments.
    Put("orgs/acme/wallPosts/p1", {{"type", "user_post"},
                                   {"authorUid", uid_["alice"]},
                                   {"content", "Bonjour"},
                                   {"reactions", Map{}},
                                   {"reactionCounts", Map{}},
                                   {"commentCount", 0}});
    // A private gift between alice and bob.
    Put("orgs/acme/gifts/private",
        {{"isPublic", false}, {"senderUid", uid_["alice"]}, {"receiverUid", uid_["bob"]}});
  }

  // Commits a single set write straight to the store, bypassing the policy, to set up state.
  void Put(const std::string& path, Map fields) {
    store::WriteBatch batch;
    batch.writes.push_back(store::Write::Set(P(path), std::move(fields)));
    ASSERT_TRUE(store_->Commit(std::move(batch)).ok());
  }
  // An empty name yields a default, unauthenticated context; any other name has its stored token
  // verified into the context.
  live::AuthContext As(const std::string& who) {
    live::AuthContext ctx;
    if (who.empty()) return ctx;
    EXPECT_TRUE(verifier_->Verify(token_[who], &ctx).ok());
    return ctx;
  }
  std::optional<store::Document> Stored(const std::string& path) {
    std::optional<store::Document> doc;
    store_->Get(P(path), &doc);
    return doc;
  }
  // The stored document, or null when there is none, is passed as the current document, so a read
  // is decided whether or not the path exists.
  bool CanGet(const std::string& who, const std::string& path) {
    auto doc = Stored(path);
    return policy_->CanGet(As(who), P(path), doc ? &*doc : nullptr).allowed;
  }
  bool CanList(const std::string& who, const std::string& collection,
               std::vector<store::Filter> filters = {}) {
    store::Query query;
    query.collection = P(collection);
    query.filters = std::move(filters);
    return policy_->CanList(As(who), query).allowed;
  }
  // Applies `changes` over the stored document (a null Value removes the field when
  // `remove_nulls`), then asks whether `who` may write it.
  live::Decision Write(const std::string& who, const std::string& path, Map changes,
                       bool create = false) {
    auto before = Stored(path);
    store::Document after;
    after.path = P(path);
    if (before) after.fields = before->fields;
    for (auto& [k, v] : changes) after.fields[k] = v;
    return policy_->CanWrite(
        As(who), P(path), before ? &*before : nullptr, &after,
        before && !create ? live::WriteKind::kUpdate : live::WriteKind::kCreate);
  }
  // A deletion passes no after document.
  bool Delete(const std::string& who, const std::string& path) {
    auto before = Stored(path);
    return policy_
        ->CanWrite(As(who), P(path), before ? &*before : nullptr, nullptr, live::WriteKind::kDelete)
        .allowed;
  }
  // An equality filter on a top-level field, used to narrow list queries.
  store::Filter Eq(const std::string& field, Value value) {
    return {store::FieldPath({field}), store::FilterOp::kEqual, std::move(value)};
  }

  std::unique_ptr<auth::AuthService> auth_;
  std::unique_ptr<store::Store> store_;
  std::unique_ptr<RulesPolicy> policy_;
  std::unique_ptr<AuthTokenVerifier> verifier_;
  std::map<std::string, std::string> uid_, token_;
};

// Bob shares acme with the owners of these paths, eve belongs to globex, and the empty name is
// anonymous. Several of these documents are not stored, so the reads are decided without a current
// document.
TEST_F(CatalogueRulesTest, AnotherOrganisationSeesAndWritesNothing) {
  for (const std::string& path : std::vector<std::string>{
           "orgs/acme", "orgs/acme/users/" + uid_["alice"], "orgs/acme/wallPosts/p1",
           "orgs/acme/services/s1", "orgs/acme/invitations/i1",
           "orgs/acme/leaderboards/monthly_2025-12"}) {
    EXPECT_TRUE(CanGet("bob", path)) << path;
    EXPECT_FALSE(CanGet("eve", path)) << path;
    EXPECT_FALSE(CanGet("", path)) << "anonymous " << path;
  }
  for (const char* coll : {"orgs/acme/users", "orgs/acme/wallPosts", "orgs/acme/events",
                           "orgs/acme/addons/blindtest/games", "orgs/acme/teamGifts"}) {
    EXPECT_TRUE(CanList("bob", coll)) << coll;
    EXPECT_FALSE(CanList("eve", coll)) << coll;
  }
  EXPECT_FALSE(Write("eve", "orgs/acme/wallPosts/x",
                     {{"type", "user_post"},
                      {"authorUid", uid_["eve"]},
                      {"orgId", "acme"},
                      {"content", "intrus"}})
                   .allowed);
  EXPECT_FALSE(Delete("eve", "orgs/acme/wallPosts/p1"));
  // A path that no rule covers is refused even to a member.
  EXPECT_FALSE(CanGet("alice", "unknown/path"));
}

TEST_F(CatalogueRulesTest, MembersNeverRaiseTheirBalanceOrRoleOrWriteLedgers) {
  const std::string me = "orgs/acme/users/" + uid_["alice"];
  // updatedAt equals the rules clock, the form that a server-time field takes once committed.
  EXPECT_TRUE(Write("alice", me, {{"pseudo", "Ali"}, {"updatedAt", kServerNow}}).allowed);
  EXPECT_TRUE(Write("alice", me, {{"featuresSeen", Map{{"pronos_intro", true}}}}).allowed);
  // Null values for the photo fields are accepted as changes to the caller's own profile.
  EXPECT_TRUE(Write("alice", me, {{"photoURL", nullptr}, {"photoPath", nullptr}}).allowed);
  struct Case {
    const char* what;
    std::string path;
    Map changes;
  };
  // Each case changes one thing a member may not: the caller's own counter, role or manager flag;
  // a one-character pseudo; another member's profile; or a document that only the server writes.
  const std::vector<Case> refused = {
      {"own vodeRevus", me, {{"vodeRevus", 1'000'000}}},
      {"own role", me, {{"role", "admin"}}},
      {"own isManager", me, {{"isManager", true}}},
      {"pseudo too short", me, {{"pseudo", "A"}}},
      {"someone else's profile", "orgs/acme/users/" + uid_["bob"], {{"pseudo", "Bobby"}}},
      {"a ledger entry",
       "orgs/acme/users/" + uid_["alice"] + "/ledger/l1",
       {{"amount", 500}, {"type", "earn"}}},
      {"the wallet balance", "orgs/acme/wallets/" + uid_["alice"], {{"balance", 999}}},
      {"a notification",
       "orgs/acme/users/" + uid_["alice"] + "/notifications/new",
       {{"title", "fake"}}},
      {"statistics", "orgs/acme/managerStats/pulse_global", {{"score", 5}}},
      {"a leaderboard", "orgs/acme/leaderboards/monthly_2025-12", {{"top", 1}}},
      {"an invitation", "orgs/acme/invitations/i1", {{"status", "accepted"}}},
      {"the organisation", "orgs/acme", {{"name", "Mine"}}},
  };
  for (const auto& c : refused) EXPECT_FALSE(Write("alice", c.path, c.changes).allowed) << c.what;
  // The one wallet change allowed: clearing the pending celebration.
  const std::string wallet = "orgs/acme/wallets/" + uid_["alice"];
  // Setting pendingCelebration to null passes for the wallet's owner, and the same change by bob
  // is refused.
  EXPECT_TRUE(Write("alice", wallet, {{"pendingCelebration", nullptr}}).allowed);
  EXPECT_FALSE(Write("bob", wallet, {{"pendingCelebration", nullptr}}).allowed);
}

TEST_F(CatalogueRulesTest, NotificationsAreTheirOwnersAndOnlyTheirReadStateChanges) {
  const std::string mine = "orgs/acme/users/" + uid_["alice"] + "/notifications";
  EXPECT_TRUE(CanGet("alice", mine + "/n1"));
  EXPECT_FALSE(CanGet("bob", mine + "/n1"));
  EXPECT_TRUE(CanList("alice", mine));
  EXPECT_FALSE(CanList("bob", mine));
  EXPECT_FALSE(CanList("ada", mine)) << "not even an administrator";
  // Only the read state and its timestamp may change: editing the title alongside is refused, and
  // not even the owner may delete a notification.
  EXPECT_TRUE(Write("alice", mine + "/n1", {{"isRead", true}, {"readAt", kServerNow}}).allowed);
  EXPECT_FALSE(Write("alice", mine + "/n1", {{"isRead", true}, {"title", "edited"}}).allowed);
  EXPECT_FALSE(Write("bob", mine + "/n1", {{"isRead", true}}).allowed);
  EXPECT_FALSE(Delete("alice", mine + "/n1"));
}

TEST_F(CatalogueRulesTest, WallPostsCommentsAndReactions) {
  const Value now(store::Timestamp{kNowMs * 1000});
  // A complete post by bob, with createdAt and updatedAt equal to the rules clock.
  const Map post = {{"id", "p2"},          {"type", "user_post"},     {"authorUid", uid_["bob"]},
                    {"authorName", "bob"}, {"orgId", "acme"},         {"content", "Salut"},
                    {"reactions", Map{}},  {"reactionCounts", Map{}}, {"createdAt", now},
                    {"updatedAt", now}};
  // p2 is never stored, so this write and each variant below are judged as creations from the same
  // state.
  EXPECT_TRUE(Write("bob", "orgs/acme/wallPosts/p2", post).allowed);
  Map system_post = post;
  system_post["type"] = "blindtest_win";
  EXPECT_FALSE(Write("bob", "orgs/acme/wallPosts/p2", system_post).allowed);
  Map impostor = post;
  impostor["authorUid"] = uid_["alice"];
  EXPECT_FALSE(Write("bob", "orgs/acme/wallPosts/p2", impostor).allowed);
  Map long_post = post;
  // 141 characters of content are refused.
  long_post["content"] = std::string(141, 'a');
  EXPECT_FALSE(Write("bob", "orgs/acme/wallPosts/p2", long_post).allowed);
  Map gif_post = post;
  // Empty text with an image URL is still accepted as a post.
  gif_post["content"] = "";
  gif_post["imageURL"] = "http://127.0.0.1/gifs/media/bravo.gif";
  EXPECT_TRUE(Write("bob", "orgs/acme/wallPosts/p2", gif_post).allowed);
  Map extra = post;
  extra["commentCount"] = 40;
  EXPECT_FALSE(Write("bob", "orgs/acme/wallPosts/p2", extra).allowed) << "unexpected field";

  // Alice authored p1, so she may edit its content, while bob may neither edit nor delete it.
  EXPECT_TRUE(Write("alice", "orgs/acme/wallPosts/p1", {{"content", "Modifié"}, {"updatedAt", now}})
                  .allowed);
  EXPECT_FALSE(Write("bob", "orgs/acme/wallPosts/p1", {{"content", "Pirate"}}).allowed);
  EXPECT_FALSE(Delete("bob", "orgs/acme/wallPosts/p1"));
  // Delete only asks for a decision, so p1 is still stored for the writes that follow.
  EXPECT_TRUE(Delete("alice", "orgs/acme/wallPosts/p1"));

  const Value bob(uid_["bob"]);
  // Starting from empty maps, bob adding his own uid under one emoji with a count of 1 keeps the
  // list and the counter in step.
  EXPECT_TRUE(
      Write("bob", "orgs/acme/wallPosts/p1",
            {{"reactions", Map{{"😀", store::Array{bob}}}}, {"reactionCounts", Map{{"😀", 1}}}})
          .allowed);
  EXPECT_FALSE(Write("bob", "orgs/acme/wallPosts/p1",
                     {{"reactions", Map{{"😀", store::Array{Value(uid_["alice"])}}}},
                      {"reactionCounts", Map{{"😀", 1}}}})
                   .allowed)
      << "a reaction in someone else's name";
  EXPECT_FALSE(
      Write("bob", "orgs/acme/wallPosts/p1",
            {{"reactions", Map{{"😀", store::Array{bob}}}}, {"reactionCounts", Map{{"😀", 50}}}})
          .allowed)
      << "a counter jump";
  // p1 has no stored comments yet, so a count of 1 has nothing behind it.
  EXPECT_FALSE(Write("bob", "orgs/acme/wallPosts/p1", {{"commentCount", 1}}).allowed)
      << "no comment to count";
  // A comment by bob on post p1.
  const Map comment = {{"id", "c1"},       {"orgId", "acme"},          {"parentType", "post"},
                       {"parentId", "p1"}, {"authorUid", uid_["bob"]}, {"authorName", "bob"},
                       {"content", "Top"}, {"createdAt", now}};
  EXPECT_TRUE(Write("bob", "orgs/acme/wallPosts/p1/comments/c1", comment).allowed);
  // Alice writing a comment whose authorUid is bob is refused.
  EXPECT_FALSE(Write("alice", "orgs/acme/wallPosts/p1/comments/c1", comment).allowed);
  Map wrong_kind = comment;
  wrong_kind["parentType"] = "gift";
  // A parentType of gift under a wall post is refused.
  EXPECT_FALSE(Write("bob", "orgs/acme/wallPosts/p1/comments/c1", wrong_kind).allowed);
  // The same comment under an event path is refused too.
  EXPECT_FALSE(Write("bob", "orgs/acme/events/e1/comments/c1", comment).allowed);
  // Once c1 is committed, a commentCount of 1 matches the stored comments, while 7 does not.
  Put("orgs/acme/wallPosts/p1/comments/c1", comment);
  EXPECT_TRUE(Write("bob", "orgs/acme/wallPosts/p1", {{"commentCount", 1}}).allowed);
  EXPECT_FALSE(Write("bob", "orgs/acme/wallPosts/p1", {{"commentCount", 7}}).allowed);
}

TEST_F(CatalogueRulesTest, PrivateGiftsAndTheirCommentsStayBetweenTheirParties) {
  EXPECT_TRUE(CanGet("alice", "orgs/acme/gifts/private"));
  EXPECT_TRUE(CanGet("bob", "orgs/acme/gifts/private"));
  // Mia is neither sender nor receiver of the private gift.
  EXPECT_FALSE(CanGet("mia", "orgs/acme/gifts/private"));
  EXPECT_FALSE(CanList("mia", "orgs/acme/gifts/private/comments"));
  EXPECT_TRUE(CanList("bob", "orgs/acme/gifts/private/comments"));
  EXPECT_FALSE(CanList("mia", "orgs/acme/gifts")) << "an unfiltered query is refused whole";
  // Filtering on isPublic true, or on herself as receiver, makes mia's query acceptable; filtering
  // on bob as receiver does not.
  EXPECT_TRUE(CanList("mia", "orgs/acme/gifts", {Eq("isPublic", true)}));
  EXPECT_TRUE(CanList("mia", "orgs/acme/gifts", {Eq("receiverUid", uid_["mia"])}));
  EXPECT_FALSE(CanList("mia", "orgs/acme/gifts", {Eq("receiverUid", uid_["bob"])}));

  // A valid new gift from alice to bob. Each variant below breaks one rule: a self-gift, a
  // negative amount, or a status other than pending at creation.
  const Map gift = {{"senderUid", uid_["alice"]},
                    {"receiverUid", uid_["bob"]},
                    {"orgId", "acme"},
                    {"amount", 10},
                    {"message", "Merci !"},
                    {"status", "pending"},
                    {"thanked", false},
                    {"isPublic", true},
                    {"createdAt", kServerNow}};
  EXPECT_TRUE(Write("alice", "orgs/acme/gifts/g1", gift).allowed);
  Map to_self = gift;
  to_self["receiverUid"] = uid_["alice"];
  EXPECT_FALSE(Write("alice", "orgs/acme/gifts/g2", to_self).allowed);
  Map negative = gift;
  negative["amount"] = -10;
  EXPECT_FALSE(Write("alice", "orgs/acme/gifts/g3", negative).allowed);
  Map completed = gift;
  completed["status"] = "completed";
  EXPECT_FALSE(Write("alice", "orgs/acme/gifts/g4", completed).allowed);
}

TEST_F(CatalogueRulesTest, CheckinsArePrivateAndCreatedOncePerWeek) {
  const std::string id = uid_["alice"] + "_2025-W51";
  // The id joins the uid and the week key with an underscore. The score 3.6 equals the mean of the
  // five answers: (4 + 4 + 3 + 4 + 3) / 5 = 18 / 5.
  const Map checkin = {{"id", id},
                       {"orgId", "acme"},
                       {"userId", uid_["alice"]},
                       {"weekKey", "2025-W51"},
                       {"year", 2025},
                       {"week", 51},
                       {"weekStart", store::Timestamp{1'765'756'800'000'000}},
                       {"submittedAt", kServerNow},
                       {"status", "working"},
                       {"answers", Map{{"charge", 4},
                                       {"collaboration", 4},
                                       {"management", 3},
                                       {"engagement", 4},
                                       {"clarteAutonomie", 3}}},
                       {"score", 3.6}};
  EXPECT_TRUE(Write("alice", "orgs/acme/checkins/" + id, checkin).allowed);
  EXPECT_FALSE(Write("bob", "orgs/acme/checkins/" + id, checkin).allowed);
  // A sick status is refused while it carries a score, and accepted once the score and answers are
  // removed.
  Map sick = checkin;
  sick["status"] = "sick";
  EXPECT_FALSE(Write("alice", "orgs/acme/checkins/" + id, sick).allowed) << "sick has no score";
  sick.erase("score");
  sick.erase("answers");
  EXPECT_TRUE(Write("alice", "orgs/acme/checkins/" + id, sick).allowed);
  // After the commit, the same write is judged as an update of an existing check-in and refused.
  Put("orgs/acme/checkins/" + id, checkin);
  EXPECT_FALSE(Write("alice", "orgs/acme/checkins/" + id, checkin).allowed) << "second time";
  // Only the owner reads the check-in, and a list needs a filter on the caller's own userId; mia,
  // a manager, gets neither.
  EXPECT_TRUE(CanGet("alice", "orgs/acme/checkins/" + id));
  EXPECT_FALSE(CanGet("mia", "orgs/acme/checkins/" + id));
  EXPECT_TRUE(CanList("alice", "orgs/acme/checkins", {Eq("userId", uid_["alice"])}));
  EXPECT_FALSE(CanList("mia", "orgs/acme/checkins"));
}

TEST_F(CatalogueRulesTest, StatisticsFollowTheReadersScope) {
  // s1 > s2 > s3; s4 apart. Mia manages from s2 down; Bob is an employee.
  Put("orgs/acme/services/s1", {{"name", "Un"}, {"parentId", nullptr}});
  Put("orgs/acme/services/s2", {{"name", "Deux"}, {"parentId", "s1"}});
  Put("orgs/acme/services/s3", {{"name", "Trois"}, {"parentId", "s2"}});
  Put("orgs/acme/services/s4", {{"name", "Quatre"}, {"parentId", nullptr}});
  // Mia's record now names s2 as her primary service, so her default scope covers s2 and its
  // descendant s3 but not s1 or s4.
  Put("orgs/acme/users/" + uid_["mia"],
      {{"role", "manager"}, {"isActive", true}, {"primaryServiceId", "s2"}});
  const std::string base = "orgs/acme/managerStats/";
  // Each id joins a kind and a service or global. Weekly ids also carry a week suffix, so
  // weekly_s2 without one is refused, like the unknown other prefix.
  struct Case {
    const char* who;
    std::string id;
    bool allowed;
  } cases[] = {
      {"mia", "pulse_s2", true},
      {"mia", "analytics_s3", true},
      {"mia", "weekly_s3_2026-W50", true},
      {"mia", "pulse_s1", false},
      {"mia", "weekly_s4_2026-W50", false},
      {"mia", "pulse_global", false},
      {"mia", "weekly_global_2026-W50", false},
      {"mia", "analytics_global", false},
      {"mia", "weekly_s2", false},
      {"mia", "other_s2", false},
      {"alice", "pulse_s2", false},
      {"ada", "pulse_global", true},
      {"ada", "weekly_s4_2026-W50", true},
      {"eve", "pulse_global", false},
      {"eve", "pulse_s2", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CanGet(c.who, base + c.id), c.allowed) << c.who << " " << c.id;
  // No caller lists statistics, not even the administrator.
  EXPECT_FALSE(CanList("mia", "orgs/acme/managerStats"));
  EXPECT_FALSE(CanList("ada", "orgs/acme/managerStats"));

  // A scope record replaces the own-service default.
  Put("orgs/acme/managerScopes/" + uid_["mia"], {{"allServiceIds", store::Array{"s4"}}});
  // With a scope record listing only s4, pulse_s4 opens and pulse_s2, her own service, closes.
  EXPECT_TRUE(CanGet("mia", base + "pulse_s4"));
  EXPECT_FALSE(CanGet("mia", base + "pulse_s2"));
  // Nobody but the server writes statistics or scope records.
  EXPECT_FALSE(Write("ada", base + "pulse_s4", {{"pulseScore", 99}}).allowed);
  EXPECT_FALSE(Write("mia", "orgs/acme/managerScopes/" + uid_["mia"],
                     {{"allServiceIds", store::Array{"s1"}}})
                   .allowed);
  // Nor does any manager or administrator read somebody's check-in.
  const std::string checkin = "orgs/acme/checkins/" + uid_["alice"] + "_2026-W50";
  // Neither mia nor ada may read this check-in, by get or by any list, filtered or not.
  Put(checkin, {{"userId", uid_["alice"]}, {"weekKey", "2026-W50"}, {"score", 2.0}});
  for (const char* who : {"mia", "ada"}) {
    EXPECT_FALSE(CanGet(who, checkin)) << who;
    EXPECT_FALSE(CanList(who, "orgs/acme/checkins")) << who;
    EXPECT_FALSE(CanList(who, "orgs/acme/checkins", {Eq("weekKey", "2026-W50")})) << who;
    EXPECT_FALSE(CanList(who, "orgs/acme/checkins", {Eq("userId", uid_["alice"])})) << who;
  }
}

TEST_F(CatalogueRulesTest, ManagerSpaceAndReports) {
  // An organisation-wide yes/no mood by mia. It expires 24 hours after the clock: (kNowMs + 24 ×
  // 3,600,000) × 1000 microseconds.
  const Map mood = {{"orgId", "acme"},
                    {"createdBy", uid_["mia"]},
                    {"question", "Ça va ?"},
                    {"questionType", "yes_no"},
                    {"audienceType", "organization"},
                    {"status", "active"},
                    {"expiresAt", store::Timestamp{(kNowMs + 24 * 3'600'000) * 1000}},
                    {"createdAt", kServerNow}};
  // Mia has no team yet: she cannot ask anybody.
  EXPECT_FALSE(Write("mia", "orgs/acme/flashmoods/f1", mood).allowed);
  Put("orgs/acme/services/s1", {{"name", "Un"}, {"parentId", nullptr}});
  Put("orgs/acme/services/s2", {{"name", "Deux"}, {"parentId", "s1"}});
  Put("orgs/acme/services/s9", {{"name", "Neuf"}, {"parentId", nullptr}});
  // With s1 as primary service, s1 and its child s2 are in mia's scope, while s9 has no parent and
  // stays outside.
  Put("orgs/acme/users/" + uid_["mia"],
      {{"role", "manager"}, {"isActive", true}, {"primaryServiceId", "s1"}});
  EXPECT_TRUE(Write("mia", "orgs/acme/flashmoods/f1", mood).allowed);
  Map in_scope = mood;
  in_scope["audienceType"] = "services";
  in_scope["audienceServiceIds"] = store::Array{"s2"};
  EXPECT_TRUE(Write("mia", "orgs/acme/flashmoods/f1", in_scope).allowed);
  in_scope["audienceServiceIds"] = store::Array{"s2", "s9"};
  EXPECT_FALSE(Write("mia", "orgs/acme/flashmoods/f1", in_scope).allowed) << "s9 is not hers";
  in_scope["createdBy"] = uid_["ada"];
  // Ada writes with herself as creator, and as an administrator she may include s9.
  EXPECT_TRUE(Write("ada", "orgs/acme/flashmoods/f1", in_scope).allowed) << "admins ask anyone";
  Map by_alice = mood;
  by_alice["createdBy"] = uid_["alice"];
  // An employee creating a mood is refused.
  EXPECT_FALSE(Write("alice", "orgs/acme/flashmoods/f2", by_alice).allowed);

  Put("orgs/acme/reports/r1", {{"orgId", "acme"}, {"title", "Q4"}});
  EXPECT_TRUE(CanGet("ada", "orgs/acme/reports/r1"));
  EXPECT_FALSE(CanGet("mia", "orgs/acme/reports/r1"));
  // A 64-character share password hash may be set and a short one may not; other report fields
  // stay fixed, and only the administrator may delete the report.
  EXPECT_TRUE(
      Write("ada", "orgs/acme/reports/r1", {{"sharePasswordHash", std::string(64, 'a')}}).allowed);
  EXPECT_FALSE(Write("ada", "orgs/acme/reports/r1", {{"sharePasswordHash", "short"}}).allowed);
  EXPECT_FALSE(Write("ada", "orgs/acme/reports/r1", {{"title", "edited"}}).allowed);
  EXPECT_TRUE(Delete("ada", "orgs/acme/reports/r1"));
  EXPECT_FALSE(Delete("mia", "orgs/acme/reports/r1"));
}

TEST_F(CatalogueRulesTest, LiveGameAnswersFollowTheReferee) {
  const std::string game = "orgs/acme/addons/blindtest/games/g1";
  // Question 2 is open and ends 5,000 ms after the clock, given in microseconds.
  Put(game, {{"status", "playing"},
             {"currentQuestionIndex", 2},
             {"questionEndsAt", store::Timestamp{(kNowMs + 5'000) * 1000}}});
  Put(game + "/players/" + uid_["alice"], {{"score", 0}});
  // Builds an unjudged answer whose id is <question>_<uid>, with correctness and points left null
  // and processed false.
  const auto answer = [&](const std::string& who, int question) {
    return Write(who, game + "/responses/" + std::to_string(question) + "_" + uid_[who],
                 {{"id", std::to_string(question) + "_" + uid_[who]},
                  {"uid", uid_[who]},
                  {"questionIndex", question},
                  {"answer", "B"},
                  {"answerIndex", 1},
                  {"isCorrect", nullptr},
                  {"pointsAwarded", nullptr},
                  {"wasBlocked", false},
                  {"processed", false}});
  };
  EXPECT_TRUE(answer("alice", 2).allowed);
  // The same answer, but with pointsAwarded set and the null fields dropped. The refusal message
  // does not mention time, so the deadline is not the reason.
  auto judged = Write("alice", game + "/responses/2_" + uid_["alice"],
                      {{"id", "2_" + uid_["alice"]},
                       {"uid", uid_["alice"]},
                       {"questionIndex", 2},
                       {"answerIndex", 1},
                       {"pointsAwarded", 200},
                       {"processed", false}});
  EXPECT_FALSE(judged.allowed) << "points are the server's";
  EXPECT_EQ(judged.message.find("time"), std::string::npos);
  // Bob has no player document in this game.
  EXPECT_FALSE(answer("bob", 2).allowed) << "not a player";
  // Question 3 is not the current one, and the message names neither a duplicate nor the deadline.
  auto early = answer("alice", 3);
  EXPECT_FALSE(early.allowed);
  EXPECT_EQ(early.message.find("already"), std::string::npos);
  EXPECT_EQ(early.message.find("time"), std::string::npos);
  // Once a response for question 2 is stored, answering it again reports that it was already
  // given.
  Put(game + "/responses/2_" + uid_["alice"], {{"uid", uid_["alice"]}});
  EXPECT_NE(answer("alice", 2).message.find("already"), std::string::npos);
  // Question 4 ended 5,000 ms before the clock, so the refusal mentions time.
  Put(game, {{"status", "playing"},
             {"currentQuestionIndex", 4},
             {"questionEndsAt", store::Timestamp{(kNowMs - 5'000) * 1000}}});
  EXPECT_NE(answer("alice", 4).message.find("time"), std::string::npos);

  // A player may mark having left the game but may not set their own score.
  EXPECT_TRUE(Write("alice", game + "/players/" + uid_["alice"], {{"hasLeftGame", true}}).allowed);
  EXPECT_FALSE(Write("alice", game + "/players/" + uid_["alice"], {{"score", 9999}}).allowed);
  // Responses are listed only when filtered on the caller's own uid.
  EXPECT_TRUE(CanList("alice", game + "/responses", {Eq("uid", uid_["alice"])}));
  EXPECT_FALSE(CanList("alice", game + "/responses"));
}

TEST_F(CatalogueRulesTest, EventsRsvpsVotesAndFeedback) {
  // The event is polling over two proposed dates.
  Put("orgs/acme/events/e1",
      {{"organizerUid", uid_["mia"]},
       {"status", "polling"},
       {"proposedDates", store::Array{store::Timestamp{1}, store::Timestamp{2}}}});
  // Index 1 is the second and last date; index 2 is past the end of the two-element list.
  EXPECT_TRUE(Write("alice", "orgs/acme/events/e1/votes/" + uid_["alice"],
                    {{"uid", uid_["alice"]}, {"votedDateIndexes", store::Array{Value(1)}}})
                  .allowed);
  EXPECT_FALSE(Write("alice", "orgs/acme/events/e1/votes/" + uid_["alice"],
                     {{"uid", uid_["alice"]}, {"votedDateIndexes", store::Array{Value(2)}}})
                   .allowed);
  // RSVPs are refused while the event is still polling.
  EXPECT_FALSE(Write("alice", "orgs/acme/events/e1/rsvps/" + uid_["alice"],
                     {{"uid", uid_["alice"]}, {"status", "going"}})
                   .allowed)
      << "no RSVP during a poll";
  // Only the organiser, mia, may change the event's status.
  EXPECT_FALSE(Write("alice", "orgs/acme/events/e1", {{"status", "cancelled"}}).allowed);
  EXPECT_TRUE(Write("mia", "orgs/acme/events/e1", {{"status", "upcoming"}}).allowed);
  // Once the event is past, attendees may leave feedback. A rating of 9 is refused, and so is
  // feedback from the organiser.
  Put("orgs/acme/events/e1", {{"organizerUid", uid_["mia"]}, {"status", "past"}});
  const Map feedback = {{"uid", uid_["alice"]}, {"wasPresent", true}, {"rating", 4}};
  EXPECT_TRUE(Write("alice", "orgs/acme/events/e1/feedback/" + uid_["alice"], feedback).allowed);
  Map bad = feedback;
  bad["rating"] = 9;
  EXPECT_FALSE(Write("alice", "orgs/acme/events/e1/feedback/" + uid_["alice"], bad).allowed);
  Map mine = feedback;
  mine["uid"] = uid_["mia"];
  EXPECT_FALSE(Write("mia", "orgs/acme/events/e1/feedback/" + uid_["mia"], mine).allowed)
      << "the organiser";
}

// Disabling an account makes its earlier token fail verification. An empty token and one with a
// character appended fail the same way, with kUnauthenticated.
TEST_F(CatalogueRulesTest, RevokedSessionsAreRefusedByTheVerifier) {
  live::AuthContext ctx;
  EXPECT_TRUE(verifier_->Verify(token_["bob"], &ctx).ok());
  auth_->SetDisabled(uid_["bob"], true);
  auto refused = verifier_->Verify(token_["bob"], &ctx);
  EXPECT_EQ(refused.code(), store::Code::kUnauthenticated);
  EXPECT_EQ(verifier_->Verify("", &ctx).code(), store::Code::kUnauthenticated);
  EXPECT_EQ(verifier_->Verify(token_["alice"] + "x", &ctx).code(), store::Code::kUnauthenticated);
}

TEST_F(CatalogueRulesTest, DuelsStayBetweenTheirPlayersAndLobbyReactionsArePaced) {
  // Alice and bob are the duel's two players, and mia is not.
  Put("orgs/acme/challenges/c1", {{"creatorUid", uid_["alice"]}, {"opponentUid", uid_["bob"]}});
  // The key document holds the correct answers.
  Put("orgs/acme/challengeKeys/c1", {{"correct", store::Array{Value(1)}}});
  EXPECT_TRUE(CanGet("bob", "orgs/acme/challenges/c1"));
  EXPECT_FALSE(CanGet("mia", "orgs/acme/challenges/c1"));
  EXPECT_FALSE(CanGet("alice", "orgs/acme/challengeKeys/c1")) << "the answers stay on the server";
  // A player may not write the duel's stats.
  EXPECT_FALSE(Write("alice", "orgs/acme/challenges/c1", {{"creatorStats", Map{}}}).allowed);

  const std::string game = "orgs/acme/addons/blindtest/games/g2";
  Put(game, {{"status", "lobby"}});
  // Each reaction is judged as a creation under a new id. The base fields form a valid lobby
  // reaction, and extra overrides them.
  const auto react = [&](const std::string& who, int n, Map extra = {}) {
    Map fields{{"emoji", "🎉"},
               {"uid", uid_[who]},
               {"displayName", who},
               {"createdAt", store::Timestamp{kNowMs * 1000}},
               {"text", "Allez !"}};
    for (auto& [k, v] : extra) fields[k] = v;
    return Write(who, game + "/reactions/r" + std::to_string(n), fields, true).allowed;
  };
  EXPECT_FALSE(react("alice", 1, {{"uid", uid_["bob"]}})) << "someone else's uid";
  // 121 characters of text are refused, and so is an unexpected score field.
  EXPECT_FALSE(react("alice", 2, {{"text", std::string(121, 'a')}}));
  EXPECT_FALSE(react("alice", 3, {{"score", 5}}));
  EXPECT_TRUE(react("alice", 4));
  // The clock never moves, so r5 arrives at the same instant as alice's accepted r4.
  EXPECT_FALSE(react("alice", 5)) << "a second reaction in the same instant";
  EXPECT_TRUE(react("bob", 6)) << "each player has their own pace";
  // Once the game is playing, lobby reactions are refused to anyone.
  Put(game, {{"status", "playing"}});
  EXPECT_FALSE(react("mia", 7)) << "only in the lobby";
}

}  // namespace
}  // namespace tessiv::rules
