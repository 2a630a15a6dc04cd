// Access rules for team gifts and events.
#include "rules/catalogue_parts.h"

namespace tessiv::rules {
namespace {

using store::Value;

}  // namespace

// Returns the PathRules for team gifts, their contributions and thank-you notes, and for events
// with their answers, votes and feedback. Each entry pairs a path pattern, whose braced segments
// are read back through c.Var, with rules and, for most entries, a Schema.
std::vector<PathRules> CommunityRules() {
  // Built once and reused across the entries below.
  const Rule member = Member();
  const Rule self_uid = SelfUid();
  std::vector<PathRules> r;

  // clang-format off
  const Schema team_gift{{
      // field                 type                                   presence            source
      {"orgId",                Text(1, 128),                          kRequired | kFixed, PathVar("orgId")},
      {"organizerUid",         Text(1, 128),                          kRequired | kFixed, Caller()},
      {"organizerName",        Text(0, 100),                          kFixed},
      {"organizerPhotoURL",    Text(0, 2048).OrNull(),                kFixed},
      {"beneficiaryUid",       Text(1, 128),                          kRequired | kFixed},
      {"beneficiaryName",      Text(0, 100),                          kFixed},
      {"beneficiaryPhotoURL",  Text(0, 2048).OrNull(),                kFixed},
      {"name",                 Text(1, 80),                           kRequired | kFixed},
      {"occasionType",         Text(0, 40),                           kFixed},
      {"introMessage",         Text(0, 500),                          kFixed},
      {"audienceType",         OneOf({"organization", "services", "users", "mixed"}), kFixed},
      {"audienceServiceIds",   ArrayOf(Text(1, 128), 500),            kFixed},
      {"audienceUserIds",      ArrayOf(Text(1, 128), 5'000),          kFixed},
      {"targetUids",           ArrayOf(Text(1, 128), 0),              kFixed},
      {"targetCount",          Const(0),                              kFixed},
      {"totalAmount",          Const(0),                              kRequired | kFixed},
      {"contributionCount",    Const(0),                              kRequired | kFixed},
      {"status",               Const("draft"),                        kRequired | kFixed},
      {"deadline",             Time(),                                kFixed},
      {"reminderSent",         Const(false),                          kFixed},
      {"sendProcessed",        Const(false),                          kFixed},
      {"closedAt",             Const(nullptr),                        kFixed},
      {"sentAt",               Const(nullptr),                        kFixed},
      {"createdAt",            Time(),                                kFixed,             ServerTime()},
      {"updatedAt",            Time(),                                kFixed,             ServerTime()},
  }};
  // beneficiaryUid has Caller() as its source, and the thank_you rule below further requires the
  // caller to be the gift's beneficiary.
  const Schema thank_you_note{{
      // field            type           presence   source
      {"beneficiaryUid",  Text(1, 128),  kRequired, Caller()},
      {"message",         Text(1, 500),  kRequired},
      {"createdAt",       Time(),        kOptional, ServerTime()},
  }};
  // The five fields without kFixed (startAt, status, audienceUserIds, pollingSentAt, updatedAt)
  // are exactly the ones the second event rule's OnlyChanges list lets change.
  const Schema event{{
      // field                      type                                       presence            source
      {"orgId",                     Text(1, 128),                              kRequired | kFixed, PathVar("orgId")},
      {"organizerUid",              Text(1, 128),                              kRequired | kFixed, Caller()},
      {"title",                     Text(3, 100),                              kRequired | kFixed},
      {"description",               Text(0, 2000),                             kFixed},
      {"type",                      Text(0, 40),                               kFixed},
      {"location",                  Record({{
                                        {"placeId", Text(0, 300).OrNull()},
                                        {"name",    Text(0, 200)},
                                        {"address", Text(0, 500)},
                                        {"lat",     Number(-90, 90)},
                                        {"lng",     Number(-180, 180)},
                                    }}).OrNull(),                              kFixed},
      {"startAt",                   Time().OrNull()},
      {"endAt",                     Time().OrNull(),                           kFixed},
      {"proposedDates",             ArrayOf(Time(), 5),                        kFixed},
      {"audienceType",              OneOf({"organization", "services", "users", "mixed"}), kFixed},
      {"audienceServiceIds",        ArrayOf(Text(1, 128), 500),                kFixed},
      {"audienceUserIds",           ArrayOf(Text(1, 128), 5'000)},
      {"participantLimit",          Int(1, 100'000).OrNull(),                  kFixed},
      {"goingCount",                Const(0),                                  kFixed},
      {"goingPreview",              ArrayOf(Any(), 0),                         kFixed},
      {"goingUids",                 ArrayOf(Any(), 0),                         kFixed},
      {"voteCount",                 Const(0),                                  kFixed},
      {"invitedCount",              Const(0),                                  kFixed},
      {"coverMask",                 Any(),                                     kFixed},
      {"coverImageUrl",             Text(0, 2048).OrNull(),                    kFixed},
      {"coverImagePath",            Text(0, 512).OrNull(),                     kFixed},
      {"status",                    OneOf({"upcoming", "polling", "cancelled"}), kRequired},
      {"feedback",                  Const(nullptr),                            kFixed},
      {"notificationsSent",         Const(false),                              kFixed},
      {"reminderSent",              Const(false),                              kFixed},
      {"feedbackNotificationSent",  Const(false),                              kFixed},
      {"feedbackDeadline",          Const(nullptr),                            kFixed},
      {"pollingSentAt",             Time().OrNull(),                           kOptional,          ServerTime()},
      {"createdAt",                 Time(),                                    kFixed,             ServerTime()},
      {"updatedAt",                 Time(),                                    kOptional,          ServerTime()},
  }};
  // Documents a member keeps about an event: an answer, a vote, an opinion.
  const Schema rsvp_doc{{
      // field          type                                presence            source
      {"id",            Text(1, 128),                       kFixed,             PathVar("uid")},
      {"orgId",         Text(1, 128),                       kFixed,             PathVar("orgId")},
      {"eventId",       Text(1, 200),                       kFixed,             PathVar("eid")},
      {"uid",           Text(1, 128),                       kRequired | kFixed, Caller()},
      {"status",        OneOf({"going", "cancelled"}),      kRequired},
      {"userName",      Text(0, 100)},
      {"userPhotoURL",  Text(0, 2048).OrNull()},
      {"createdAt",     Time(),                             kFixed,             ServerTime()},
      {"updatedAt",     Time(),                             kOptional,          ServerTime()},
  }};
  // votedDateIndexes admits up to 5 indexes from 0 to 4, matching at most 5 proposedDates; the
  // vote rule narrows this to the event's actual date count.
  const Schema vote_doc{{
      // field              type                     presence            source
      {"orgId",             Text(1, 128),            kFixed,             PathVar("orgId")},
      {"eventId",           Text(1, 200),            kFixed,             PathVar("eid")},
      {"uid",               Text(1, 128),            kRequired | kFixed, Caller()},
      {"userName",          Text(0, 100)},
      {"userPhotoURL",      Text(0, 2048).OrNull()},
      {"votedDateIndexes",  ArrayOf(Int(0, 4), 5),   kRequired},
      {"createdAt",         Time(),                  kFixed,             ServerTime()},
      {"updatedAt",         Time(),                  kOptional,          ServerTime()},
  }};
  // rating spans 0 to 5 here; the feedback rule ties 0 to absence and 1 to 5 to presence.
  const Schema feedback{{
      // field          type                     presence            source
      {"id",            Text(1, 128),            kFixed,             PathVar("uid")},
      {"orgId",         Text(1, 128),            kFixed,             PathVar("orgId")},
      {"eventId",       Text(1, 200),            kFixed,             PathVar("eid")},
      {"uid",           Text(1, 128),            kRequired | kFixed, Caller()},
      {"userName",      Text(0, 100),            kFixed},
      {"rating",        Int(0, 5),               kRequired | kFixed},
      {"comment",       Text(0, 500).OrNull(),   kFixed},
      {"isPublic",      Bool(),                  kFixed},
      {"wasPresent",    Bool(),                  kRequired | kFixed},
      {"createdAt",     Time(),                  kFixed,             ServerTime()},
      {"updatedAt",     Time(),                  kFixed,             ServerTime()},
  }};
  // clang-format on

  // ---- Team gifts ----
  r.push_back({"orgs/{orgId}/teamGifts/{id}", member, member,
               All({member, AfterIsCaller("organizerUid"), AfterEqualsVar("orgId", "orgId"),
                    AfterString("name", 1, 80), AfterEquals("status", "draft"),
                    AfterEquals("totalAmount", 0), AfterEquals("contributionCount", 0),
                    [](const RuleContext& c) {
                      // The beneficiary must be named and must differ from the caller: an
                      // organizer "u1" naming "u1" is denied.
                      const std::string to = FieldString(c.after, "beneficiaryUid");
                      return !to.empty() && to != c.auth.uid
                                 ? Decision::Allow()
                                 : Decision::Deny("The beneficiary must be somebody else.");
                    }}),
               nullptr, nullptr, nullptr, team_gift});
  // Contributions carry member in two slots, null in the rest, and no schema.
  r.push_back({"orgs/{orgId}/teamGifts/{tid}/contributions/{id}", member, member, nullptr, nullptr,
               nullptr});
  // Used for two slots of the thank-you entry, so both apply the id, beneficiary and sent-status
  // checks.
  const Rule thank_you = All(
      {member,
       [](const RuleContext& c) {
         // Only the document id "message" passes, so a note can only live at .../thankYou/message.
         return c.Var("id") == "message" ? Decision::Allow() : Decision::Deny();
       },
       AfterIsCaller("beneficiaryUid"), AfterString("message", 1, 500),
       ParentHas([](const store::Document& gift) { return FieldString(&gift, "status") == "sent"; },
                 "Only a sent team gift can be thanked."),
       [](const RuleContext& c) {
         // Reads the parent gift again to check the caller against its beneficiary, not only
         // against the beneficiaryUid written in the note.
         const auto* gift = c.Read("orgs/" + c.Var("orgId") + "/teamGifts/" + c.Var("tid"));
         return FieldString(gift, "beneficiaryUid") == c.auth.uid
                    ? Decision::Allow()
                    : Decision::Deny("Only the beneficiary may thank.");
       }});
  r.push_back({"orgs/{orgId}/teamGifts/{tid}/thankYou/{id}", member, member, thank_you, thank_you,
               nullptr, nullptr, thank_you_note});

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
              // Allowed moves: keeping the status, any status except "past" to "cancelled", and
              // "polling" to "upcoming". "upcoming" to "polling" is denied with "This event cannot
              // move from upcoming to polling."
              if (from == to) return Decision::Allow();
              if (to == "cancelled" && from != "past") return Decision::Allow();
              if (from == "polling" && to == "upcoming") return Decision::Allow();
              return Decision::Deny("This event cannot move from " + from + " to " + to + ".");
            }}),
       nullptr, nullptr, event});
  // Fills two slots: the caller writes only their own answer, with status going or cancelled,
  // while the parent event is "upcoming".
  const Rule rsvp = All({self_uid, AfterIsCaller("uid"), AfterIn("status", {"going", "cancelled"}),
                         ParentStatusIn({"upcoming"})});
  r.push_back({"orgs/{orgId}/events/{eid}/rsvps/{uid}", member, member, rsvp, rsvp, nullptr,
               nullptr, rsvp_doc});
  const Rule vote =
      All({self_uid, AfterIsCaller("uid"), ParentStatusIn({"polling"}), [](const RuleContext& c) {
             // The event is read at orgs/{orgId}/events/{eid}, built from the path variables.
             const auto* event = c.Read("orgs/" + c.Var("orgId") + "/events/" + c.Var("eid"));
             const auto* dates = Field(event, "proposedDates");
             const auto* picked = Field(c.after, "votedDateIndexes");
             // A missing or non-array proposedDates gives n = 0, which rejects every index; an
             // empty votedDateIndexes still passes.
             const int64_t n = dates && dates->type() == Value::Type::kArray
                                   ? static_cast<int64_t>(dates->as_array().size())
                                   : 0;
             // A missing or non-array votedDateIndexes is denied before any index is looked at.
             if (!picked || picked->type() != Value::Type::kArray) {
               return Decision::Deny("Invalid 'votedDateIndexes'.");
             }
             // Each index must be an integer below the real date count: with 3 proposed dates, [0,
             // 2] passes while [3] is denied, though the schema admits up to 4.
             for (const auto& i : picked->as_array()) {
               if (i.type() != Value::Type::kInt || i.as_int() < 0 || i.as_int() >= n) {
                 return Decision::Deny("Invalid 'votedDateIndexes'.");
               }
             }
             return Decision::Allow();
           }});
  // The fifth rule keeps only the caller and polling checks, without the index check.
  r.push_back({"orgs/{orgId}/events/{eid}/votes/{uid}", member, member, vote, vote,
               All({self_uid, ParentStatusIn({"polling"})}), nullptr, vote_doc});
  r.push_back(
      {"orgs/{orgId}/events/{eid}/feedback/{uid}", member, member,
       All({self_uid,
            [](const RuleContext& c) {
              // An existing document means feedback was given, so a second feedback write over it
              // is denied.
              return c.before ? Decision::Deny("Feedback was already given.") : Decision::Allow();
            },
            AfterIsCaller("uid"), ParentStatusIn({"past"}),
            [](const RuleContext& c) {
              const auto* event = c.Read("orgs/" + c.Var("orgId") + "/events/" + c.Var("eid"));
              // The organiser, read from the parent event, may not rate it.
              if (FieldString(event, "organizerUid") == c.auth.uid) {
                return Decision::Deny("The organiser does not rate their own event.");
              }
              // A deadline of zero skips this check; otherwise feedback once now_micros passes
              // feedbackDeadline is refused.
              const int64_t deadline = MicrosOf(Field(event, "feedbackDeadline"));
              if (deadline && c.now_micros > deadline) {
                return Decision::Deny("The feedback period is over.");
              }
              // wasPresent counts as true only when it is the boolean true; any other value or its
              // absence counts as absent.
              const auto* present = Field(c.after, "wasPresent");
              // A missing rating reads as -1 and fails both cases below.
              const int64_t rating = IntOf(Field(c.after, "rating"), -1);
              const bool was =
                  present && present->type() == Value::Type::kBool && present->as_bool();
              // Present members rate 1 to 5, absent ones must send 0: wasPresent false with rating
              // 3 is denied as "Invalid 'rating'".
              return (was ? rating >= 1 && rating <= 5 : rating == 0)
                         ? Decision::Allow()
                         : Decision::Deny("Invalid 'rating'.");
            },
            AfterIsNullOrString("comment", 500)}),
       nullptr, nullptr, nullptr, feedback});

  return r;
}

}  // namespace tessiv::rules
