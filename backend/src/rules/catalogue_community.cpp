// Access rules for team gifts and events.
#include "rules/catalogue_parts.h"

namespace tessiv::rules {
namespace {

using store::Value;

}  // namespace

std::vector<PathRules> CommunityRules() {
  const Rule member = Member();
  const Rule self_uid = SelfUid();
  std::vector<PathRules> r;

  // ---- Team gifts ----
  r.push_back({"orgs/{orgId}/teamGifts/{id}", member, member,
               All({member, AfterIsCaller("organizerUid"), AfterEqualsVar("orgId", "orgId"),
                    AfterString("name", 1, 80), AfterEquals("status", "draft"),
                    AfterEquals("totalAmount", 0), AfterEquals("contributionCount", 0),
                    [](const RuleContext& c) {
                      const std::string to = FieldString(c.after, "beneficiaryUid");
                      return !to.empty() && to != c.auth.uid
                                 ? Decision::Allow()
                                 : Decision::Deny("The beneficiary must be somebody else.");
                    }}),
               nullptr, nullptr});
  r.push_back({"orgs/{orgId}/teamGifts/{tid}/contributions/{id}", member, member, nullptr, nullptr,
               nullptr});
  const Rule thank_you = All(
      {member,
       [](const RuleContext& c) {
         return c.Var("id") == "message" ? Decision::Allow() : Decision::Deny();
       },
       AfterIsCaller("beneficiaryUid"), AfterString("message", 1, 500),
       ParentHas([](const store::Document& gift) { return FieldString(&gift, "status") == "sent"; },
                 "Only a sent team gift can be thanked."),
       [](const RuleContext& c) {
         const auto* gift = c.Read("orgs/" + c.Var("orgId") + "/teamGifts/" + c.Var("tid"));
         return FieldString(gift, "beneficiaryUid") == c.auth.uid
                    ? Decision::Allow()
                    : Decision::Deny("Only the beneficiary may thank.");
       }});
  r.push_back({"orgs/{orgId}/teamGifts/{tid}/thankYou/{id}", member, member, thank_you, thank_you,
               nullptr});

  // ---- Events ----
  r.push_back(
      {"orgs/{orgId}/events/{id}", member, member,
       All({member, AfterIsCaller("organizerUid"), AfterEqualsVar("orgId", "orgId"),
            AfterString("title", 3, 100), AfterIn("status", {"upcoming", "polling"}),
            AfterEquals("goingCount", 0)}),
       All({member, DocFieldIsCaller("organizerUid"),
            OnlyChanges({"startAt", "status", "audienceUserIds", "pollingSentAt", "updatedAt"}),
            [](const RuleContext& c) {
              const std::string from = FieldString(c.before, "status");
              const std::string to = FieldString(c.after, "status");
              if (from == to) return Decision::Allow();
              if (to == "cancelled" && from != "past") return Decision::Allow();
              if (from == "polling" && to == "upcoming") return Decision::Allow();
              return Decision::Deny("This event cannot move from " + from + " to " + to + ".");
            }}),
       nullptr});
  const Rule rsvp = All({self_uid, AfterIsCaller("uid"), AfterIn("status", {"going", "cancelled"}),
                         ParentStatusIn({"upcoming"})});
  r.push_back({"orgs/{orgId}/events/{eid}/rsvps/{uid}", member, member, rsvp, rsvp, nullptr});
  const Rule vote =
      All({self_uid, AfterIsCaller("uid"), ParentStatusIn({"polling"}), [](const RuleContext& c) {
             const auto* event = c.Read("orgs/" + c.Var("orgId") + "/events/" + c.Var("eid"));
             const auto* dates = Field(event, "proposedDates");
             const auto* picked = Field(c.after, "votedDateIndexes");
             const int64_t n = dates && dates->type() == Value::Type::kArray
                                   ? static_cast<int64_t>(dates->as_array().size())
                                   : 0;
             if (!picked || picked->type() != Value::Type::kArray) {
               return Decision::Deny("Invalid 'votedDateIndexes'.");
             }
             for (const auto& i : picked->as_array()) {
               if (i.type() != Value::Type::kInt || i.as_int() < 0 || i.as_int() >= n) {
                 return Decision::Deny("Invalid 'votedDateIndexes'.");
               }
             }
             return Decision::Allow();
           }});
  r.push_back({"orgs/{orgId}/events/{eid}/votes/{uid}", member, member, vote, vote,
               All({self_uid, ParentStatusIn({"polling"})})});
  r.push_back(
      {"orgs/{orgId}/events/{eid}/feedback/{uid}", member, member,
       All({self_uid,
            [](const RuleContext& c) {
              return c.before ? Decision::Deny("Feedback was already given.") : Decision::Allow();
            },
            AfterIsCaller("uid"), ParentStatusIn({"past"}),
            [](const RuleContext& c) {
              const auto* event = c.Read("orgs/" + c.Var("orgId") + "/events/" + c.Var("eid"));
              if (FieldString(event, "organizerUid") == c.auth.uid) {
                return Decision::Deny("The organiser does not rate their own event.");
              }
              const int64_t deadline = MicrosOf(Field(event, "feedbackDeadline"));
              if (deadline && c.now_micros > deadline) {
                return Decision::Deny("The feedback period is over.");
              }
              const auto* present = Field(c.after, "wasPresent");
              const int64_t rating = IntOf(Field(c.after, "rating"), -1);
              const bool was =
                  present && present->type() == Value::Type::kBool && present->as_bool();
              return (was ? rating >= 1 && rating <= 5 : rating == 0)
                         ? Decision::Allow()
                         : Decision::Deny("Invalid 'rating'.");
            },
            AfterIsNullOrString("comment", 500)}),
       nullptr, nullptr});

  return r;
}

}  // namespace tessiv::rules
