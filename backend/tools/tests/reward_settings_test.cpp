// The rewards an administrator sets with tessiv-admin are the ones paid and announced:
// check-in and absence credits, the flash-mood credit and the texts that name them.
#include <gtest/gtest.h>

#include <filesystem>

#include "admin/admin_commands.h"
#include "common/records.h"
#include "common/tests/test_support.h"
#include "triggers/trigger_runner.h"
#include "wellbeing/checkin_credit.h"
#include "wellbeing/checkin_reminders.h"
#include "wellbeing/flash_moods.h"
#include "zidaz/zidaz.h"

namespace tessiv::tools {
namespace {

using common::IntField;
using common::StringField;
using common::testing::CheckinFields;
using common::testing::Put;
using common::testing::Read;
using common::testing::Submit;
using common::testing::WeekFromNow;

// Distinguishes "no entry written" from an entry of zero, so the zero case can prove nothing was
// paid.
constexpr int64_t kNothing = -1;  // No ledger entry: nothing was paid.

struct Case {
  const char* label;
  std::vector<std::string> create;  // Extra create-org options.
  std::vector<std::string> set;     // set-rewards options; empty: not run.
  bool accepted;
  int64_t checkin, absence, flash_mood;
  const char* flash_body_end;     // The end of the flash-mood notification.
  const char* reminder_body_end;  // The end of the check-in reminder.
};

// A set-rewards command refused: the organisation keeps paying the defaults.
Case Refused(const char* label, std::vector<std::string> set) {
  // A refused command leaves the defaults, so these expectations match the "defaults" case: 80 for
  // a check-in, 20 for an absence and 20 for a flash mood.
  return {label, {}, std::move(set), false, 80, 20, 20, "gagne 20 ɱ.", "80 ɱ à la clé."};
}

// gtest prints a parameter through this, so failures name the case by its label instead of dumping
// its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.label; }

class RewardSettingsTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    dir_ =
        std::filesystem::temp_directory_path() / ("tessiv-rewards-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
    std::string error;
    services_ = functions::Services::Open(
        *store_, {dir_.string(), "http://127.0.0.1:9", auth::HashParams::Minimum(), 1}, &error);
    ASSERT_TRUE(services_) << error;
    ops_ = std::make_unique<AdminOps>(*services_);
  }
  // runner_ stays null when creation is refused and the test returns early, hence the check.
  void TearDown() override {
    if (runner_) runner_->Stop();
    std::filesystem::remove_all(dir_);
  }

  // Builds the argument list with the command name first and expects parsing to succeed, so every
  // refusal in the table comes from running the command, not from parsing it.
  admin::CommandOutcome Run(const std::string& name, std::vector<std::string> options) {
    std::vector<std::string> args{name};
    args.insert(args.end(), options.begin(), options.end());
    auto parsed = admin::ParseArguments(args);
    EXPECT_TRUE(parsed.error.empty()) << parsed.error;
    return admin::RunCommand(*ops_, parsed.command);
  }

  // Reads the ledger entry at key; a missing entry or missing amount gives kNothing.
  int64_t Paid(const std::string& uid, const std::string& key) {
    auto entry = Read(*store_, zidaz::LedgerPath("acme", uid) + "/" + key);
    return entry ? IntField(entry->fields, "amount").value_or(kNothing) : kNothing;
  }

