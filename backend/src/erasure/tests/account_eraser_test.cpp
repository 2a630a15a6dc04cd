/*
 * Tests that erasing a member's account removes or pseudonymises every trace of them while leaving
 * colleagues' money, shared statistics and others' files as they were. The fixture builds an
 * in-memory store whose listener mirrors each committed document into docs_, so a test can scan
 * the whole store as text after the erasure runs. Helpers create members with accounts and
 * profiles, credit wallets and process gifts, and these must run after SetUp has opened the
 * account service and the file store. The first test goes through the HTTP function and the
 * trigger runner, the second drives Request and CatchUp directly, and the last two check the
 * scrubber and the erasure plan on their own.
 */
#include "erasure/account_eraser.h"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>

#include "app/router.h"
#include "common/records.h"
#include "common/tests/test_support.h"
#include "erasure/erasure_plan.h"
#include "net/http_server.h"
#include "rules/catalogue_rules.h"
#include "social/gifts.h"
#include "support/http_client.h"
#include "support/scratch_path.h"
#include "zidaz/zidaz.h"

namespace tessiv::erasure {
namespace {

using common::IntField;
using common::StringField;
using common::testing::Put;
using common::testing::Read;

// 2026-12-10 12:00 UTC.
constexpr int64_t kMidDecember = 1'796'904'000'000'000;

class AccountEraserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets its own scratch folder for the outbox and file objects, and TearDown removes
    // it.
    folder_ = tessiv::testing::FreshScratchPath("tessiv-erasure");
    std::string error;
    auth::AuthOptions options;
    options.hash = auth::HashParams::Minimum();
    options.hash_threads = 1;
    // The clock returns kMidDecember divided by 1000, so the account service and the mailer see
    // the same instant the store timestamps use, in a unit a thousand times coarser.
    auto clock = [] { return kMidDecember / 1000; };
    auth_ = std::make_unique<auth::AuthService>(
        auth::AccountStore::Open(":memory:", &error), auth::TokenSigner::Ephemeral(),
        std::make_unique<auth::Mailer>((folder_ / "outbox").string(), clock), clock, options);
    // The file store must open before the eraser is built at the end of SetUp, which takes
    // references to it, to the store and to the account service.
    files_ = files::FileStore::Open((folder_ / "files").string(), &error);
    ASSERT_TRUE(files_) << error;
    // Every document the store ever held, as it stands now: the whole store to scan.
    mirror_ = store_->Listen([this](const store::CommitEvent& event) {
      // The listener may run on another thread, so docs_ is only touched under mirror_mutex_, here
      // and in Docs().
      std::lock_guard lock(mirror_mutex_);
      for (const auto& change : event.changes) {
        // A change with no after state is a deletion, so the mirror drops the path and keeps only
        // documents that still exist.
        if (change.after) {
          docs_[change.path.str()] = change.after->fields;
        } else {
          docs_.erase(change.path.str());
        }
      }
    });
    // Built after the listener is attached, so every write the eraser makes is seen by the mirror.
    eraser_ = std::make_unique<AccountEraser>(*store_, *auth_, *files_, zones_);

    // The organisation and its service go in before any member, whose profile names the service as
    // primaryServiceId.
    Put(*store_, "orgs/acme", {{"name", "Acme"}, {"timeZone", "Europe/Paris"}});
    Put(*store_, "orgs/acme/services/dev", {{"name", "Dév"}});
    // The member to erase carries every kind of name the traces later search for: display name,
    // first and last names and pseudo.
    bye_ = Member("brice.yvon@acme.fr", {{"displayName", "Brice Yvon"},
                                         {"firstName", "Brice"},
                                         {"lastName", "Yvon"},
                                         {"pseudo", "Bricou"}});
    ana_ = Member("ana@acme.fr", {{"displayName", "Ana Lopez"}});
    // This colleague's display name contains the member's last name as a first name, which lets
    // the test check that only the member is replaced.
    cy_ = Member("cy@acme.fr", {{"displayName", "Cyril Brice"}});
  }
  void TearDown() override {
    // The listener is cancelled first so no callback writes into docs_ while the fixture is being
    // torn down.
    mirror_.Cancel();
    std::filesystem::remove_all(folder_);
  }

