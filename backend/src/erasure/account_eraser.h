// Account erasure ("deleteMyAccount"). The call records the erasure, then ends the
// account and its sessions at once; a trigger finishes the rest from the record, and
// its catch-up finishes whatever a crash interrupted. Finishing deletes the member's
// own records and files, anonymises what other members keep (erasure_plan.h), takes
// the member out of the monthly rankings, and deletes the record last: every step
// can run again without harm.
#ifndef TESSIV_ERASURE_ACCOUNT_ERASER_H_
#define TESSIV_ERASURE_ACCOUNT_ERASER_H_

#include <string>
#include <vector>

#include "auth/auth_service.h"
#include "erasure/scrubber.h"
#include "files/file_store.h"
#include "functions/callable.h"
#include "jobs/time_zone.h"
#include "store/store.h"
#include "triggers/trigger_runner.h"
#include "zidaz/leaderboard.h"

namespace tessiv::erasure {

// orgs/{org}/departures/{uid}: {uid, status "pending", pseudonym, names, email,
// requestedAt}. It holds what the anonymisation must look for once the profile is gone.
std::string DeparturePath(const std::string& org_id, const std::string& uid);

class AccountEraser {
 public:
  // Every argument must outlive this object, which must outlive the runner it is
  // installed in.
  AccountEraser(store::Store& store, auth::AuthService& auth, files::FileStore& files,
                jobs::TimeZoneCache& zones)
      : store_(store), auth_(auth), files_(files), board_(store, zones) {}

  // Records the erasure of `uid` (kept as first recorded when called again), then
  // deletes the account, which ends its sessions. `org_id` may be empty: an account
  // outside any organisation has nothing else to erase.
  store::Status Request(const std::string& org_id, const std::string& uid);
  // Carries out a recorded erasure; without a record, does nothing.
  store::Status Finish(const std::string& org_id, const std::string& uid);
  // Every recorded erasure, whenever it was written.
  store::Status CatchUp(int64_t since_micros);

  triggers::TriggerDefinition Definition();
  // Adds "deleteMyAccount".
  void RegisterFunctions(functions::FunctionRegistry& registry);

 private:
  store::Status Walk(const std::string& base, const std::vector<std::string>& segments,
                     std::size_t at, const std::string& uid,
                     const std::function<store::Status(const store::Document&)>& visit);

  store::Store& store_;
  auth::AuthService& auth_;
  files::FileStore& files_;
  zidaz::MonthlyLeaderboard board_;
};

}  // namespace tessiv::erasure

#endif  // TESSIV_ERASURE_ACCOUNT_ERASER_H_
