/*
 * Turns @ handles in wall posts, and in comments on posts and gifts, into notifications. Handle
 * skips deletions and edits that leave the text unchanged, then resolves handles to member ids
 * through the organisation's users and service tree, read once per organisation per batch. It
 * drops the author and anyone outside the parent item's audience, then writes one notification per
 * recipient and changed document. Definitions wires Handle into three triggers.
 */
#include "wall/mentions.h"

#include <map>
#include <regex>

#include "common/fields.h"
#include "common/records.h"

namespace tessiv::wall {
namespace {

using common::MustPath;
using common::StringField;
using common::StringList;
using store::Status;

constexpr std::size_t kQuoteChars = 100;

// Reverses the underscore spelling of handles, so "Membre_3" matches the display name "Membre 3".
std::string Spaced(std::string handle) {
  for (auto& c : handle) {
    if (c == '_') c = ' ';
  }
  return handle;
}

// Cuts after `max` characters without splitting one.
std::string Quote(const std::string& text) {
  // Counts characters by their UTF-8 lead bytes and stops on the lead byte of the 101st one, so a
  // 150-character text keeps 100 characters plus "…" and a 100-character text is returned whole.
  std::size_t chars = 0, i = 0;
  for (; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && ++chars > kQuoteChars) break;
  }
  return i < text.size() ? text.substr(0, i) + "…" : text;
}

struct OrgDirectory {
  std::vector<store::Document> users, services;
};

// Members named by the handles: people by display name, services with every service
// below them. Inactive members are left out.
std::set<std::string> Recipients(const Handles& handles, const OrgDirectory& org) {
  // Indexes services by parentId, then walks down from each service named by a handle to collect
  // it and all its descendants.
  std::set<std::string> service_ids;
  std::multimap<std::string, std::string> children;
  for (const auto& s : org.services) {
    children.emplace(StringField(s.fields, "parentId"), s.path.id());
  }
  for (const auto& s : org.services) {
    if (!handles.services.count(StringField(s.fields, "name"))) continue;
    std::vector<std::string> queue = {s.path.id()};
    while (!queue.empty()) {
      std::string id = queue.back();
      queue.pop_back();
      if (!service_ids.insert(id).second) continue;  // A cycle in bad data ends here.
      auto [from, to] = children.equal_range(id);
      for (auto it = from; it != to; ++it) queue.push_back(it->second);
    }
  }
  std::set<std::string> out;
  for (const auto& u : org.users) {
    if (!common::BoolField(u.fields, "isActive", true)) continue;
    bool named = handles.people.count(StringField(u.fields, "displayName")) > 0;
    // Service membership is checked only when some service was named, combining serviceIds with
    // primaryServiceId.
    if (!named && !service_ids.empty()) {
      auto ids = StringList(u.fields, "serviceIds");
      ids.push_back(StringField(u.fields, "primaryServiceId"));
      for (const auto& id : ids) named = named || service_ids.count(id) > 0;
    }
    if (named) out.insert(u.path.id());
  }
  return out;
}

Status ReadCollection(store::Store& store, const std::string& path,
                      std::vector<store::Document>* out) {
  store::Query q;
  q.collection = MustPath(path);
  return store.RunQuery(q, out);
}

// Who may see the wall item `parent` (a post or a gift); empty: everybody.
std::optional<std::set<std::string>> Audience(const store::Document& parent, bool is_gift) {
  if (is_gift) {
    // A public gift is open to everybody; a private one only to its sender and receiver.
    if (common::BoolField(parent.fields, "isPublic", false)) return std::nullopt;
    return std::set<std::string>{StringField(parent.fields, "senderUid"),
                                 StringField(parent.fields, "receiverUid")};
  }
  auto uids = StringList(parent.fields, "visibleToUids");
  if (uids.empty()) return std::nullopt;
  return std::set<std::string>(uids.begin(), uids.end());
}

}  // namespace

Handles FindHandles(const std::string& text) {
  // Alternatives are tried in order: "#game_" tokens are consumed without capture, "@service_"
  // goes to group 1 before the generic "@" can take it, and other "@" tokens go to group 2. E.g.
  // "@service_Boutique" names the service "Boutique".
  static const std::regex kToken(R"(#game_[A-Za-z0-9]+_\S+|@service_(\S+)|@(\S+))");
  Handles out;
  for (std::sregex_iterator it(text.begin(), text.end(), kToken), end; it != end; ++it) {
    if ((*it)[1].matched) out.services.insert(Spaced((*it)[1].str()));
    if ((*it)[2].matched) out.people.insert(Spaced((*it)[2].str()));
  }
  return out;
}