  std::string Member(const std::string& email, store::Map profile) {
    // The account carries the organisation in its claims, and the value is dereferenced without a
    // check, so a failed creation crashes the test rather than failing it.
    auto uid = *auth_->CreateAccount(email, "password-1", {{"orgId", "acme"}}).value;
    profile["email"] = email;
    profile["primaryServiceId"] = "dev";
    profile["isActive"] = true;
    Put(*store_, common::UserPath("acme", uid), std::move(profile));
    return uid;
  }
  // ASSERT_TRUE inside a void helper returns only from the helper, so a failed move is reported
  // while the test itself goes on.
  void Earn(const std::string& uid, int64_t amount, const std::string& key) {
    zidaz::MoveResult r;
    ASSERT_TRUE(zidaz::ApplyMove(*store_,
                                 {"acme", uid, amount, "earn", "checkin", "Check-in", key,
                                  std::nullopt, kMidDecember},
                                 &r)
                    .ok());
  }
  // The gift is written pending and then processed at kMidDecember; the first test expects the
  // records this produces under the receiver's folder, such as gift_g1 in the ledger and
  // notifications.
  void Gift(const std::string& id, const std::string& from, const std::string& to) {
    Put(*store_, "orgs/acme/gifts/" + id,
        {{"orgId", "acme"},
         {"senderUid", from},
         {"receiverUid", to},
         {"amount", 10},
         {"message", "Merci"},
         {"isPublic", true},
         {"status", "pending"},
         {"createdAt", store::Timestamp{kMidDecember}}});
    ASSERT_TRUE(gifts_.ProcessDated("acme", id, kMidDecember).ok());
  }
  // Returns a copy taken under the lock, so callers can iterate while the listener keeps writing.
  std::map<std::string, store::Map> Docs() {
    std::lock_guard lock(mirror_mutex_);
    return docs_;
  }
  // Path and fields are joined into one string so a single substring search catches a trace in a
  // document id as well as in any value.
  static std::string Text(const std::string& path, const store::Map& fields) {
    return path + " " + boost::json::serialize(store::MapToJson(fields));
  }
  // Both the wallet read and its balance field are dereferenced unchecked: the member must already
  // have a wallet.
  int64_t Balance(const std::string& uid) {
    return *IntField(Read(*store_, zidaz::WalletPath("acme", uid))->fields, "balance");
  }

  std::filesystem::path folder_;
  std::unique_ptr<store::Store> store_ = store::NewMemoryStore();
  std::mutex mirror_mutex_;
  std::map<std::string, store::Map> docs_;
  store::ListenerHandle mirror_;
  std::unique_ptr<auth::AuthService> auth_;
  std::unique_ptr<files::FileStore> files_;
  jobs::TimeZoneCache zones_;
  // Members are built in declaration order, so store_ and zones_, declared above, exist before
  // these two take references to them.
  social::GiftProcessor gifts_{*store_, zones_};
  zidaz::MonthlyLeaderboard board_{*store_, zones_};
  std::unique_ptr<AccountEraser> eraser_;
  std::string bye_, ana_, cy_;
};

