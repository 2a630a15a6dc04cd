/*
 * Seeds a demo organisation's wall in fixed steps. It reads the members' profiles and the first
 * service's name, then writes the canned posts with their comments, reactions and counts in one
 * batch. It then publishes a private duel post, adds a comment and a heart to up to two public
 * gifts, and finally hands the created posts and comments to Mentions so their handles raise
 * notifications. The tables below refer to members by index into `members`, and the post with id
 * demo_post_0 marks that seeding already ran.
 */
#include "wall/demo_wall.h"

#include <map>

#include "common/fields.h"
#include "common/records.h"
#include "jobs/clock.h"
#include "wall/mentions.h"
#include "wall/system_posts.h"

namespace tessiv::wall {
namespace {

using common::MustPath;
using common::StringField;
using store::Status;

struct Person {
  std::string uid, name, photo;
  // Builds the handle used in post texts: "@" plus the display name with spaces turned into
  // underscores, e.g. "Membre 3" gives "@Membre_3". The mention parser turns underscores back into
  // spaces to find the member by display name again.
  std::string Handle() const {
    std::string h = "@" + name;
    for (auto& c : h) {
      if (c == ' ') c = '_';
    }
    return h;
  }
};

// Post texts; "{0}" to "{3}" stand for the handles of members 0 to 3.
struct DemoPost {
  // Index into the members list, like every author and `by` entry in these tables.
  int author;
  // Counted back from now_micros when the post's time is computed.
  int hours_ago;
  const char* text;
  // Optional "gif:<id>" reference to a bundled GIF; the four-character prefix is dropped when the
  // address is built.
  const char* image = nullptr;
};

const DemoPost kPosts[] = {
    {5, 70, "Bonne semaine à toute l'équipe ☀️ On attaque l'inventaire dès lundi !"},
    {6, 52, "Qui est partant pour un déjeuner au parc jeudi ? 🥗"},
    {2, 30, "Merci {0} pour le coup de main sur le planning, tu gères 🙌"},
    {7, 26, "Petit rappel : les croissants sont en salle de pause 🥐🥐"},
    {1, 20, "Bravo à @service_{service} pour le lancement de la nouvelle vitrine !"},
    {8, 9, "🎉🎉"},
    {3, 5, "Quelqu'un a vu mon mug bleu ? 😅 {1} peut-être ?"},
    {0, 2, "Super atelier ce matin, merci {3} ! https://fr.wikipedia.org/wiki/Luminaire"},
    {4, 1, "", "gif:bravo"},
};

struct DemoComment {
  // Index into kPosts; minutes_after is counted from that post's own time.
  int post;
  int author;
  int minutes_after;
  const char* text;
};

const DemoComment kComments[] = {
    {1, 7, 25, "Carrément partante !"},
    {1, 0, 40, "Moi aussi, je réserve la grande table 😄"},
    {2, 0, 15, "Avec plaisir {2} !"},
    {4, 2, 30, "Ils ont assuré 👏"},
    {6, 1, 20, "Pas vu, désolé… regarde en salle de réunion ?"},
    {7, 3, 10, "Merci à toi, c'était top !"},
    {7, 5, 35, "J'aurais aimé être là {0} 😢"},
};

struct DemoReaction {
  int post;
  const char* emoji;
  // Member indices; the highest used is 9, which is why fewer than ten members seed nothing.
  std::vector<int> by;
};

const DemoReaction kReactions[] = {
    {0, "👍", {1, 2, 3}},
    {0, "☀️", {0}},
    {1, "🥗", {0, 7}},
    {2, "❤️", {0, 4, 5, 6}},
    {3, "🥐", {1, 2, 4, 9}},
    {4, "🎉", {0, 2, 3}},
    {5, "🎉", {1, 6}},
    {7, "🙌", {1, 2, 3, 4}},
    {7, "💡", {6}},
    {8, "👏", {0, 3}},
};

// Replaces every "{0}" to "{3}" with that member's handle and every "{service}" with the service
// handle text. Each search restarts from the front after a replacement, e.g. "Merci {0} pour…"
// becomes "Merci @Membre_0 pour…".
std::string Fill(std::string text, const std::vector<Person>& people, const std::string& service) {
  for (std::size_t i = 0; i < 4 && i < people.size(); ++i) {
    const std::string key = "{" + std::to_string(i) + "}";
    for (auto at = text.find(key); at != std::string::npos; at = text.find(key)) {
      text.replace(at, key.size(), people[i].Handle());
    }
  }
  for (auto at = text.find("{service}"); at != std::string::npos; at = text.find("{service}")) {
    // 9 is the length of "{service}".
    text.replace(at, 9, service);
  }
  return text;
}

// Maps each emoji to the uids of its reactors and sets counts[emoji] to the number of uids
// actually kept, so list and count agree. Indices past the people list are dropped, e.g. {0, 4, 5,
// 6} yields four uids and a count of 4.
store::Map ReactionsOf(const std::vector<const DemoReaction*>& list,
                       const std::vector<Person>& people, store::Map* counts) {
  store::Map reactions;
  for (const auto* r : list) {
    store::Array uids;
    for (int who : r->by) {
      if (who < static_cast<int>(people.size())) uids.push_back(people[who].uid);
    }
    (*counts)[r->emoji] = static_cast<int64_t>(uids.size());
    reactions[r->emoji] = std::move(uids);
  }
  return reactions;
}

}  // namespace

Status SeedWallDemo(store::Store& store, const std::string& org_id,
                    const std::vector<std::string>& members, int64_t now_micros) {
  // Not enough members to fill every role in the tables: succeeds without writing anything.
  if (members.size() < 10) return Status::Ok();
  std::optional<store::Document> marker;
  const auto marker_path = MustPath(WallPostPath(org_id, "demo_post_0"));
  if (auto s = store.Get(marker_path, &marker); !s.ok()) return s;
  // The first post already exists, so the seed ran before and nothing more is written.
  if (marker) return Status::Ok();

  std::vector<Person> people;
  for (const auto& uid : members) {
    std::optional<store::Document> user;
    if (auto s = store.Get(MustPath(common::UserPath(org_id, uid)), &user); !s.ok()) return s;
    // A member without a profile document still gets a placeholder name and no photo, so indices
    // stay aligned with `members`.
    people.push_back({uid, user ? StringField(user->fields, "displayName") : "Collègue",
                      user ? StringField(user->fields, "photoURL") : ""});
  }
  std::string service = "Boutique";
  {
    store::Query q;
    q.collection = MustPath("orgs/" + org_id + "/services");
    std::vector<store::Document> services;
    if (auto s = store.RunQuery(q, &services); !s.ok()) return s;
    // Spaces become underscores so the name can follow "@service_" in a post; FindHandles turns
    // them back into spaces to match the service's name.
    if (!services.empty()) service = StringField(services.front().fields, "name");
    for (auto& c : service) {
      if (c == ' ') c = '_';
    }
  }

  const int64_t hour = jobs::kMicrosPerHour;
  // Each post and comment is recorded as a creation (no before state) so Mentions::Handle treats
  // it as new content.
  std::vector<store::Change> created;  // For the mention notifications.
  store::WriteBatch batch;
  const int post_count = static_cast<int>(std::size(kPosts));
  for (int i = 0; i < post_count; ++i) {
    const DemoPost& p = kPosts[i];
    const Person& author = people[p.author];
    // E.g. a post 52 hours old sits at now_micros minus 52 × kMicrosPerHour.
    const int64_t at = now_micros - p.hours_ago * hour;
    std::vector<const DemoReaction*> reactions;
    for (const auto& r : kReactions) {
      if (r.post == i) reactions.push_back(&r);
    }
    store::Map counts;
    int64_t comment_count = 0;
    // E.g. post 1 has two entries in kComments, so its commentCount is 2.
    for (const auto& c : kComments) comment_count += c.post == i;
    store::Map fields = {{"id", "demo_post_" + std::to_string(i)},
                         {"orgId", org_id},
                         {"type", "user_post"},
                         {"authorUid", author.uid},
                         {"authorName", author.name},
                         {"authorPhotoURL", author.photo.empty() ? store::Value(nullptr)
                                                                 : store::Value(author.photo)},
                         {"content", Fill(p.text, people, service)},
                         {"imageURL", nullptr},
                         {"imagePath", nullptr},
                         {"reactions", ReactionsOf(reactions, people, &counts)},
                         {"commentCount", comment_count},
                         {"createdAt", store::Timestamp{at}},
                         {"updatedAt", store::Timestamp{at}}};
    // Counts is filled as a side effect of the ReactionsOf call inside the map, so it is stored
    // only once that map is built.
    fields["reactionCounts"] = std::move(counts);
    if (p.image) {
      // A picture from the GIF picker, addressed as the client stores it.
      fields["imageURL"] = "/v1/gifs/media/" + std::string(p.image + 4) + ".gif";
    }
    const std::string path = WallPostPath(org_id, "demo_post_" + std::to_string(i));
    store::Document doc;
    doc.path = MustPath(path);
    doc.fields = fields;
    created.push_back({doc.path, std::nullopt, doc});
    batch.writes.push_back(store::Write::Create(doc.path, std::move(fields)));
    int n = 0;
    for (const auto& c : kComments) {
      if (c.post != i) continue;
      const Person& by = people[c.author];
      // n counts comments per post, giving ids such as demo_comment_7_0 and demo_comment_7_1.
      const std::string id = "demo_comment_" + std::to_string(i) + "_" + std::to_string(n++);
      store::Document comment;
      comment.path = MustPath(path + "/comments/" + id);
      comment.fields = {{"id", id},
                        {"orgId", org_id},
                        {"parentType", "post"},
                        {"parentId", "demo_post_" + std::to_string(i)},
                        {"authorUid", by.uid},
                        {"authorName", by.name},
                        {"authorPhotoURL", nullptr},
                        {"content", Fill(c.text, people, service)},
                        {"createdAt", store::Timestamp{at + c.minutes_after * 60'000'000LL}}};
      created.push_back({comment.path, std::nullopt, comment});
      batch.writes.push_back(store::Write::Create(comment.path, comment.fields));
    }
  }
  // The marker post is in this first commit; the duel and gift steps below are separate commits.
  if (auto s = store.Commit(std::move(batch)); !s.ok()) return s;

  // A duel between two of the featured accounts, seen by them only.
  SystemPost duel;
  duel.type = "challenge_win";
  duel.author_uid = people[0].uid;
  duel.author_name = people[0].name;
  duel.content = "a remporté un duel de quiz !";
  // Only the author and the opponent are listed as viewers.
  duel.visible_to_uids = {people[0].uid, people[1].uid};
  duel.extra = {{"opponentName", people[1].name},
                {"winnerScore", int64_t{7}},
                {"loserScore", int64_t{5}},
                {"amountWon", int64_t{10}}};
  duel.at_micros = now_micros - 3 * hour;
  if (auto s = PublishSystemPost(store, org_id, "demo_duel_private", duel); !s.ok()) return s;

  // A few words under the most recent public gifts.
  store::Query gifts;
  gifts.collection = MustPath("orgs/" + org_id + "/gifts");
  // Public, completed gifts ordered by createdAt, at most two.
  gifts.filters = {common::MakeFilter("isPublic", store::FilterOp::kEqual, true),
                   common::MakeFilter("status", store::FilterOp::kEqual, "completed")};
  gifts.order = store::OrderBy{store::FieldPath({"createdAt"}), true};
  gifts.limit = 2;
  std::vector<store::Document> recent;
  if (auto s = store.RunQuery(gifts, &recent); !s.ok()) return s;
  const char* const kGiftWords[] = {"Trop mérité 👏", "Bravo, bien vu !"};
  store::WriteBatch gift_batch;
  for (std::size_t g = 0; g < recent.size(); ++g) {
    const std::string gift_id = recent[g].path.id();
    // The gift's receiver writes the comment; the name falls back to "Collègue" when the receiver
    // is not among the members.
    const std::string commenter = StringField(recent[g].fields, "receiverUid");
    std::string name = "Collègue";
    for (const auto& p : people) {
      if (p.uid == commenter) name = p.name;
    }
    // Without a createdAt, the comment is placed 20 minutes after now.
    const int64_t at = common::TimeField(recent[g].fields, "createdAt").value_or(now_micros);
    gift_batch.writes.push_back(store::Write::Create(
        MustPath("orgs/" + org_id + "/gifts/" + gift_id + "/comments/demo_gift_comment"),
        {{"id", "demo_gift_comment"},
         {"orgId", org_id},
         {"parentType", "gift"},
         {"parentId", gift_id},
         {"authorUid", commenter},
         {"authorName", name},
         {"authorPhotoURL", nullptr},
         {"content", kGiftWords[g % 2]},
         {"createdAt", store::Timestamp{at + 20 * 60'000'000LL}}}));
    gift_batch.writes.push_back(store::Write::Update(
        recent[g].path, {{store::FieldPath({"commentCount"}), int64_t{1}},
                         {store::FieldPath({"reactions", "❤️"}), store::Array{people[2].uid}},
                         {store::FieldPath({"reactionCounts", "❤️"}), int64_t{1}}}));
  }
  if (auto s = store.Commit(std::move(gift_batch)); !s.ok()) return s;

  // Only posts and their comments are passed; the gift comments above contain no handles.
  Mentions mentions(store);
  return mentions.Handle(created);
}

}  // namespace tessiv::wall
