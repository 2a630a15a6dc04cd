#include "erasure/account_eraser.h"

#include <cctype>
#include <iostream>
#include <set>

#include "common/fields.h"
#include "common/records.h"
#include "erasure/erasure_plan.h"
#include "functions/store_util.h"

namespace tessiv::erasure {

using common::IsPlainId;
using common::MustPath;
using common::StringField;
using store::Status;

namespace {

constexpr std::size_t kWritesPerCommit = 400;

// Writes gathered into commits of a bounded size; the writes of one Add stay together.
class Writes {
 public:
  explicit Writes(store::Store& store) : store_(store) {}

  Status Add(std::vector<store::Write> writes) {
    if (batch_.writes.size() + writes.size() > kWritesPerCommit) {
      if (auto s = Flush(); !s.ok()) return s;
    }
    for (auto& w : writes) batch_.writes.push_back(std::move(w));
    return Status::Ok();
  }
  Status Flush() {
    if (batch_.writes.empty()) return Status::Ok();
    store::WriteBatch batch;
    std::swap(batch, batch_);
    return store_.Commit(std::move(batch));
  }

 private:
  store::Store& store_;
  store::WriteBatch batch_;
};

std::vector<std::string> Split(const std::string& pattern) {
  std::vector<std::string> out;
  std::size_t from = 0;
  for (;;) {
    const std::size_t slash = pattern.find('/', from);
    out.push_back(pattern.substr(from, slash - from));
    if (slash == std::string::npos) return out;
    from = slash + 1;
  }
}

// Whether the document belongs to the member alone under its collection's fate.
bool Owned(const CollectionPlan& plan, const store::Document& doc, const Departed& who) {
  switch (plan.fate) {
    case Fate::kEraseOwnByPath: {
      const auto& segments = doc.path.segments();
      for (std::size_t i = 2; i < segments.size(); ++i) {
        if (segments[i] == who.uid) return true;
      }
      return false;
    }
    case Fate::kEraseOwnByUserId:
      return StringField(doc.fields, "userId") == who.uid ||
             doc.path.id().rfind(who.uid + "_", 0) == 0;
    case Fate::kEraseOwnByEmail: {
      std::string email = StringField(doc.fields, "email");
      for (char& c : email) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      return !who.email.empty() && email == who.email;
    }
    default:
      return false;
  }
}

// The writes that leave `doc` without the member: none when nothing names them.
std::vector<store::Write> Anonymised(const store::Document& doc, const Scrubber& scrubber) {
  store::Map fields = doc.fields;
  const bool changed = scrubber.ScrubFields(&fields);
  std::string renamed;
  for (const auto& segment : doc.path.segments()) {
    renamed += (renamed.empty() ? "" : "/") + scrubber.ScrubId(segment);
  }
  std::vector<store::Write> writes;
  if (renamed != doc.path.str()) {
    // An id made of the uid ("players/{uid}", "{question}_{uid}") moves to the pseudonym.
    auto drop = store::Write::Delete(doc.path);
    drop.precondition = store::Precondition::AtVersion(doc.version);
    writes.push_back(std::move(drop));
    writes.push_back(store::Write::Set(MustPath(renamed), std::move(fields)));
  } else if (changed) {
    // At the version read, so a reaction or an edit made meanwhile is not lost: the
    // commit fails and the trigger runs the erasure again.
    auto set = store::Write::Set(doc.path, std::move(fields));
    set.precondition = store::Precondition::AtVersion(doc.version);
    writes.push_back(std::move(set));
  }
  return writes;
}

Departed DepartedFrom(const store::Map& record, const std::string& uid) {
  Departed who;
  who.uid = uid;
  who.pseudonym = StringField(record, "pseudonym");
  who.names = common::StringList(record, "names");
  who.email = StringField(record, "email");
  return who;
}

}  // namespace

std::string DeparturePath(const std::string& org_id, const std::string& uid) {
  return "orgs/" + org_id + "/departures/" + uid;
}

Status AccountEraser::Request(const std::string& org_id, const std::string& uid) {
  if (!org_id.empty()) {
    if (!IsPlainId(org_id) || !IsPlainId(uid)) {
      return Status::InvalidArgument("not a plain organisation or member id");
    }
    std::optional<store::Document> profile;
    if (auto s = store_.Get(MustPath(common::UserPath(org_id, uid)), &profile); !s.ok()) return s;
    const store::Map no_fields;
    const store::Map& p = profile ? profile->fields : no_fields;
    std::set<std::string> names;
    for (const char* field : {"displayName", "pseudo"}) names.insert(StringField(p, field));
    const std::string first = StringField(p, "firstName"), last = StringField(p, "lastName");
    if (!first.empty() && !last.empty()) names.insert(first + " " + last);
    names.erase("");
    std::string email = StringField(p, "email");
    if (auto account = auth_.accounts().FindByUid(uid)) email = account->email;
    store::Array name_list(names.begin(), names.end());

    store::WriteBatch batch;
    // Created once: a second call keeps the pseudonym and names of the first, which
    // the profile may no longer hold.
    batch.writes.push_back(store::Write::Create(MustPath(DeparturePath(org_id, uid)),
                                                {{"uid", uid},
                                                 {"status", "pending"},
                                                 {"pseudonym", NewPseudonym()},
                                                 {"names", std::move(name_list)},
                                                 {"email", email},
                                                 {"requestedAt", common::ServerTimestamp()}}));
    if (auto s = store_.Commit(std::move(batch));
        !s.ok() && s.code() != store::Code::kAlreadyExists) {
      return s;
    }
  }
  // From here on the member cannot sign in, and open sessions and live queries end.
  auth_.DeleteAccount(uid);
  return Status::Ok();
}

Status AccountEraser::Walk(const std::string& base, const std::vector<std::string>& segments,
                           std::size_t at, const std::string& uid,
                           const std::function<Status(const store::Document&)>& visit) {
  const std::string collection = base + "/" + segments[at];
  const std::string& id = segments[at + 1];
  const bool last = at + 2 == segments.size();
  if (id != "*") {
    // A fixed id need not exist for documents to live below it.
    if (!last) return Walk(collection + "/" + id, segments, at + 2, uid, visit);
    std::optional<store::Document> doc;
    if (auto s = store_.Get(MustPath(collection + "/" + id), &doc); !s.ok()) return s;
    return doc ? visit(*doc) : Status::Ok();
  }
  store::Query query;
  query.collection = MustPath(collection);
  std::vector<store::Document> docs;
  if (auto s = store_.RunQuery(query, &docs); !s.ok()) return s;
  if (last) {
    for (const auto& doc : docs) {
      if (auto s = visit(doc); !s.ok()) return s;
    }
    return Status::Ok();
  }
  std::set<std::string> parents;
  for (const auto& doc : docs) parents.insert(doc.path.id());
  // The member's own folder is walked even once their document there is gone.
  parents.insert(uid);
  for (const auto& parent : parents) {
    if (auto s = Walk(collection + "/" + parent, segments, at + 2, uid, visit); !s.ok()) return s;
  }
  return Status::Ok();
}

Status AccountEraser::Finish(const std::string& org_id, const std::string& uid) {
  if (!IsPlainId(org_id) || !IsPlainId(uid)) return Status::Ok();
  const auto record_path = MustPath(DeparturePath(org_id, uid));
  std::optional<store::Document> record;
  if (auto s = store_.Get(record_path, &record); !s.ok()) return s;
  if (!record) return Status::Ok();
  // Again, in case the server stopped between the record and the account's end.
  auth_.DeleteAccount(uid);

  Departed who = DepartedFrom(record->fields, uid);
  if (who.pseudonym.rfind(kPseudonymPrefix, 0) != 0) {
    // A record from before pseudonyms: kept with it, so that a run cut short and run
    // again gives every document the same one.
    who.pseudonym = NewPseudonym();
    store::WriteBatch keep;
    keep.writes.push_back(store::Write::Set(record_path, {{"pseudonym", who.pseudonym}}, true));
    if (auto s = store_.Commit(std::move(keep)); !s.ok()) return s;
  }
  const std::string org_base = "orgs/" + org_id;
  const auto files = files_.FindOwnedOrUnder(uid, common::UserPath(org_id, uid) + "/");
  for (const auto& file : files) {
    who.file_marks.push_back(file.token);
    who.file_marks.push_back(file.path);
  }
  const Scrubber scrubber(who);

  if (auto s = board_.RemoveMember(org_id, uid); !s.ok()) return s;
  Writes writes(store_);
  std::optional<store::Document> org;
  if (auto s = store_.Get(MustPath(org_base), &org); !s.ok()) return s;
  if (org) {
    if (auto s = writes.Add(Anonymised(*org, scrubber)); !s.ok()) return s;
  }
  for (const auto& plan : ErasurePlan()) {
    if (plan.fate == Fate::kSkip) continue;
    Status s = Walk(org_base, Split(plan.pattern), 0, uid, [&](const store::Document& doc) {
      if (Owned(plan, doc, who)) return writes.Add({store::Write::Delete(doc.path)});
      return writes.Add(Anonymised(doc, scrubber));
    });
    if (!s.ok()) return s;
  }
  if (auto s = writes.Flush(); !s.ok()) return s;
  // A ranking rebuilt between the first removal and the profile's deletion may have
  // taken the member in again; the walk has then renamed that row to the pseudonym.
  if (auto s = board_.RemoveMember(org_id, who.pseudonym); !s.ok()) return s;
  // Files last: until the documents are rewritten, their links must still be found.
  for (const auto& file : files) files_.Remove(file.path);
  // The mail the account was sent (invitation, password resets) names it too.
  if (!who.email.empty()) auth_.mailer().ForgetMailTo(who.email);

  store::WriteBatch done;
  done.writes.push_back(store::Write::Delete(record_path));
  return store_.Commit(std::move(done));
}

Status AccountEraser::CatchUp(int64_t /*since_micros*/) {
  std::vector<store::Document> orgs;
  if (auto s = common::ListOrganisations(store_, &orgs); !s.ok()) return s;
  for (const auto& org : orgs) {
    store::Query q;
    q.collection = MustPath(org.path.str() + "/departures");
    std::vector<store::Document> pending;
    if (auto s = store_.RunQuery(q, &pending); !s.ok()) return s;
    for (const auto& d : pending) {
      if (auto s = Finish(org.path.id(), d.path.id()); !s.ok()) return s;
    }
  }
  return Status::Ok();
}

triggers::TriggerDefinition AccountEraser::Definition() {
  triggers::TriggerDefinition definition;
  definition.name = "account-erasure";
  definition.pattern = "orgs/*/departures/*";
  definition.handle = [this](const std::vector<store::Change>& changes) {
    for (const auto& change : changes) {
      if (!change.after) continue;
      if (auto s = Finish(change.path.segments()[1], change.path.id()); !s.ok()) return s;
    }
    return Status::Ok();
  };
  definition.catch_up = [this](int64_t since) { return CatchUp(since); };
  return definition;
}

void AccountEraser::RegisterFunctions(functions::FunctionRegistry& registry) {
  registry.Register({
      "deleteMyAccount",
      [this](const functions::CallContext& ctx, const boost::json::value&) {
        const std::string org_id = ctx.OrgId();
        if (!org_id.empty() && !functions::IsSafeId(org_id)) {
          return functions::CallOutcome::Fail(
              "failed-precondition", "Ce compte n'est rattaché à aucune organisation valide.");
        }
        if (auto status = Request(org_id, ctx.caller->uid); !status.ok()) {
          // The detail is for the log; the member reads a plain French sentence.
          std::cerr << "[deleteMyAccount] " << ctx.caller->uid << ": " << status.message() << "\n";
          return functions::CallOutcome::Fail(
              "internal",
              "La suppression a échoué. Réessayez plus tard ou contactez votre administrateur.");
        }
        return functions::CallOutcome::Ok({{"success", true}});
      },
      true,
      3,
  });
}

}  // namespace tessiv::erasure