  std::filesystem::path dir_;
  // Initialised at declaration, so the store exists before SetUp dereferences it.
  std::unique_ptr<store::Store> store_ = store::NewMemoryStore();
  std::unique_ptr<functions::Services> services_;
  std::unique_ptr<AdminOps> ops_;
  std::unique_ptr<triggers::TriggerRunner> runner_;
};

TEST_P(RewardSettingsTest, PaysAndAnnouncesTheAmountsSet) {
  const Case& c = GetParam();
  std::vector<std::string> create{"--id", "acme", "--name", "Acme"};
  create.insert(create.end(), c.create.begin(), c.create.end());
  auto created = Run("create-org", create);
  // A case with no set-rewards options that is not accepted is one whose create-org must fail,
  // e.g. "weekly reward" or an absence reward of -3; then no organisation record may exist.
  const bool create_refused = !c.accepted && c.set.empty();
  ASSERT_EQ(created.ok, !create_refused) << created.error;
  if (create_refused) {
    EXPECT_FALSE(created.error.empty());
    EXPECT_FALSE(Read(*store_, "orgs/acme"));
    return;
  }
  if (!c.set.empty()) {
    std::vector<std::string> set{"--org", "acme"};
    set.insert(set.end(), c.set.begin(), c.set.end());
    auto outcome = Run("set-rewards", set);
    // The command's success and its error text must agree: an accepted command leaves no error, a
    // refused one always explains itself.
    EXPECT_EQ(outcome.ok, c.accepted) << outcome.error;
    EXPECT_EQ(outcome.error.empty(), c.accepted) << outcome.error;
  }

  // The admin creates the flash mood below; u1 and u2 are the members paid.
  Put(*store_, common::UserPath("acme", "boss"), {{"role", "admin"}});
  for (const char* u : {"u1", "u2"})
    Put(*store_, common::UserPath("acme", u), {{"role", "employee"}});
  wellbeing::CheckinCredit credit(*store_);
  wellbeing::FlashMoods moods(*store_);
  // Triggers are registered and started before the check-ins are written, so they react to those
  // writes.
  runner_ = std::make_unique<triggers::TriggerRunner>(*store_);
  runner_->Register(credit.Definition());
  for (auto& definition : moods.Definitions()) runner_->Register(std::move(definition));
  ASSERT_TRUE(runner_->Start().ok());

  const std::string week = WeekFromNow(0).Key();
  // u1 works and earns the check-in reward; u2 is sick and earns the absence reward.
  ASSERT_TRUE(Submit(*store_, "u1_" + week, CheckinFields("u1", "working")).ok());
  ASSERT_TRUE(Submit(*store_, "u2_" + week, CheckinFields("u2", "sick")).ok());
  // Expires a day from now, so the flash mood is still active when u1 answers.
  Put(*store_, "orgs/acme/flashmoods/f1",
      {{"createdBy", "boss"},
       {"createdByName", "Claire"},
       {"question", "Ça va ?"},
       {"questionType", "yes_no"},
       {"audienceType", "organization"},
       {"status", "active"},
       {"expiresAt", store::Timestamp{jobs::SystemNowMicros() + 24 * jobs::kMicrosPerHour}}});
  // Lets the work started by the new flash mood finish before the response is written.
  ASSERT_TRUE(runner_->WaitIdle(20'000'000));
  Put(*store_, "orgs/acme/flashmoods/f1/responses/u1",
      {{"uid", "u1"}, {"answer", "yes"}, {"respondedAt", common::ServerTimestamp()}});
  ASSERT_TRUE(runner_->WaitIdle(20'000'000));

  EXPECT_EQ(Paid("u1", "checkin_" + week), c.checkin);
  EXPECT_EQ(Paid("u2", "checkin_" + week), c.absence);
  EXPECT_EQ(Paid("u1", "flashmood_f1"), c.flash_mood);
  // u2 did not answer, so its notification still shows the promised reward, or no amount when it
  // is zero.
  auto note = Read(*store_, common::NotificationsPath("acme", "u2") + "/flashmood_f1");
  ASSERT_TRUE(note);
  const std::string body = StringField(note->fields, "body");
  EXPECT_TRUE(body.ends_with(c.flash_body_end)) << body;
  // The reminder text is built from the organisation record alone, so it shows the check-in reward
  // stored there.
  const std::string reminder = wellbeing::CheckinReminderBody(Read(*store_, "orgs/acme")->fields);
  EXPECT_TRUE(reminder.ends_with(c.reminder_body_end)) << reminder;
}

// "too large" shows that a refused command changes nothing: its valid absence of 5 is not applied,
// and the defaults stay; 10000 passes at creation while 10001 is refused.
INSTANTIATE_TEST_SUITE_P(
    Table, RewardSettingsTest,
    ::testing::Values(
        Case{"defaults", {}, {}, true, 80, 20, 20, "» Réponds et gagne 20 ɱ.", "80 ɱ à la clé."},
        Case{"changed",
             {},
             {"--checkin", "120", "--absence", "5", "--flash-mood", "35"},
             true,
             120,
             5,
             35,
             "» Réponds et gagne 35 ɱ.",
             "120 ɱ à la clé."},
        Case{"set at creation",
             {"--checkin-reward", "90", "--flash-mood-reward", "10000"},
             {},
             true,
             90,
             20,
             10000,
             "» Réponds et gagne 10000 ɱ.",
             "90 ɱ à la clé."},
        Case{"zero pays and promises nothing",
             {},
             {"--checkin", "0", "--absence", "0", "--flash-mood", "0"},
             true,
             kNothing,
             kNothing,
             kNothing,
             "» Réponds.",
             "deux minutes suffisent."},
        // Refused: nothing changes, the defaults are still paid.
        Refused("negative", {"--checkin", "-1"}),
        Refused("too large", {"--absence", "5", "--flash-mood", "10001"}),
        Refused("not a number", {"--checkin", "12abc"}), Refused("no amount", {"--org", "acme"}),
        Case{"weekly reward", {"--weekly-reward", "50"}, {}, false, 0, 0, 0, "", ""},
        Case{"out of bounds at creation", {"--absence-reward", "-3"}, {}, false, 0, 0, 0, "", ""}),
    [](const ::testing::TestParamInfo<Case>& info) {
      // gtest accepts only letters, digits and underscores in parameter names, so "set at
      // creation" becomes "set_at_creation".
      std::string name;
      for (char ch : std::string(info.param.label)) name += std::isalnum(ch) ? ch : '_';
      return name;
    });

}  // namespace
}  // namespace tessiv::tools
