// Administration of a data folder: organisations, services, members with their
// claims, invitations, manager scopes, suspension, and the demo organisation.
// Used by tessiv-admin; every operation answers a sentence on failure.
#ifndef TESSIV_TOOLS_ADMIN_OPS_H_
#define TESSIV_TOOLS_ADMIN_OPS_H_

#include <optional>
#include <string>
#include <vector>

#include "functions/services.h"
#include "zidaz/reward_settings.h"

namespace tessiv::tools {

// The prize of the month shown with the monthly ranking (`moodAwardPrizes.{month}` of
// the organisation record).
struct MonthPrize {
  std::string month;  // "2026-12".
  std::string title;  // The card shows only when there is one.
  std::string subtitle, photo_url;
  std::string audience = "player";  // "team": the winning team; "player": the first player.
};

struct NewOrg {
  std::string id;
  std::string name;
  std::string time_zone = "Europe/Paris";
  std::string logo_url;
  std::vector<int> mood_days = {1, 2, 3, 4, 5};
  int gift_min = 1, gift_max = 100, max_gifts_per_day = 0;
  zidaz::RewardSettings rewards;
  bool active = true;
  std::vector<MonthPrize> prizes;
};

// The rewards to change; an absent one keeps its value.
struct RewardChanges {
  std::optional<int64_t> checkin, absence, flash_mood;
};

struct NewService {
  std::string org_id, id, name, parent_id;  // Empty parent: a root.
};

struct NewUser {
  std::string org_id, email, password, first_name, last_name;
  std::string role = "employee";
  bool is_manager = false;
  std::vector<std::string> service_ids;
};

struct DemoAccount {
  std::string email, password, label;
};

struct DemoOptions {
  std::string org_id = "demo";
  // A demo setting, printed by `make run`; not a secret of the program.
  std::string password = "tessiv-demo";
};

class AdminOps {
 public:
  explicit AdminOps(functions::Services& services) : services_(services) {}

  bool CreateOrg(const NewOrg& definition, std::string* error);
  bool SetOrgActive(const std::string& org_id, bool active, std::string* error);
  // Sets (replacing) or removes the prize of one month.
  bool SetMonthPrize(const std::string& org_id, const MonthPrize& prize, std::string* error);
  bool RemoveMonthPrize(const std::string& org_id, const std::string& month, std::string* error);
  bool CreateService(const NewService& definition, std::string* error);
  // Creates the account (with the `orgId` claim) and the member record; fills `uid`.
  bool CreateUser(const NewUser& definition, std::string* uid, std::string* error);
  bool SetManagerScope(const std::string& org_id, const std::string& uid,
                       const std::vector<std::string>& service_ids, std::string* error);
  // Replaces the amounts given (the others stay); each lies between 0 and
  // zidaz::kMaxReward, and a refused one changes nothing.
  bool SetRewards(const std::string& org_id, const RewardChanges& changes, std::string* error);
  // Replaces the organisation's anonymity threshold (3 to 10).
  bool SetAnonymityThreshold(const std::string& org_id, int threshold, std::string* error);
  // Computes the statistics of `weeks` weeks ending with `week_id` (empty: the week
  // before this one in the organisation's time zone), oldest first, so that the pulse
  // and analytics documents end as of `week_id`. `summary` says what was written.
  bool ComputeStats(const std::string& org_id, const std::string& week_id, int weeks,
                    std::string* summary, std::string* error);
  bool SetUserDisabled(const std::string& email, bool disabled, std::string* error);
  bool Invite(const functions::InvitationRequest& request, std::string* id, std::string* error);

  // Seeds the demo organisation unless it exists; either way lists its sign-ins.
  bool SeedDemo(const DemoOptions& options, std::vector<DemoAccount>* accounts, std::string* error);

 private:
  bool Commit(store::WriteBatch batch, std::string* error);
  functions::Services& services_;
};

}  // namespace tessiv::tools

#endif  // TESSIV_TOOLS_ADMIN_OPS_H_