TEST_F(AccountEraserTest, AnErasedMemberLeavesOnlyTheAnonymisedRecordsListedHere) {
  // A member who touched everything.
  const std::string home = "orgs/acme/users/" + bye_;
  files::FileMeta avatar, picture;
  std::string error;
  ASSERT_TRUE(
      files_->Put(home + "/avatar/avatar_1.png", "image/png", "", "png", bye_, 1, &avatar, &error));
  ASSERT_TRUE(
      files_->Put("orgs/acme/wall/pic.png", "image/png", "", "pic", bye_, 1, &picture, &error));
  const std::string avatar_url = "http://t/v1/files/" + avatar.path + "?token=" + avatar.token;
  const std::string picture_url = "http://t/v1/files/wall/pic.png?token=" + picture.token;
  Put(*store_, common::UserPath("acme", bye_),
      {{"displayName", "Brice Yvon"},
       {"firstName", "Brice"},
       {"lastName", "Yvon"},
       {"pseudo", "Bricou"},
       {"email", "brice.yvon@acme.fr"},
       {"photoURL", avatar_url},
       {"photoPath", avatar.path},
       {"primaryServiceId", "dev"},
       {"isActive", true}});
  // Three earners of 90, 60 and 30 give the monthly leaderboard three individual entries; after
  // erasure the test expects two.
  Earn(bye_, 90, "c1");
  Earn(ana_, 60, "c1");
  Earn(cy_, 30, "c1");
  Gift("g1", bye_, ana_);
  Gift("g2", ana_, bye_);
  ASSERT_TRUE(board_.Refresh("acme", kMidDecember).ok());
  // A check-in whose id embeds the member's uid is not in the anonymised list, so it has to
  // disappear for the trace search to pass.
  Put(*store_, "orgs/acme/checkins/" + bye_ + "_2026-W50",
      {{"userId", bye_}, {"weekKey", "2026-W50"}, {"score", 4.2}});
  Put(*store_, "orgs/acme/flashmoods/f1", {{"question", "Ça va ?"}, {"createdBy", ana_}});
  Put(*store_, "orgs/acme/flashmoods/f1/responses/" + bye_, {{"uid", bye_}, {"answer", "yes"}});
  Put(*store_, "orgs/acme/flashmoods/f1/counted/" + bye_, {{"answer", "yes"}});
  // The tally and the manager statistics carry only counts; they are compared field for field
  // after erasure and must not change.
  Put(*store_, "orgs/acme/flashmoodTallies/f1", {{"responseCount", 6}, {"yesCount", 4}});
  Put(*store_, "orgs/acme/managerStats/dev_2026-W50", {{"respondents", 6}, {"moodAvg", 3.4}});
  Put(*store_, home + "/notifications/n1", {{"title", "Bienvenue"}, {"isRead", false}});
  // The invitation address uses a different capitalisation from the account email.
  Put(*store_, "orgs/acme/invitations/i1",
      {{"email", "Brice.Yvon@acme.fr"}, {"firstName", "Brice"}, {"status", "accepted"}});
  // The reactions map keys emojis to lists of uids, so the member's id sits inside an array nested
  // in a map.
  Put(*store_, "orgs/acme/wallPosts/p_bye",
      {{"type", "user_post"},
       {"authorUid", bye_},
       {"authorName", "Bricou"},
       {"authorPhotoURL", avatar_url},
       {"content", "Bravo @Ana_Lopez !"},
       {"imageURL", picture_url},
       {"reactions", store::Map{{"❤️", store::Array{ana_, bye_}}}}});
  // The post mentions the member by a handle and names a colleague whose name contains the
  // member's first name; the expected text later replaces only the handle.
  Put(*store_, "orgs/acme/wallPosts/p_ana",
      {{"type", "user_post"},
       {"authorUid", ana_},
       {"authorName", "Ana Lopez"},
       {"content", "Merci @Brice_Yvon et Cyril Brice"},
       {"visibleToUids", store::Array{ana_, bye_}},
       {"reactions", store::Map{{"👍", store::Array{bye_}}}}});
  Put(*store_, "orgs/acme/wallPosts/p_ana/comments/c1",
      {{"authorUid", bye_}, {"authorName", "Bricou"}, {"content", "Avec plaisir"}});
  // The game, its player document and its answer record all name the member, and the players and
  // responses ids embed the uid, so the anonymised list expects them re-keyed under the pseudonym.
  const std::string game = "orgs/acme/addons/blindtest/games/q1";
  Put(*store_, game, {{"status", "finished"}, {"winnerUid", bye_}, {"winnerName", "Brice Yvon"}});
  Put(*store_, game + "/players/" + bye_, {{"displayName", "Brice Yvon"}, {"score", 300}});
  Put(*store_, game + "/players/" + ana_, {{"displayName", "Ana Lopez"}, {"score", 200}});
  Put(*store_, game + "/responses/0_" + bye_, {{"uid", bye_}, {"answerIndex", 2}});
  Put(*store_, "orgs/acme/challenges/d1",
      {{"creatorUid", bye_}, {"creatorName", "Brice Yvon"}, {"opponentUid", ana_}});
  Put(*store_, "orgs/acme/events/e1", {{"title", "Pot de fin d'année"}, {"goingCount", 1}});
  Put(*store_, "orgs/acme/events/e1/rsvps/" + bye_, {{"uid", bye_}, {"status", "going"}});
  Put(*store_, "orgs/acme/teamGifts/t1", {{"name", "Départ de Cy"}, {"totalAmount", 5}});
  Put(*store_, "orgs/acme/teamGifts/t1/contributions/k1",
      {{"uid", bye_}, {"name", "Brice Yvon"}, {"amount", 5}});
  // Mail sent to the member (one still waiting for the relay), and to a colleague.
  std::string mail_to_bye, mail_to_ana;
  ASSERT_TRUE(auth_->mailer().Send({"Brice.Yvon@acme.fr", "Invitation", "<p>Bonjour Brice</p>"},
                                   &mail_to_bye, &error));
  const auto pending = std::filesystem::path(auth::SmtpRelay::PendingDir(auth_->mailer().outbox()));
  std::filesystem::create_directories(pending);
  // The pending entry shares the mail file's name and holds the lower-case address.
  std::ofstream(pending / std::filesystem::path(mail_to_bye).filename()) << "brice.yvon@acme.fr";
  ASSERT_TRUE(auth_->mailer().Send({"ana.lopez@acme.fr", "Invitation", "<p>Bonjour Ana</p>"},
                                   &mail_to_ana, &error));
  // Balances and aggregates are read before erasure so the final checks can require them
  // unchanged.
  const int64_t ana_balance = Balance(ana_), cy_balance = Balance(cy_);
  const auto tally = Read(*store_, "orgs/acme/flashmoodTallies/f1")->fields;
  const auto stats = Read(*store_, "orgs/acme/managerStats/dev_2026-W50")->fields;

  // Through the real protocol, with the member's own token.
  functions::FunctionRegistry registry(*auth_, [] { return kMidDecember / 1000; });
  // The eraser registers its callable functions in the registry, which the router then serves
  // under the functions prefix.
  eraser_->RegisterFunctions(registry);
  app::Router router("");
  router.Mount(std::string(functions::kFunctionsPrefix), registry.Handler());
  net::HttpServer server({}, [&](const net::HttpRequest& r) { return router.Handle(r); });
  ASSERT_TRUE(server.Listen(&error)) << error;
  server.Start();
  tessiv::testing::HttpClient client(server.Port());
  // The token is issued before erasure; the second call below reuses it to show it no longer signs
  // anyone in.
  const std::string token =
      auth_->SignIn("brice.yvon@acme.fr", "password-1", "1.1.1.1").value->id_token;
  auto call = [&] {
    return client.Send(
        "POST", "/v1/functions/deleteMyAccount", R"({"data":{}})",
        {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + token}});
  };
  triggers::TriggerRunner runner(*store_);
  // The runner is started with the eraser's trigger before the call, so the work the request
  // starts is picked up and WaitIdle can wait for it to finish.
  runner.Register(eraser_->Definition());
  ASSERT_TRUE(runner.Start().ok());
  auto answer = call();
  ASSERT_EQ(answer.status, 200) << answer.body;
  ASSERT_TRUE(runner.WaitIdle(30'000'000));
  runner.Stop();

  // The same bearer token now gets 401, and signing in with the old password fails too.
  EXPECT_EQ(call().status, 401) << "the token died with the account";
  EXPECT_FALSE(auth_->SignIn("brice.yvon@acme.fr", "password-1", "1.1.1.1").ok());
  server.Stop();

  // No document names the member any more, except through the pseudonym.
  std::string pseudonym;
  for (const auto& [path, fields] : Docs()) {
    // The pseudonym is read back from a path: when it is the last segment, find('/') returns npos,
    // npos minus at is huge, and substr stops at the end of the string.
    if (auto at = path.find(kPseudonymPrefix); at != std::string::npos) {
      pseudonym = path.substr(at, path.find('/', at) - at);
    }
  }
  ASSERT_FALSE(pseudonym.empty());
  // Exactly these documents may mention the pseudonym or kDepartedName; any other document that
  // does, or any of these that does not, fails the set comparison.
  const std::set<std::string> anonymised = {
      "orgs/acme/gifts/g1",
      "orgs/acme/gifts/g2",
      "orgs/acme/users/" + ana_ + "/ledger/gift_g1",
      "orgs/acme/users/" + ana_ + "/ledger/gift_g2",
      "orgs/acme/users/" + ana_ + "/notifications/gift_g1",
      "orgs/acme/wallPosts/p_bye",
      "orgs/acme/wallPosts/p_ana",
      "orgs/acme/wallPosts/p_ana/comments/c1",
      game,
      game + "/players/" + pseudonym,
      game + "/responses/0_" + pseudonym,
      "orgs/acme/challenges/d1",
      "orgs/acme/teamGifts/t1/contributions/k1",
  };
  std::set<std::string> naming_pseudonym;
  for (const auto& [path, fields] : Docs()) {
    const std::string text = Text(path, fields);
    // Each trace is searched case-sensitively in path and fields, covering the uid, the email's
    // local part, the names, the mention handle and both download tokens.
    for (const std::string& trace :
         {bye_, std::string("brice.yvon"), std::string("Brice Yvon"), std::string("Bricou"),
          std::string("Brice_Yvon"), avatar.token, picture.token}) {
      EXPECT_EQ(text.find(trace), std::string::npos) << trace << " in " << text;
    }
    if (text.find(pseudonym) != std::string::npos ||
        text.find(kDepartedName) != std::string::npos) {
      naming_pseudonym.insert(path);
    }
  }
  EXPECT_EQ(naming_pseudonym, anonymised);

  const auto post = Read(*store_, "orgs/acme/wallPosts/p_ana")->fields;
  EXPECT_EQ(StringField(post, "content"), "Merci @Utilisateur_supprimé et Cyril Brice");
  // The colleague stays in visibleToUids and the member's entry becomes the pseudonym, keeping the
  // list's length and order.
  EXPECT_EQ(post.at("visibleToUids"), store::Value(store::Array{ana_, pseudonym}));
  const auto own_post = Read(*store_, "orgs/acme/wallPosts/p_bye")->fields;
  EXPECT_TRUE(own_post.at("imageURL").is_null()) << "the picture went with its owner";
  EXPECT_EQ(StringField(own_post, "authorName"), kDepartedName);
  // The gift is kept for the receiver, with the sender rewritten to the pseudonym.
  EXPECT_EQ(StringField(Read(*store_, "orgs/acme/gifts/g1")->fields, "senderUid"), pseudonym);

  // The other party's money and the statistics stay as they were.
  EXPECT_EQ(Balance(ana_), ana_balance);
  EXPECT_EQ(Balance(cy_), cy_balance);
  EXPECT_EQ(IntField(Read(*store_, "orgs/acme/gifts/g2")->fields, "amount"), 10);
  EXPECT_EQ(Read(*store_, "orgs/acme/flashmoodTallies/f1")->fields, tally);
  EXPECT_EQ(Read(*store_, "orgs/acme/managerStats/dev_2026-W50")->fields, stats);
  // The board was refreshed with three earners; two individual entries remain.
  EXPECT_EQ(Read(*store_, "orgs/acme/leaderboards/monthly_2026-12")
                ->fields.at("individual")
                .as_array()
                .size(),
            2u);
  EXPECT_FALSE(files_->Find(avatar.path));
  EXPECT_FALSE(files_->Find(picture.path));
  // Counts entries in the objects folder: zero means both blobs were deleted from disk, not only
  // their metadata.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_ / "files" / "objects"),
                          std::filesystem::directory_iterator()),
            0);
  EXPECT_FALSE(std::filesystem::exists(mail_to_bye));
  EXPECT_TRUE(std::filesystem::is_empty(pending)) << "nothing left to send to the member";
  EXPECT_TRUE(std::filesystem::exists(mail_to_ana));
}

