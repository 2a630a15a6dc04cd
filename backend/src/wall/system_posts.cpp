/*
 * Turns a SystemPost into the create write of one wall document and commits it on its own.
 * SystemPostWrite lays the common post fields over the type's extra fields. PublishSystemPost
 * treats an existing document at that id as success, so a cause handled again leaves the first
 * post unchanged.
 */
#include "wall/system_posts.h"

#include "common/fields.h"
#include "common/records.h"

namespace tessiv::wall {

std::string WallPostsPath(const std::string& org_id) { return "orgs/" + org_id + "/wallPosts"; }

std::string WallPostPath(const std::string& org_id, const std::string& post_id) {
  return WallPostsPath(org_id) + "/" + post_id;
}

store::Write SystemPostWrite(const std::string& org_id, const std::string& post_id,
                             const SystemPost& post) {
  // Starting from extra means that any extra key sharing a name with a common field (id, type,
  // content ...) is overwritten by the assignments below.
  store::Map fields = post.extra;
  // One value feeds both createdAt and updatedAt: the given time for imported history, otherwise
  // the server timestamp resolved at commit.
  const store::Value at =
      post.at_micros ? store::Value(store::Timestamp{*post.at_micros}) : common::ServerTimestamp();
  fields["id"] = post_id;
  fields["orgId"] = org_id;
  fields["type"] = post.type;
  fields["authorUid"] = post.author_uid.empty() ? "system" : post.author_uid;
  fields["authorName"] = post.author_name;
  // An absent optional is stored as an explicit null rather than a missing field; imageURL below
  // follows the same rule.
  fields["authorPhotoURL"] =
      post.author_photo_url ? store::Value(*post.author_photo_url) : store::Value(nullptr);
  fields["content"] = post.content;
  fields["imageURL"] = post.image_url ? store::Value(*post.image_url) : store::Value(nullptr);
  fields["reactions"] = store::Map{};
  fields["reactionCounts"] = store::Map{};
  fields["commentCount"] = int64_t{0};
  // With an empty list the field is left out entirely, and that is what makes the post visible to
  // the whole organisation.
  if (!post.visible_to_uids.empty()) {
    store::Array audience;
    for (const auto& uid : post.visible_to_uids) audience.push_back(uid);
    fields["visibleToUids"] = std::move(audience);
  }
  fields["createdAt"] = at;
  fields["updatedAt"] = at;
  // A Create rather than a Set, so the commit fails with kAlreadyExists when the id is already
  // taken instead of overwriting it.
  return store::Write::Create(common::MustPath(WallPostPath(org_id, post_id)), std::move(fields));
}

store::Status PublishSystemPost(store::Store& store, const std::string& org_id,
                                const std::string& post_id, const SystemPost& post) {
  store::WriteBatch batch;
  batch.writes.push_back(SystemPostWrite(org_id, post_id, post));
  auto s = store.Commit(std::move(batch));
  // kAlreadyExists counts as success; the test publishes twice with a changed gameName and still
  // reads the first value.
  return s.code() == store::Code::kAlreadyExists ? store::Status::Ok() : s;
}

}  // namespace tessiv::wall
