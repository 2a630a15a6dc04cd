// Mentions, system posts and the GIF service of the wall.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "common/fields.h"
#include "common/records.h"
#include "common/tests/test_support.h"
#include "wall/gif_library.h"
#include "wall/mentions.h"
#include "wall/system_posts.h"

namespace tessiv::wall {
namespace {

using common::testing::List;
using common::testing::Put;
using common::testing::Read;

// Underscores become spaces and the "@service_" prefix sends a handle to services. "#game_" links
// are not mentions, a one-letter handle like "@x" still counts, and an "@" followed by a space
// yields nothing.
TEST(FindHandlesTest, ReadsPeopleAndServicesButNotGameLinks) {
  auto h = FindHandles("Bravo @Marie_Dupont et @service_Ressources_Humaines ! #game_ab1_Quiz @x");
  EXPECT_EQ(h.people, (std::set<std::string>{"Marie Dupont", "x"}));
  EXPECT_EQ(h.services, (std::set<std::string>{"Ressources Humaines"}));
  EXPECT_TRUE(FindHandles("mail@ seul, sans mention").people.empty());
}

// Service deco sits under shop. Member bo is in deco through serviceIds, cy is in shop through
// primaryServiceId, old is in shop but inactive, and ana has no service.
class MentionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Put(*store_, "orgs/acme/services/shop", {{"name", "Boutique"}});
    Put(*store_, "orgs/acme/services/deco", {{"name", "Déco"}, {"parentId", "shop"}});
    Put(*store_, "orgs/acme/users/ana", {{"displayName", "Ana Lopez"}});
    Put(*store_, "orgs/acme/users/bo",
        {{"displayName", "Bo"}, {"serviceIds", store::Array{"deco"}}});
    Put(*store_, "orgs/acme/users/cy", {{"displayName", "Cy"}, {"primaryServiceId", "shop"}});
    Put(*store_, "orgs/acme/users/old",
        {{"displayName", "Old"}, {"primaryServiceId", "shop"}, {"isActive", false}});
  }
  // Stores the document and returns a creation change (no before, after read back from the store),
  // shaped like what the trigger runner delivers.
  store::Change Created(const std::string& path, store::Map fields) {
    Put(*store_, path, fields);
    return {common::MustPath(path), std::nullopt, Read(*store_, path)};
  }
  // Lists each notification of uid as "type:parentId", so a test can check both the kind and the
  // wall item it points to.
  std::vector<std::string> Notified(const std::string& uid) {
    std::vector<std::string> out;
    for (const auto& n : List(*store_, common::NotificationsPath("acme", uid))) {
      out.push_back(common::StringField(n.fields, "type") + ":" +
                    common::StringField(*common::MapField(n.fields, "data"), "parentId"));
    }
    return out;
  }
  std::unique_ptr<store::Store> store_ = store::NewMemoryStore();
  Mentions mentions_{*store_};
};

// The post names ana directly and the shop service by its name. bo is reached through the child
// service deco, cy is skipped as the author, and old is skipped as inactive.
TEST_F(MentionsTest, NotifiesPeopleAndWholeServicesButNeverTheAuthorNorTheInactive) {
  auto post =
      Created("orgs/acme/wallPosts/p1", {{"authorUid", "cy"},
                                         {"authorName", "Cy"},
                                         {"content", "Merci @Ana_Lopez et @service_Boutique !"}});
  ASSERT_TRUE(mentions_.Handle({post}).ok());
  EXPECT_EQ(Notified("ana"), (std::vector<std::string>{"mention_wall:p1"}));
  EXPECT_EQ(Notified("bo"), (std::vector<std::string>{"mention_wall:p1"})) << "a sub-service";
  EXPECT_TRUE(Notified("cy").empty()) << "the author";
  EXPECT_TRUE(Notified("old").empty());

  // A comment's notification carries the post it belongs to, p1, as parentId, with the type
  // mention_comment.
  auto comment = Created("orgs/acme/wallPosts/p1/comments/c1",
                         {{"authorUid", "ana"}, {"content", "Avec plaisir @Cy"}});
  // The same change passed twice must still produce a single notification for cy.
  ASSERT_TRUE(mentions_.Handle({comment, comment}).ok()) << "delivered twice";
  EXPECT_EQ(Notified("cy"), (std::vector<std::string>{"mention_comment:p1"}));
}