// Tests that a request whose job never ran is finished later by CatchUp, in several commits, and
// that finished work does not run again.
TEST_F(AccountEraserTest, AnErasureInterruptedByAStopIsFinishedInBatchesOnCatchUp) {
  const std::string home = "orgs/acme/users/" + bye_;
  // More notifications than one commit may hold.
  for (int first = 0; first < 900; first += 300) {
    store::WriteBatch batch;
    for (int i = first; i < first + 300; ++i) {
      batch.writes.push_back(store::Write::Set(
          common::MustPath(home + "/notifications/n" + std::to_string(i)), {{"isRead", false}}));
    }
    ASSERT_TRUE(store_->Commit(std::move(batch)).ok());
  }
  Put(*store_, "orgs/acme/wallPosts/p1", {{"authorUid", bye_}, {"authorName", "Brice Yvon"}});

  // The call went through, then the server stopped before the job ran.
  ASSERT_TRUE(eraser_->Request("acme", bye_).ok());
  // Sign-in is refused right after Request, before any job has run.
  EXPECT_FALSE(auth_->SignIn("brice.yvon@acme.fr", "password-1", "1.1.1.1").ok());
  ASSERT_TRUE(eraser_->Request("acme", bye_).ok()) << "a second call is harmless";
  // The departure record written by Request holds the pseudonym later used for the wall post.
  const auto record = Read(*store_, DeparturePath("acme", bye_));
  ASSERT_TRUE(record);

  ASSERT_TRUE(eraser_->CatchUp(0).ok());
  EXPECT_TRUE(common::testing::List(*store_, home + "/notifications").empty());
  EXPECT_FALSE(Read(*store_, common::UserPath("acme", bye_)));
  // Once the work is done the departure record is deleted as well as the profile.
  EXPECT_FALSE(Read(*store_, DeparturePath("acme", bye_)));
  EXPECT_EQ(StringField(Read(*store_, "orgs/acme/wallPosts/p1")->fields, "authorUid"),
            StringField(record->fields, "pseudonym"));

  const auto sequence = store_->LastSequence();
  ASSERT_TRUE(eraser_->CatchUp(0).ok());
  ASSERT_TRUE(eraser_->Finish("acme", bye_).ok());
  // An unchanged last sequence shows the second CatchUp and Finish committed nothing.
  EXPECT_EQ(store_->LastSequence(), sequence) << "finished work is not done again";
}

