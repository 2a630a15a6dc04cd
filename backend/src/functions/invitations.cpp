/*
 * Manages invitation documents under orgs/{org}/invitations and the one-time links that lead to
 * them. Create writes the document and registers the digest of a random token as an "invite"
 * action token whose subject is "org/id", then mails the raw token inside a link. Load turns a
 * token back into the document and checks its state, and Describe and Accept build on it. Accept
 * consumes the token, creates the account, and writes the member, the wallet and the status change
 * in one batch. Resend and ExpireDue write under a version precondition, so a concurrent change
 * makes their commit fail instead of being overwritten.
 */
#include "functions/invitations.h"

#include "auth/mailer.h"
#include "auth/token_signer.h"
#include "functions/store_util.h"

namespace tessiv::functions {
namespace {

using store::Array;
using store::Map;
using store::Value;

// Load answers with this text for every expiry sign: the token's own expiry, the stored status, or
// the expiresAt field. The tests look for "a expiré" in it.
constexpr const char* kExpiredText =
    "Cette invitation a expiré. Demandez à votre administrateur de vous en envoyer une nouvelle.";

// Joins both ids as given, so a "/" in either would change the path. Create and Resend therefore
// pass their ids through IsSafeId first.
std::string InvitationPath(const std::string& org, const std::string& id) {
  return "orgs/" + org + "/invitations/" + id;
}

}  // namespace

// What Load hands back: the two ids split from the token subject, and the invitation document with
// its version for later preconditions. It also carries the organisation name, which stays empty if
// the organisation document cannot be read.
struct Invitations::Found {
  std::string org_id;
  std::string invitation_id;
  store::Document invitation;
  std::string org_name;
};

Invitations::Invitations(store::Store& store, auth::AuthService& auth)
    : store_(store), auth_(auth) {}

// Builds the French invitation mail. Every interpolated text goes through HtmlEscape. The link is
// the public URL, then the auth prefix, then "invitation?token=" and the raw token. Answers
// whether the mailer reported success; the file name and the error it fills are dropped.
bool Invitations::Mail(const std::string& org_name, const Map& invitation, const std::string& token,
                       const std::string& inviter, const std::string& custom_message) {
  const std::string link =
      auth_.options().public_url + std::string(auth::kAuthPrefix) + "invitation?token=" + token;
  const std::string first = StringOf(invitation, "firstName");
  auth::Mail mail;
  mail.to = StringOf(invitation, "email");
  // Without an inviter name the subject reads "Vous êtes invité à rejoindre …"; with one it reads
  // "<name> vous invite à rejoindre …".
  mail.subject = (inviter.empty() ? std::string("Vous êtes invité") : inviter + " vous invite") +
                 " à rejoindre " + org_name + " sur Tessiv";
  mail.html = "<!doctype html><html lang=\"fr\"><body style=\"font-family:sans-serif\"><p>Bonjour" +
              (first.empty() ? std::string() : " " + auth::HtmlEscape(first)) + ",</p><p>" +
              (inviter.empty() ? std::string("Vous êtes invité")
                               : auth::HtmlEscape(inviter) + " vous invite") +
              " à rejoindre <strong>" + auth::HtmlEscape(org_name) + "</strong> sur Tessiv.</p>";
  // An empty custom message adds no blockquote, so mails from Create, which passes none, never
  // have one.
  if (!custom_message.empty()) {
    mail.html += "<blockquote style=\"border-left:3px solid #7c3aed;padding-left:12px\">" +
                 auth::HtmlEscape(custom_message) + "</blockquote>";
  }
  mail.html += "<p><a href=\"" + auth::HtmlEscape(link) +
               "\">Choisir mon mot de passe</a></p></body></html>";
  std::string file, error;
  return auth_.mailer().Send(mail, &file, &error);
}

auth::Result<std::string> Invitations::Create(const InvitationRequest& request) {
  using R = auth::Result<std::string>;
  // The address is checked and stored in its normalised form, so Accept later creates the account
  // under that same form.
  const std::string email = auth::NormaliseEmail(request.email);
  if (!IsSafeId(request.org_id)) return R::Fail("invalid-argument", "Invalid organisation id.");
  if (!auth::LooksLikeEmail(email)) return R::Fail("invalid-argument", "Invalid email address.");
  std::optional<store::Document> org;
  if (!store_.Get(DocPath("orgs/" + request.org_id), &org).ok() || !org) {
    return R::Fail("not-found", "No organisation '" + request.org_id + "'.");
  }
  const int64_t created = request.created_ms ? request.created_ms : auth_.Now();
  const std::string id = store::NewDocumentId();
  Array services;
  for (const auto& s : request.service_ids) services.emplace_back(s);
  // The status is fixed at creation from the dates. Take an invitation created ten days ago with
  // the default seven-day validity: expiresAt lies three days in the past, so it is stored as
  // "expired". Back-dated seed invitations are made this way.
  Map fields = {
      {"status", created + request.valid_ms > auth_.Now() ? "pending" : "expired"},
      {"email", email},
      {"firstName", request.first_name},
      {"lastName", request.last_name},
      {"role", request.role},
      {"serviceIds", services},
      {"createdAt", AtMillis(created)},
      {"expiresAt", AtMillis(created + request.valid_ms)},
      {"remindersSent", Array{}},
      {"manualRemindersSent", Array{}},
      {"renewCount", 0},
  };
  // Only the digest of the token is stored, keyed to "org/id" with the same expiry as the
  // document; the raw token lives only in the mailed link.
  const std::string token = auth::RandomToken(32);
  // The token is registered before the document is committed. If the commit then fails, the token
  // leads Load to its "not-found" answer.
  auth_.accounts().PutActionToken(auth::TokenDigest(token), "invite", request.org_id + "/" + id,
                                  created + request.valid_ms);
  store::WriteBatch batch;
  batch.writes.push_back(store::Write::Create(DocPath(InvitationPath(request.org_id, id)), fields));
  if (auto status = store_.Commit(std::move(batch)); !status.ok()) {
    return R::Fail("internal", status.message());
  }
  // With send_mail false no link is mailed, so the invitation can only be reached later through
  // Resend, which creates a new token.
  if (request.send_mail &&
      !Mail(StringOf(org->fields, "name"), fields, token, request.inviter_name, {})) {
    return R::Fail("internal", "The invitation mail could not be written.");
  }
  return {id, {}};
}

// Lists every organisation, skips ids that IsSafeId refuses, and queries each organisation's
// invitations with status "pending". Each one that is due gets its own update. If the organisation
// list cannot be read, the answer is 0; if one organisation's query fails, that organisation is
// skipped.
int Invitations::ExpireDue(int64_t now_ms) {
  store::Query orgs_query;
  std::vector<store::Document> orgs;
  if (!store::ResourcePath::ParseCollection("orgs", &orgs_query.collection).ok() ||
      !store_.RunQuery(orgs_query, &orgs).ok()) {
    return 0;
  }
  int expired = 0;
  for (const auto& org : orgs) {
    if (!IsSafeId(org.path.id())) continue;
    store::Query pending;
    if (!store::ResourcePath::ParseCollection("orgs/" + org.path.id() + "/invitations",
                                              &pending.collection)
             .ok()) {
      continue;
    }
    pending.filters.push_back({store::FieldPath({"status"}), store::FilterOp::kEqual, "pending"});
    std::vector<store::Document> invitations;
    if (!store_.RunQuery(pending, &invitations).ok()) continue;
    for (const auto& invitation : invitations) {
      const int64_t expires = MillisOf(invitation.fields, "expiresAt");
      // A missing or non-timestamp expiresAt reads as 0 and is never expired here. An expiresAt
      // equal to now_ms is expired, which matches the <= test in Load.
      if (expires == 0 || expires > now_ms) continue;
      auto write =
          store::Write::Update(invitation.path, {{store::FieldPath({"status"}), "expired"}});
      // The precondition fails if the document changed after the query, for example when Resend
      // renewed it or Accept accepted it. Those invitations keep their newer status.
      write.precondition = store::Precondition::AtVersion(invitation.version);
      // One write per batch: a conflict on one (a resend renewing it) spares the others.
      store::WriteBatch one;
      one.writes.push_back(std::move(write));
      if (store_.Commit(std::move(one)).ok()) ++expired;
    }
  }
  return expired;
}

// Peeks at the token without consuming it, so Describe can run any number of times. Unknown and
// used tokens are refused at once. An expired token goes on to the document checks, so the answer
// can say "expired" rather than "unknown".
auth::Result<Invitations::Found> Invitations::Load(std::string_view token) {
  using R = auth::Result<Found>;
  std::string subject;
  const auto outcome =
      auth_.accounts().PeekActionToken(auth::TokenDigest(token), "invite", auth_.Now(), &subject);
  if (outcome == auth::ActionTokenOutcome::kUnknown) {
    return R::Fail("unknown", "Ce lien d'invitation n'est pas valide.");
  }
  if (outcome == auth::ActionTokenOutcome::kUsed) {
    return R::Fail("used", "Cette invitation a déjà été acceptée. Connectez-vous à Tessiv.");
  }
  Found found;
  // Create and Resend both write the subject as "org/id". The text before the first slash is the
  // organisation; the rest is the invitation id.
  const auto slash = subject.find('/');
  found.org_id = subject.substr(0, slash);
  found.invitation_id = subject.substr(slash + 1);
  std::optional<store::Document> doc;
  if (!store_.Get(DocPath(InvitationPath(found.org_id, found.invitation_id)), &doc).ok() || !doc) {
    return R::Fail("not-found", "Cette invitation n'existe plus.");
  }
  // The stored status is checked before expiry. An accepted invitation answers "used" and a
  // rejected one "rejected", even when its token has also expired.
  const std::string status = StringOf(doc->fields, "status");
  if (status == "accepted") {
    return R::Fail("used", "Cette invitation a déjà été acceptée. Connectez-vous à Tessiv.");
  }
  if (status == "rejected") return R::Fail("rejected", "Cette invitation a été annulée.");
  // An invitation counts as expired on any of three signs: the token's own expiry, a status set by
  // ExpireDue, or an expiresAt already reached that no job has marked yet.
  if (outcome == auth::ActionTokenOutcome::kExpired || status == "expired" ||
      MillisOf(doc->fields, "expiresAt") <= auth_.Now()) {
    return R::Fail("expired", kExpiredText);
  }
  found.invitation = std::move(*doc);
  std::optional<store::Document> org;
  // A missing organisation does not refuse the invitation; the preview then shows an empty name.
  if (store_.Get(DocPath("orgs/" + found.org_id), &org).ok() && org) {
    found.org_name = StringOf(org->fields, "name");
  }
  return {std::move(found), {}};
}

// Passes on Load's failure code and message unchanged, so the page shows the same French sentences
// that Accept would.
auth::Result<auth::InvitationAcceptor::Preview> Invitations::Describe(std::string_view token) {
  auto found = Load(token);
  if (!found.ok()) return auth::Result<Preview>::Fail(found.error.code, found.error.message);
  const auto& fields = found.value->invitation.fields;
  return {Preview{StringOf(fields, "email"), StringOf(fields, "firstName"), found.value->org_name},
          {}};
}

// Load and the password check run before the token is taken. A weak password therefore leaves the
// link usable for another try, as the test's "short" attempt shows.
auth::Result<std::string> Invitations::Accept(std::string_view token, std::string_view password) {
  using R = auth::Result<std::string>;
  auto found = Load(token);
  if (!found.ok()) return R::Fail(found.error.code, found.error.message);
  if (auto problem = auth::PasswordProblem(password)) return R::Fail("weak-password", *problem);
  const Map& inv = found.value->invitation.fields;
  const std::string org_id = found.value->org_id;
  std::string subject;
  // Taking the token is what makes the link single-use. If another Accept took it between Load and
  // this point, this call answers "used" without creating anything.
  if (auth_.accounts().TakeActionToken(auth::TokenDigest(token), "invite", auth_.Now(), &subject) !=
      auth::ActionTokenOutcome::kValid) {
    return R::Fail("used", "Cette invitation a déjà été acceptée. Connectez-vous à Tessiv.");
  }
  // The orgId claim is set when the account is created, so the first token issued at sign-in
  // already carries it.
  auto uid = auth_.CreateAccount(StringOf(inv, "email"), password, {{"orgId", org_id}});
  if (!uid.ok()) {
    if (uid.error.code == "auth/email-already-exists") {
      return R::Fail("exists",
                     "Un compte existe déjà pour cette adresse. Connectez-vous à Tessiv.");
    }
    return R::Fail(uid.error.code, uid.error.message);
  }
  const std::string first = StringOf(inv, "firstName");
  const std::string last = StringOf(inv, "lastName");
  Array service_ids;
  if (auto it = inv.find("serviceIds");
      it != inv.end() && it->second.type() == Value::Type::kArray) {
    service_ids = it->second.as_array();
  }
  const Value now = store::ServerValue{};
  // displayName is "First Last", or just "First" when there is no last name, or the e-mail when no
  // first name was given. role falls back to "employee" when the invitation has none. The first
  // service id becomes primaryServiceId.
  Map user = {
      {"orgId", org_id},
      {"email", StringOf(inv, "email")},
      {"displayName",
       first.empty() ? StringOf(inv, "email") : first + (last.empty() ? "" : " " + last)},
      {"firstName", first},
      {"lastName", last},
      {"pseudo", nullptr},
      {"photoURL", nullptr},
      {"photoPath", nullptr},
      {"role", StringOf(inv, "role").empty() ? "employee" : StringOf(inv, "role")},
      {"isManager", false},
      {"primaryServiceId", service_ids.empty() ? Value(nullptr) : service_ids.front()},
      {"serviceIds", service_ids},
      {"isActive", true},
      {"featuresSeen", Map{}},
      {"vodeRevus", 0},
      {"createdAt", now},
      {"updatedAt", now},
  };
  store::WriteBatch batch;
  const std::string user_path = "orgs/" + org_id + "/users/" + *uid.value;
  batch.writes.push_back(store::Write::Create(DocPath(user_path), user));
  batch.writes.push_back(
      store::Write::Create(DocPath("orgs/" + org_id + "/wallets/" + *uid.value),
                           {{"uid", *uid.value}, {"balance", 0}, {"pendingCelebration", nullptr}}));
  auto accept = store::Write::Update(DocPath(InvitationPath(org_id, found.value->invitation_id)),
                                     {{store::FieldPath({"status"}), "accepted"},
                                      {store::FieldPath({"acceptedAt"}), now},
                                      {store::FieldPath({"acceptedUid"}), *uid.value}});
  // The member, the wallet and the invitation's status change share one batch. This version
  // precondition makes the whole batch fail if the invitation changed after Load read it.
  accept.precondition = store::Precondition::AtVersion(found.value->invitation.version);
  batch.writes.push_back(std::move(accept));
  if (auto status = store_.Commit(std::move(batch)); !status.ok()) {
    // Nothing half-done: without its member record the account would be unusable.
    auth_.DeleteAccount(*uid.value);
    return R::Fail("internal", "L'invitation n'a pas pu être acceptée. Réessayez.");
  }
  return uid;
}

// Checks the arguments, the caller's organisation claim and the caller's member record. It refuses
// invitations that are neither pending nor expired, or that were resent in the last 24 hours.
// Otherwise it mails a new link and records the reminder. An expired invitation is also renewed:
// its status goes back to "pending", it gets a new expiresAt, and renewCount rises by one.
CallOutcome Invitations::Resend(const CallContext& ctx, const boost::json::value& data) {
  Args args(data);
  const std::string org_id = args.String("orgId", 128);
  const std::string invitation_id = args.String("invitationId", 128);
  const auto custom = args.OptionalString("customMessage", 280);
  // Args keeps only its first problem, so a bad orgId hides any later field error.
  if (!args.ok()) return args.Failure();
  if (!IsSafeId(org_id) || !IsSafeId(invitation_id)) {
    return CallOutcome::Fail("invalid-argument", "orgId and invitationId must be plain ids");
  }
  // Membership is judged from the token's orgId claim, not from the store. A caller whose claim
  // names another organisation is refused before any read.
  if (ctx.OrgId() != org_id) {
    return CallOutcome::Fail("permission-denied",
                             "The caller is not a member of this organisation.");
  }
  std::optional<store::Document> me;
  // A failed read leaves me empty and is answered like a missing member. A member record without
  // an isActive field counts as active.
  store_.Get(DocPath("orgs/" + org_id + "/users/" + ctx.caller->uid), &me);
  if (!me || !BoolOf(me->fields, "isActive", true)) {
    return CallOutcome::Fail("permission-denied", "The caller is not an active member.");
  }
  std::optional<store::Document> org;
  store_.Get(DocPath("orgs/" + org_id), &org);
  // When the organisation document is missing, the mail uses the organisation id as its name.
  const std::string org_name = org ? StringOf(org->fields, "name") : org_id;

  const auto path = DocPath(InvitationPath(org_id, invitation_id));
  std::optional<store::Document> doc;
  if (!store_.Get(path, &doc).ok()) return CallOutcome::Fail("unavailable", "Store unavailable.");
  if (!doc) return CallOutcome::Fail("not-found", "No such invitation.");
  const std::string status = StringOf(doc->fields, "status");
  // Only "pending" and "expired" can be resent. "accepted", "rejected" or an empty status stop
  // here, and the message names that status.
  if (status != "pending" && status != "expired") {
    return CallOutcome::Fail("failed-precondition", "The invitation is " + status + ".");
  }
  const auto manual = doc->fields.find("manualRemindersSent");
  if (manual != doc->fields.end() && manual->second.type() == Value::Type::kArray) {
    for (const auto& entry : manual->second.as_array()) {
      // Any reminder younger than kResendIntervalMs blocks the call. A reminder sent at T refuses
      // a call at T + 1 h (3,600,000 < 86,400,000) and allows one at T + 25 h. An entry without a
      // sentAt reads as 0 and never blocks.
      if (entry.type() == Value::Type::kMap &&
          ctx.now_ms - MillisOf(entry.as_map(), "sentAt") < kResendIntervalMs) {
        return CallOutcome::Fail("resource-exhausted",
                                 "This invitation was already resent in the last 24 hours.");
      }
    }
  }
  // The invitation counts as expired by status or by date, so one that ExpireDue has not reached
  // yet is still renewed. Renewal gives seven days from now, i.e. now_ms + 604,800,000. A pending
  // invitation keeps its expiry, and the new token gets that same expiry.
  const bool expired = status == "expired" || MillisOf(doc->fields, "expiresAt") <= ctx.now_ms;
  const int64_t expires =
      expired ? ctx.now_ms + 7LL * 24 * 3600'000 : MillisOf(doc->fields, "expiresAt");
  const std::string inviter = StringOf(me->fields, "displayName");
  Map reminder = {
      {"sentAt", AtMillis(ctx.now_ms)}, {"byUid", ctx.caller->uid}, {"byName", inviter}};
  // A message that is empty after trimming is not stored on the reminder.
  if (custom && !custom->empty()) reminder["message"] = *custom;
  // The reminder is appended with an array-union server value and renewCount is raised with an
  // increment, so neither field is rewritten from the copy read above.
  std::vector<store::FieldUpdate> updates = {
      {store::FieldPath({"manualRemindersSent"}),
       store::ServerValue{store::ServerValue::Kind::kArrayUnion,
                          std::make_shared<const Value>(Array{reminder})}},
  };
  if (expired) {
    updates.push_back({store::FieldPath({"status"}), "pending"});
    updates.push_back({store::FieldPath({"expiresAt"}), AtMillis(expires)});
    updates.push_back(
        {store::FieldPath({"renewCount"}), store::ServerValue{store::ServerValue::Kind::kIncrement,
                                                              std::make_shared<const Value>(1)}});
  }
  // A fresh link each time: the one in the earlier mail may have expired with it.
  const std::string token = auth::RandomToken(32);
  if (!Mail(org_name, doc->fields, token, inviter, custom.value_or(""))) {
    return CallOutcome::Fail("internal", "The invitation mail could not be written.");
  }
  // The new token is registered only after the mail was written, under the same "org/id" subject.
  // Earlier tokens for this invitation are not touched here.
  auth_.accounts().PutActionToken(auth::TokenDigest(token), "invite", org_id + "/" + invitation_id,
                                  expires);
  auto write = store::Write::Update(path, std::move(updates));
  // The version read above guards the update. A concurrent accept or resend makes the commit fail
  // with kFailedPrecondition, which is answered as "aborted".
  write.precondition = store::Precondition::AtVersion(doc->version);
  store::WriteBatch batch;
  batch.writes.push_back(std::move(write));
  if (auto committed = store_.Commit(std::move(batch)); !committed.ok()) {
    return CallOutcome::Fail(
        committed.code() == store::Code::kFailedPrecondition ? "aborted" : "internal",
        "The invitation changed meanwhile; try again.");
  }
  return CallOutcome::Ok({{"success", true}});
}

}  // namespace tessiv::functions