TEST_F(MentionsTest, APrivateItemNotifiesOnlyItsAudience) {
  // Only cy and ana are in the audience, so the @Bo in this post must reach nobody.
  auto post = Created("orgs/acme/wallPosts/p2", {{"authorUid", "cy"},
                                                 {"content", "Pour @Ana_Lopez et @Bo"},
                                                 {"visibleToUids", store::Array{"cy", "ana"}}});
  // A private gift between cy and bo. ana, mentioned in its comment, is outside that audience and
  // gets nothing from it.
  Put(*store_, "orgs/acme/gifts/g1",
      {{"isPublic", false}, {"senderUid", "cy"}, {"receiverUid", "bo"}});
  auto comment = Created("orgs/acme/gifts/g1/comments/c1",
                         {{"authorUid", "cy"}, {"content", "@Ana_Lopez regarde !"}});
  ASSERT_TRUE(mentions_.Handle({post, comment}).ok());
  EXPECT_EQ(Notified("ana"), (std::vector<std::string>{"mention_wall:p2"}));
  EXPECT_TRUE(Notified("bo").empty());
}

// Publishing twice under the same id with a different extra must leave the first document as
// written.
TEST(SystemPostTest, IsWrittenOnceWithTheWallsShape) {
  auto store = store::NewMemoryStore();
  SystemPost post;
  post.type = "season_end";
  post.author_name = "Rive Vedad";
  post.visible_to_uids = {"ana"};
  post.extra = {{"gameName", "Rive Vedad"}};
  ASSERT_TRUE(PublishSystemPost(*store, "acme", "s1", post).ok());
  post.extra["gameName"] = "Autre";
  ASSERT_TRUE(PublishSystemPost(*store, "acme", "s1", post).ok());
  auto doc = Read(*store, "orgs/acme/wallPosts/s1");
  ASSERT_TRUE(doc);
  EXPECT_EQ(common::StringField(doc->fields, "gameName"), "Rive Vedad");
  // author_uid was left empty, so the written author is "system".
  EXPECT_EQ(common::StringField(doc->fields, "authorUid"), "system");
  EXPECT_EQ(common::StringList(doc->fields, "visibleToUids"), (std::vector<std::string>{"ana"}));
  EXPECT_TRUE(common::TimeField(doc->fields, "createdAt"));
  EXPECT_EQ(common::IntField(doc->fields, "commentCount"), 0);
}

TEST(GifServiceTest, AnswersTrendingSearchAndMedia) {
  namespace json = boost::json;
  // At least 20 bundled GIFs are needed for the trending call with limit=20 to return exactly 20.
  ASSERT_GE(BundledGifs().size(), 20u);
  auto get = [](const std::string& target) {
    net::HttpRequest request;
    request.method = "GET";
    request.target = target;
    return ServeGifs(request);
  };
  auto ids = [](const net::HttpResponse& r) {
    std::vector<std::string> out;
    const json::value body = json::parse(r.body);
    for (const auto& g : body.at("data").as_array()) {
      out.emplace_back(g.at("id").as_string());
    }
    return out;
  };
  auto trending = get("/v1/gifs/trending?limit=20");
  ASSERT_EQ(trending.status, 200);
  EXPECT_EQ(ids(trending).size(), 20u);
  // The percent-encoded accented query and the plain "fete" below both return only the "fete"
  // entry.
  EXPECT_EQ(ids(get("/v1/gifs/search?q=F%C3%AAte&limit=20&lang=fr")),
            (std::vector<std::string>{"fete"}));
  EXPECT_EQ(ids(get("/v1/gifs/search?q=fete&limit=20&lang=fr")), (std::vector<std::string>{"fete"}))
      << "accents folded";
  // Two entries match "bravo", and their order is part of the expectation.
  EXPECT_EQ(ids(get("/v1/gifs/search?q=bravo&lang=fr")),
            (std::vector<std::string>{"bravo", "chapeau"}));
  EXPECT_TRUE(ids(get("/v1/gifs/search?q=zzz")).empty());
  // A non-numeric limit is rejected with 400 rather than falling back to a default.
  EXPECT_EQ(get("/v1/gifs/trending?limit=abc").status, 400);

  auto media = get("/v1/gifs/media/bravo.gif");
  ASSERT_EQ(media.status, 200);
  // "GIF89a" is the GIF file signature, so this checks that actual image bytes are served.
  EXPECT_EQ(media.body.substr(0, 6), "GIF89a");
  EXPECT_EQ(get("/v1/gifs/preview/bravo.gif").body.substr(0, 6), "GIF89a");
  // A media name carrying an encoded "../" is not served and gets 404.
  EXPECT_EQ(get("/v1/gifs/media/..%2Fsecret.gif").status, 404);
}

}  // namespace
}  // namespace tessiv::wall
