// Mention notifications: "@Display_Name" in a wall post or a comment notifies that
// member ("mention_wall", "mention_comment"), "@service_Name" every member of the
// service and of the services below it. `data.parentId` names the wall item (the post,
// or the gift or post a comment belongs to). Nobody outside the item's audience is
// notified, since the notification quotes the text.
#ifndef TESSIV_WALL_MENTIONS_H_
#define TESSIV_WALL_MENTIONS_H_

#include <set>
#include <string>
#include <vector>

#include "store/store.h"
#include "triggers/trigger_runner.h"

namespace tessiv::wall {

struct Handles {
  std::set<std::string> people;    // Display names, "_" read as spaces.
  std::set<std::string> services;  // Service names, likewise.
};

// The handles of a text, as the wall draws them (game links are not mentions).
Handles FindHandles(const std::string& text);

class Mentions {
 public:
  explicit Mentions(store::Store& store) : store_(store) {}

  // New or edited posts and new comments; an edit notifies only those not notified yet.
  store::Status Handle(const std::vector<store::Change>& changes);
  std::vector<triggers::TriggerDefinition> Definitions();

 private:
  store::Store& store_;
};

}  // namespace tessiv::wall

#endif  // TESSIV_WALL_MENTIONS_H_
