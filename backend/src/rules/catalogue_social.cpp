// Access rules for gifts between members, the rankings, the wall and comments.
#include <algorithm>

#include "rules/catalogue_parts.h"
#include "store/query.h"

namespace tessiv::rules {
namespace {

using store::Value;

const char* const kNoAccess = "Missing or insufficient permissions.";

// A gift (or its comments) is seen by everybody when public, else by its two parties.
bool GiftVisible(const RuleContext& ctx, const store::Document* gift) {
  if (!gift) return true;  // A missing gift reads as null.
  const auto* pub = Field(gift, "isPublic");
  return (pub && pub->type() == Value::Type::kBool && pub->as_bool()) ||
         FieldString(gift, "senderUid") == ctx.auth.uid ||
         FieldString(gift, "receiverUid") == ctx.auth.uid;
}

// A post naming an audience in `visibleToUids` (a non-empty list) is seen by that
// audience only. Anything there but a list hides the post: only the server writes it.
bool PostVisible(const RuleContext& ctx, const store::Document* post) {
  if (!post) return true;  // A missing post reads as null.
  const auto* audience = Field(post, "visibleToUids");
  if (!audience || audience->is_null()) return true;
  if (audience->type() != Value::Type::kArray) return false;
  const auto& uids = audience->as_array();
  return uids.empty() || (!ctx.auth.uid.empty() &&
                          std::find(uids.begin(), uids.end(), Value(ctx.auth.uid)) != uids.end());
}

Rule Visible(bool (*visible)(const RuleContext&, const store::Document*)) {
  return [visible](const RuleContext& ctx) {
    return visible(ctx, ctx.before) ? Decision::Allow() : Decision::Deny(kNoAccess);
  };
}

// The gift or post a comment hangs on exists and the caller may see it.
Rule ParentVisible(bool (*visible)(const RuleContext&, const store::Document*),
                   const std::string& collection) {
  return [visible, collection](const RuleContext& ctx) {
    const auto* parent =
        ctx.Read("orgs/" + ctx.Var("orgId") + "/" + collection + "/" + ctx.Var("parentId"));
    return parent && visible(ctx, parent) ? Decision::Allow() : Decision::Deny(kNoAccess);
  };
}

std::size_t CodePoints(std::string_view text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

std::string_view Trimmed(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

// `content` holds at most `kMaxText` characters once trimmed, and the document carries
// text or, when `image_allowed`, an `imageURL` instead.
constexpr std::size_t kMaxText = 140;
Rule TextOrImage(bool image_allowed) {
  return [image_allowed](const RuleContext& ctx) {
    const auto* content = Field(ctx.after, "content");
    if (!content || content->type() != Value::Type::kString) {
      return Decision::Deny("Invalid 'content': a text is expected.");
    }
    const auto text = Trimmed(content->as_string());
    if (CodePoints(text) > kMaxText) {
      return Decision::Deny("Invalid 'content': at most 140 characters.");
    }
    const std::string image = FieldString(ctx.after, "imageURL");
    if (text.empty() && !(image_allowed && !image.empty())) {
      return Decision::Deny("Invalid 'content': a text or an image is expected.");
    }
    return Decision::Allow();
  };
}

// `commentCount` moves by one, and only towards the number of comments the document
// really has: up after a comment was written, down after one was removed.
Rule CommentCountFollowsComments() {
  return [](const RuleContext& ctx) {
    if (!CounterStep("commentCount")(ctx).allowed) {
      return Decision::Deny("Invalid 'commentCount': it moves by one.");
    }
    const int64_t before = IntOf(Field(ctx.before, "commentCount"), 0);
    const int64_t after = IntOf(Field(ctx.after, "commentCount"), 0);
    store::Query q;
    if (!store::ResourcePath::Parse(ctx.path + "/comments", &q.collection).ok()) {
      return Decision::Deny(kNoAccess);
    }
    std::vector<store::Document> comments;
    if (!ctx.store.RunQuery(q, &comments).ok()) return Decision::Deny(kNoAccess);
    const auto real = static_cast<int64_t>(comments.size());
    const bool follows = after > before ? after <= real : after >= real;
    return follows ? Decision::Allow()
                   : Decision::Deny("Invalid 'commentCount': it must follow the comments.");
  };
}

Rule ReactionOrCommentCount() { return Any({ReactionToggle(), CommentCountFollowsComments()}); }

// Comments of one kind of wall item.
PathRules CommentRules(const std::string& collection, const std::string& parent_type,
                       bool (*visible)(const RuleContext&, const store::Document*)) {
  const Rule read = All({Member(), ParentVisible(visible, collection)});
  // clang-format off
  const Schema schema{{
      // field            type                          presence            source
      {"id",              Text(1, 200),                 kRequired | kFixed, PathVar("id")},
      {"orgId",           Text(1, 128),                 kRequired | kFixed, PathVar("orgId")},
      {"parentType",      Const(parent_type),           kRequired | kFixed},
      {"parentId",        Text(1, 200),                 kRequired | kFixed, PathVar("parentId")},
      {"authorUid",       Text(1, 128),                 kRequired | kFixed, Caller()},
      {"authorName",      Text(0, 200),                 kRequired | kFixed},
      {"authorPhotoURL",  Text(0, 2048).OrNull(),       kFixed},
      {"content",         Text(0, 1000),                kRequired},  // Trimmed: 140.
      {"imageURL",        Text(0, 2048),                kFixed},
      {"reactions",       MapOf(ArrayOf(Text(1, 128))).StartsAs(store::Map{})},
      {"reactionCounts",  MapOf(Int(0)).StartsAs(store::Map{})},
      {"createdAt",       Time(),                       kRequired | kFixed, ServerTime()},
      {"updatedAt",       Time(),                       kOptional,          ServerTime()},
  }};
  // clang-format on
  return {"orgs/{orgId}/" + collection + "/{parentId}/comments/{id}",
          read,
          read,
          All({read, TextOrImage(true)}),
          All({read, Any({All({DocFieldIsCaller("authorUid"), OnlyChanges({"content", "updatedAt"}),
                               TextOrImage(false), AfterIsTimestamp("updatedAt")}),
                          ReactionToggle()})}),
          All({read, DocFieldIsCaller("authorUid")}),
          nullptr,
          schema};
}

}  // namespace

std::vector<PathRules> SocialRules() {
  const Rule member = Member();
  std::vector<PathRules> r;

  // ---- Zidaz: gifts are created by members; everything else moves on the server ----
  // clang-format off
  const Schema gift{{
      // field           type                          presence            source
      {"orgId",          Text(1, 128),                 kRequired | kFixed, PathVar("orgId")},
      {"senderUid",      Text(1, 128),                 kRequired | kFixed, Caller()},
      {"receiverUid",    Text(1, 128),                 kRequired | kFixed},
      {"amount",         Int(1, 1'000'000),            kRequired | kFixed},
      {"message",        Text(0, 500),                 kRequired | kFixed},
      {"isPublic",       Bool(),                       kRequired | kFixed},
      {"status",         Const("pending"),             kRequired | kFixed},
      {"thanked",        Const(false),                 kFixed},
      {"thankMessage",   Const(nullptr),               kFixed},
      {"thankedAt",      Const(nullptr),               kFixed},
      {"isRead",         Const(false),                 kFixed},
      {"readAt",         Const(nullptr),               kFixed},
      {"createdAt",      Time(),                       kRequired | kFixed, ServerTime()},
      {"reactions",      MapOf(ArrayOf(Text(1, 128))).StartsAs(store::Map{})},
      {"reactionCounts", MapOf(Int(0)).StartsAs(store::Map{})},
      {"commentCount",   Int(0).StartsAs(0)},
      // The verdict and the display fields come from the gift trigger alone.
      {"senderName",       Any(), kOptional, ByServer()},
      {"receiverName",     Any(), kOptional, ByServer()},
      {"senderPhotoURL",   Any(), kOptional, ByServer()},
      {"receiverPhotoURL", Any(), kOptional, ByServer()},
      {"completedAt",      Any(), kOptional, ByServer()},
      {"rejectionCode",    Any(), kOptional, ByServer()},
      {"rejectionReason",  Any(), kOptional, ByServer()},
      {"rejectedAt",       Any(), kOptional, ByServer()},
  }};
  // clang-format on
  r.push_back(
      {"orgs/{orgId}/gifts/{id}", All({member, Visible(GiftVisible)}),
       All({member, Any({QueryFiltersValue("isPublic", true), QueryFiltersCaller("senderUid"),
                         QueryFiltersCaller("receiverUid")})}),
       All({member,
            [](const RuleContext& c) {
              const std::string to = FieldString(c.after, "receiverUid");
              return to.empty() || to == c.auth.uid
                         ? Decision::Deny("Invalid 'receiverUid': a gift goes to somebody else.")
                         : Decision::Allow();
            }}),
       All({member, Visible(GiftVisible), ReactionOrCommentCount()}), nullptr,
       // The list rule already asks for public gifts or the caller's own; this keeps a
       // private gift out even of a query that filters on something else as well.
       Visible(GiftVisible), gift});
  r.push_back({"orgs/{orgId}/leaderboards/{id}", member, member, nullptr, nullptr, nullptr});

  // ---- Wall ----
  const Rule post_visible = Visible(PostVisible);
  // clang-format off
  const Schema wall_post{{
      // field            type                          presence            source
      {"id",              Text(1, 200),                 kRequired | kFixed, PathVar("id")},
      {"orgId",           Text(1, 128),                 kRequired | kFixed, PathVar("orgId")},
      {"type",            Const("user_post"),           kRequired | kFixed},
      {"authorUid",       Text(1, 128),                 kRequired | kFixed, Caller()},
      {"authorName",      Text(0, 200),                 kRequired | kFixed},
      {"authorPhotoURL",  Text(0, 2048).OrNull(),       kFixed},
      {"content",         Text(0, 1000),                kRequired},  // Trimmed: 140.
      {"imageURL",        Text(0, 2048).OrNull(),       kFixed},
      {"imagePath",       Text(0, 512).OrNull(),        kFixed},
      {"imageWidth",      Number(0, 100'000).OrNull(),  kFixed},
      {"imageHeight",     Number(0, 100'000).OrNull(),  kFixed},
      {"reactions",       MapOf(ArrayOf(Text(1, 128))).StartsAs(store::Map{}), kRequired},
      {"reactionCounts",  MapOf(Int(0)).StartsAs(store::Map{}),  kRequired},
      {"commentCount",    Int(0).StartsAs(0)},
      {"createdAt",       Time(),                       kRequired | kFixed, ServerTime()},
      {"updatedAt",       Time(),                       kRequired,          ServerTime()},
  }};
  // clang-format on
  r.push_back({"orgs/{orgId}/wallPosts/{id}", All({member, post_visible}), member,
               All({member, TextOrImage(true)}),
               All({member, post_visible,
                    Any({All({DocFieldIsCaller("authorUid"), AfterEquals("type", "user_post"),
                              OnlyChanges({"content", "updatedAt"}), TextOrImage(false),
                              AfterIsTimestamp("updatedAt")}),
                         ReactionOrCommentCount()})}),
               All({member, DocFieldIsCaller("authorUid"),
                    [](const RuleContext& c) {
                      return FieldString(c.before, "type") == "user_post"
                                 ? Decision::Allow()
                                 : Decision::Deny("Only your own posts can be deleted.");
                    }}),
               post_visible, wall_post});
  r.push_back(CommentRules("gifts", "gift", GiftVisible));
  r.push_back(CommentRules("wallPosts", "post", PostVisible));

  return r;
}

}  // namespace tessiv::rules
