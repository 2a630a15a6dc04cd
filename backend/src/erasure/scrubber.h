// What other members' records keep of someone who deleted their account: the same
// documents with every trace of the person replaced. Their uid becomes a stable
// pseudonym (the same one everywhere, so a game or a duel still tells its players
// apart), their names and e-mail become "Utilisateur supprimé", and links to their
// files (gone with them) become null.
#ifndef TESSIV_ERASURE_SCRUBBER_H_
#define TESSIV_ERASURE_SCRUBBER_H_

#include <string>
#include <vector>

#include "store/value.h"

namespace tessiv::erasure {

// Shown in place of a departed member's name.
inline constexpr const char* kDepartedName = "Utilisateur supprimé";
// Pseudonyms start with this, followed by random hex digits.
inline constexpr const char* kPseudonymPrefix = "deleted-";

struct Departed {
  std::string uid;
  std::string pseudonym;
  // Display name, pseudonym, first and last name together: whatever others' texts may
  // quote. Whole words only, so "Léa" leaves "Léandre" alone.
  std::vector<std::string> names;
  std::string email;  // Lower case; matched without regard to case.
  // Download tokens and paths of the files that go with the member.
  std::vector<std::string> file_marks;
};

// A fresh pseudonym: "deleted-" and 16 random hex digits.
std::string NewPseudonym();

class Scrubber {
 public:
  explicit Scrubber(Departed departed);

  // Rewrites every trace of the member in `value` (strings, list items, map keys and
  // values at any depth). True when something changed.
  bool Scrub(store::Value* value) const;
  bool ScrubFields(store::Map* fields) const;
  // A document id with the member's uid replaced by the pseudonym.
  std::string ScrubId(const std::string& id) const;
  const Departed& departed() const { return departed_; }

 private:
  // Replaces the member in `text`; true when it changed. `to_null` is set for a link to
  // one of their files.
  bool ScrubText(std::string* text, bool* to_null) const;

  Departed departed_;
  std::vector<std::string> handles_;  // "@First_Last" as mentions write names.
};

}  // namespace tessiv::erasure

#endif  // TESSIV_ERASURE_SCRUBBER_H_
