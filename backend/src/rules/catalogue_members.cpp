// Access rules for the organisation, its members and each member's own records.
#include "rules/catalogue_parts.h"

namespace tessiv::rules {

// member and self_uid are built once here and shared by the entries below.
std::vector<PathRules> MemberRules() {
  const Rule member = Member();
  const Rule self_uid = SelfUid();
  std::vector<PathRules> r;

  // ---- Organisation and members ----
  r.push_back({"orgs/{orgId}", member, nullptr, nullptr, nullptr, nullptr});
  // Services are read and listed by any member, and no create, update or delete rule is set.
  r.push_back({"orgs/{orgId}/services/{id}", member, member, nullptr, nullptr, nullptr});
  // clang-format off
  const Schema profile{{
      // field          type                   presence   source
      {"pseudo",        Text(3, 50).OrNull()},
      {"photoURL",      Text(0, 2048).OrNull()},
      {"photoPath",     Text(0, 512).OrNull()},
      {"featuresSeen",  MapOf(Bool(), 100)},
      {"updatedAt",     Time(),                kOptional, ServerTime()},
      {"vodeRevus",     Any(),                 kOptional, ByServer()},
      {"role",          Any(),                 kOptional, ByServer()},
      {"isManager",     Any(),                 kOptional, ByServer()},
      {"isActive",      Any(),                 kOptional, ByServer()},
      {"serviceIds",    Any(),                 kOptional, ByServer()},
  }};
  // clang-format on
  r.push_back(
      {"orgs/{orgId}/users/{uid}", member, member, nullptr, self_uid, nullptr, nullptr, profile});
  r.push_back({"orgs/{orgId}/invitations/{id}", member, member, nullptr, nullptr, nullptr});
  // A member reads their own scope and an administrator reads any scope, but only administrators
  // may list the collection.
  r.push_back({"orgs/{orgId}/managerScopes/{uid}", All({member, Any({IsSelf("uid"), Admin()})}),
               All({member, Admin()}), nullptr, nullptr, nullptr});

  // ---- A member's own data ----
  // clang-format off
  const Schema read_state{{
      // field    type          presence   source
      {"isRead",  Const(true),  kRequired},
      {"readAt",  Time(),       kOptional, ServerTime()},
  }};
  // clang-format on
  r.push_back({"orgs/{orgId}/users/{uid}/notifications/{id}", self_uid, self_uid, nullptr, self_uid,
               nullptr, nullptr, read_state});
  // Engagement and ledger records are read and listed by their owner alone, with no client write
  // rule.
  r.push_back(
      {"orgs/{orgId}/users/{uid}/engagement/{id}", self_uid, self_uid, nullptr, nullptr, nullptr});
  r.push_back(
      {"orgs/{orgId}/users/{uid}/ledger/{id}", self_uid, self_uid, nullptr, nullptr, nullptr});
  // Creates and updates in meta are limited to the single "wallReadStatus" document and to its
  // owner, while the owner may get any id there.
  const Rule wall_read_status =
      All({self_uid, [](const RuleContext& c) {
             return c.Var("id") == "wallReadStatus" ? Decision::Allow() : Decision::Deny();
           }});
  // clang-format off
  const Schema wall_seen{{
      // field       type                              presence   source
      {"seen",       MapOf(Int(0, 1'000'000), 100'000), kRequired},
      {"updatedAt",  Time(),                           kOptional, ServerTime()},
  }};
  // The owner may write pendingCelebration only as null, and balance is marked ByServer.
  const Schema wallet{{
      // field                type             presence   source
      {"pendingCelebration",  Const(nullptr)},
      {"balance",             Any(),           kOptional, ByServer()},
  }};
  // clang-format on
  r.push_back({"orgs/{orgId}/users/{uid}/meta/{id}", self_uid, nullptr, wall_read_status,
               wall_read_status, nullptr, nullptr, wall_seen});
  // The owner reads their wallet and may update it under the wallet schema; no list rule is set.
  r.push_back({"orgs/{orgId}/wallets/{uid}", self_uid, nullptr, nullptr, self_uid, nullptr, nullptr,
               wallet});

  return r;
}

}  // namespace tessiv::rules
