// Access rules for gifts between members, the rankings, the wall and comments.
#include "rules/catalogue_parts.h"

namespace tessiv::rules {
namespace {

using store::Value;

// A gift (or its comments) is seen by everybody when public, else by its two parties.
bool GiftVisible(const RuleContext& ctx, const store::Document* gift) {
  if (!gift) return true;  // A missing gift reads as null.
  const auto* pub = Field(gift, "isPublic");
  return (pub && pub->type() == Value::Type::kBool && pub->as_bool()) ||
         FieldString(gift, "senderUid") == ctx.auth.uid ||
         FieldString(gift, "receiverUid") == ctx.auth.uid;
}

Rule GiftReadable() {
  return [](const RuleContext& ctx) {
    return GiftVisible(ctx, ctx.before) ? Decision::Allow()
                                        : Decision::Deny("Missing or insufficient permissions.");
  };
}

Rule GiftParentReadable() {
  return [](const RuleContext& ctx) {
    if (ctx.Var("parentColl") != "gifts") return Decision::Allow();
    const auto* gift = ctx.Read("orgs/" + ctx.Var("orgId") + "/gifts/" + ctx.Var("parentId"));
    return gift && GiftVisible(ctx, gift) ? Decision::Allow()
                                          : Decision::Deny("Missing or insufficient permissions.");
  };
}

}  // namespace

std::vector<PathRules> SocialRules() {
  const Rule member = Member();
  std::vector<PathRules> r;

  // ---- Zidaz: gifts are created by members; everything else moves on the server ----
  r.push_back(
      {"orgs/{orgId}/gifts/{id}", All({member, GiftReadable()}),
       All({member, Any({QueryFiltersValue("isPublic", true), QueryFiltersCaller("senderUid"),
                         QueryFiltersCaller("receiverUid")})}),
       All({member, AfterIsCaller("senderUid"), AfterEqualsVar("orgId", "orgId"),
            [](const RuleContext& c) {
              const auto* amount = Field(c.after, "amount");
              const std::string to = FieldString(c.after, "receiverUid");
              if (to.empty() || to == c.auth.uid) {
                return Decision::Deny("A gift goes to somebody else.");
              }
              return amount && amount->type() == Value::Type::kInt && amount->as_int() > 0
                         ? Decision::Allow()
                         : Decision::Deny("Invalid 'amount'.");
            },
            AfterString("message", 0, 500), AfterEquals("status", "pending"),
            AfterEquals("thanked", false)}),
       All({member, GiftReadable(), SocialCounters()}), nullptr});
  r.push_back({"orgs/{orgId}/leaderboards/{id}", member, member, nullptr, nullptr, nullptr});

  // ---- Wall ----
  const Rule post_content = [](const RuleContext& c) {
    const auto* image = Field(c.after, "imageURL");
    const bool has_image =
        image && image->type() == Value::Type::kString && !image->as_string().empty();
    return AfterString("content", has_image ? 0 : 1, 140)(c);
  };
  r.push_back(
      {"orgs/{orgId}/wallPosts/{id}", member, member,
       All({member, AfterEquals("type", "user_post"), AfterIsCaller("authorUid"),
            AfterEqualsVar("orgId", "orgId"), post_content}),
       All({member,
            Any({All({DocFieldIsCaller("authorUid"), AfterEquals("type", "user_post"),
                      OnlyChanges({"content", "updatedAt"}), AfterString("content", 1, 140)}),
                 SocialCounters()})}),
       All({member, DocFieldIsCaller("authorUid"), [](const RuleContext& c) {
              return FieldString(c.before, "type") == "user_post"
                         ? Decision::Allow()
                         : Decision::Deny("Only your own posts can be deleted.");
            }})});
  const Rule comment_read = All({member, GiftParentReadable()});
  r.push_back({"orgs/{orgId}/{parentColl}/{parentId}/comments/{id}", comment_read, comment_read,
               All({comment_read, AfterIsCaller("authorUid"), AfterString("content", 0, 140),
                    [](const RuleContext& c) {
                      const std::string coll = c.Var("parentColl");
                      return coll == "gifts" || coll == "wallPosts"
                                 ? Decision::Allow()
                                 : Decision::Deny("Missing or insufficient permissions.");
                    }}),
               All({comment_read,
                    Any({All({DocFieldIsCaller("authorUid"), OnlyChanges({"content", "updatedAt"}),
                              AfterString("content", 1, 140)}),
                         ReactionToggle()})}),
               All({comment_read, DocFieldIsCaller("authorUid")})});

  return r;
}

}  // namespace tessiv::rules
