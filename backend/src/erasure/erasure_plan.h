// Where a member's traces live in an organisation, and what becomes of each: every
// collection the server knows, under orgs/{orgId}, with "*" for a document id.
#ifndef TESSIV_ERASURE_ERASURE_PLAN_H_
#define TESSIV_ERASURE_ERASURE_PLAN_H_

#include <string>
#include <vector>

namespace tessiv::erasure {

enum class Fate {
  // Others keep these documents: the member's traces are replaced (see scrubber.h).
  kAnonymise,
  // The member's own documents (named by a path segment equal to their uid) are
  // deleted; everybody else's are anonymised.
  kEraseOwnByPath,
  // Documents whose `userId` is the member are deleted; the others are anonymised.
  kEraseOwnByUserId,
  // Documents whose `email` is the member's are deleted; the others are anonymised.
  kEraseOwnByEmail,
  // Left alone: the erasure's own records.
  kSkip,
};

struct CollectionPlan {
  std::string pattern;  // Below "orgs/{orgId}/", e.g. "gifts/*/comments/*".
  Fate fate;
};

const std::vector<CollectionPlan>& ErasurePlan();

}  // namespace tessiv::erasure

#endif  // TESSIV_ERASURE_ERASURE_PLAN_H_