Status Mentions::Handle(const std::vector<store::Change>& changes) {
  std::map<std::string, OrgDirectory> orgs;
  std::vector<common::Notification> notes;
  std::set<std::pair<std::string, std::string>> noted;  // A change delivered twice in one batch.
  for (const auto& c : changes) {
    // Deletions carry no text to notify about.
    if (!c.after) continue;
    const auto& seg = c.path.segments();
    // Six segments is orgs/{org}/{parent collection}/{parent}/comments/{id}; posts have four.
    const bool is_comment = seg.size() == 6;
    const std::string& org_id = seg[1];
    const std::string text = StringField(c.after->fields, "content");
    // Edits that keep the same content are skipped, so only a changed text notifies again.
    if (c.before && StringField(c.before->fields, "content") == text) continue;
    Handles handles = FindHandles(text);
    if (handles.people.empty() && handles.services.empty()) continue;

    // The wall item: the post itself, or the gift or post the comment belongs to.
    const bool is_gift = is_comment && seg[2] == "gifts";
    const std::string parent_id = seg[3];
    // For a post, the audience comes from the post itself; a comment's audience comes from its
    // parent, fetched below.
    std::optional<store::Document> parent = *c.after;
    if (is_comment) {
      parent.reset();
      if (auto s = store_.Get(MustPath("orgs/" + org_id + "/" + seg[2] + "/" + parent_id), &parent);
          !s.ok()) {
        return s;
      }
      if (!parent) continue;  // Removed meanwhile: nothing left to point at.
    }
    auto audience = Audience(*parent, is_gift);

    // Users and services are read once per organisation within a batch and reused for later
    // changes.
    if (!orgs.count(org_id)) {
      OrgDirectory dir;
      if (auto s = ReadCollection(store_, "orgs/" + org_id + "/users", &dir.users); !s.ok()) {
        return s;
      }
      if (auto s = ReadCollection(store_, "orgs/" + org_id + "/services", &dir.services); !s.ok()) {
        return s;
      }
      orgs.emplace(org_id, std::move(dir));
    }
    const std::string author = StringField(c.after->fields, "authorUid");
    std::string author_name = StringField(c.after->fields, "authorName");
    if (author_name.empty()) author_name = "Quelqu'un";
    for (const auto& uid : Recipients(handles, orgs[org_id])) {
      if (uid == author || (audience && !audience->count(uid))) continue;
      // The id depends only on the changed document, so a redelivered change produces the same
      // notification id.
      const std::string note_id =
          std::string(is_comment ? "mention_comment_" : "mention_wall_") + c.path.id();
      // The same recipient and id seen twice in one batch yields one notification.
      if (!noted.emplace(uid, note_id).second) continue;
      common::Notification note;
      note.org_id = org_id;
      note.uid = uid;
      note.id = note_id;
      note.type = is_comment ? "mention_comment" : "mention_wall";
      note.title = is_comment ? "Mention dans un commentaire" : "Mention sur le mur";
      note.body = author_name + " vous a mentionné : " + Quote(text);
      note.data = {{"parentId", parent_id}};
      notes.push_back(std::move(note));
    }
  }
  return notes.empty() ? Status::Ok() : common::WriteNotifications(store_, notes);
}

std::vector<triggers::TriggerDefinition> Mentions::Definitions() {
  std::vector<triggers::TriggerDefinition> out;
  auto add = [&](const std::string& name, const std::string& pattern, bool on_update) {
    triggers::TriggerDefinition d;
    d.name = name;
    d.pattern = pattern;
    d.on_create = true;
    d.on_update = on_update;
    // The handlers call back into this object, which must stay alive as long as the definitions
    // are registered.
    d.handle = [this](const std::vector<store::Change>& changes) { return Handle(changes); };
    out.push_back(std::move(d));
  };
  // Posts also trigger on update, so an edit that adds handles notifies; comments trigger only on
  // creation.
  add("wall-post-mentions", "orgs/*/wallPosts/*", true);
  add("wall-comment-mentions", "orgs/*/wallPosts/*/comments/*", false);
  add("gift-comment-mentions", "orgs/*/gifts/*/comments/*", false);
  return out;
}

}  // namespace tessiv::wall