TEST(ScrubberTest, ReplacesTheMemberAndNobodyElse) {
  // From the cases below: "u123" is the uid, "deleted-x" its replacement, then the names, the
  // email and a download token.
  const Scrubber scrubber({"u123", "deleted-x", {"Léa", "Léa Roy"}, "Lea.Roy@acme.fr", {"tok456"}});
  struct Case {
    store::Value in, out;
  };
  const std::vector<Case> cases = {
      {"u123", "deleted-x"},
      {"Cadeau de Léa Roy", "Cadeau de Utilisateur supprimé"},
      {"Léandre et Léa", "Léandre et Utilisateur supprimé"},
      {"Salut @Léa_Roy !", "Salut @Utilisateur_supprimé !"},
      {"écrire à LEA.ROY@acme.fr", "écrire à Utilisateur supprimé"},
      {"https://h/v1/files/x.png?token=tok456", nullptr},
      {"https://h/v1/files/orgs/acme/users/u123/avatar/a.png", nullptr},
      {store::Array{"a", "u123"}, store::Array{"a", "deleted-x"}},
      {store::Map{{"u123", 3}, {"b", "Léa"}}, store::Map{{"deleted-x", 3}, {"b", kDepartedName}}},
      {"Rien à voir", "Rien à voir"},
      {42, 42},
  };
  for (const auto& c : cases) {
    store::Value v = c.in;
    // Scrub returns true exactly when it changed the value, which here means whenever the expected
    // output differs from the input.
    EXPECT_EQ(scrubber.Scrub(&v), !(c.in == c.out)) << boost::json::serialize(store::ToJson(c.in));
    EXPECT_EQ(v, c.out) << boost::json::serialize(store::ToJson(c.in));
  }
  // A compound id is rewritten in the part that holds the uid and keeps its prefix.
  EXPECT_EQ(scrubber.ScrubId("3_u123"), "3_deleted-x");
}

// Tests that each document pattern the catalogue rules allow under an organisation has an entry in
// the erasure plan.
TEST(ErasurePlanTest, EveryCollectionOfAnOrganisationHasAFate) {
  std::set<std::string> planned;
  for (const auto& plan : ErasurePlan()) planned.insert(plan.pattern);
  for (const auto& rule : rules::CatalogueRules()) {
    const std::string prefix = "orgs/{orgId}/";
    // Patterns outside an organisation are skipped; rfind with position 0 tests for a prefix.
    if (rule.pattern.rfind(prefix, 0) != 0) continue;
    std::string pattern;
    for (std::size_t i = prefix.size(); i < rule.pattern.size(); ++i) {
      if (rule.pattern[i] == '{') {
        pattern += '*';
        // The loop's increment then steps past the closing brace.
        i = rule.pattern.find('}', i);
      } else {
        pattern += rule.pattern[i];
      }
    }
    // "addons/{addon}" stands for the add-on documents, "addons/blindtest" among them.
    EXPECT_TRUE(planned.count(pattern)) << rule.pattern << " has no fate in the erasure plan";
  }
}

}  // namespace
}  // namespace tessiv::erasure
