/*
 * Rewrites a departed member's traces inside stored values. The constructor normalises the
 * Departed record and builds "@Name" handles from its names. Scrub walks strings, arrays and maps
 * at any depth, ScrubFields also renames keys through ScrubId, and ScrubText does the work on each
 * string. A string pointing into the member's folder or at one of their files becomes null;
 * otherwise the uid, e-mail, handles and names are replaced in that order.
 */
#include "erasure/scrubber.h"

#include <sodium.h>

#include <algorithm>
#include <cctype>

namespace tessiv::erasure {
namespace {

// Letters and digits of any script: a byte of a multi-byte UTF-8 sequence counts as one.
bool IsWordByte(unsigned char c) { return std::isalnum(c) || c >= 0x80; }

std::string AsciiLower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Replaces every occurrence of `needle` in `text` (searched in `haystack`, a copy of
// `text` with the same byte positions) by `replacement`. With `whole_word`, only where
// no letter or digit touches it on either side.
bool ReplaceAll(std::string* text, const std::string& haystack_in, const std::string& needle,
                const std::string& replacement, bool whole_word) {
  // An empty needle would match at every position, so nothing is replaced.
  if (needle.empty()) return false;
  // The search runs on this copy and each replacement is applied to both strings, so a lower-cased
  // haystack still lines up byte for byte with the original text.
  std::string haystack = haystack_in;
  bool changed = false;
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = haystack.find(needle, from);
    if (at == std::string::npos) return changed;
    const std::size_t end = at + needle.size();
    const bool bounded =
        !whole_word ||
        ((at == 0 || !IsWordByte(static_cast<unsigned char>(haystack[at - 1]))) &&
         (end == haystack.size() || !IsWordByte(static_cast<unsigned char>(haystack[end]))));
    if (!bounded) {
      // Moving on by one byte still finds a match that starts inside this one.
      from = at + 1;
      continue;
    }
    text->replace(at, needle.size(), replacement);
    haystack.replace(at, needle.size(), replacement);
    // Searching resumes after the replacement, so a replacement that contains the needle is not
    // matched again.
    from = at + replacement.size();
    changed = true;
  }
}

}  // namespace

std::string NewPseudonym() {
  // 8 random bytes give 16 hex digits; the buffer holds one more byte for the terminator.
  unsigned char raw[8];
  randombytes_buf(raw, sizeof raw);
  char hex[sizeof raw * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, raw, sizeof raw);
  return std::string(kPseudonymPrefix) + hex;
}

Scrubber::Scrubber(Departed departed) : departed_(std::move(departed)) {
  departed_.email = AsciiLower(departed_.email);
  std::erase_if(departed_.names, [](const std::string& n) { return n.empty(); });
  // Longest first, so that "Léa Martin" goes whole before "Léa" is looked for.
  std::sort(departed_.names.begin(), departed_.names.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  for (const auto& name : departed_.names) {
    std::string handle = "@" + name;
    std::replace(handle.begin(), handle.end(), ' ', '_');
    handles_.push_back(std::move(handle));
  }
}

bool Scrubber::ScrubText(std::string* text, bool* to_null) const {
  *to_null = false;
  const std::string& uid = departed_.uid;
  // This check runs before any replacement, so the whole string becomes null rather than being
  // partly rewritten.
  if (!uid.empty() && text->find("/users/" + uid + "/") != std::string::npos) {
    *to_null = true;  // A path or address inside the member's own folder.
    return true;
  }
  for (const auto& mark : departed_.file_marks) {
    if (!mark.empty() && text->find(mark) != std::string::npos) {
      *to_null = true;
      return true;
    }
  }
  // The uid is replaced even inside longer words, as ScrubId does for ids.
  bool changed = ReplaceAll(text, *text, uid, departed_.pseudonym, false);
  if (!departed_.email.empty()) {
    // AsciiLower keeps the byte length, so a lower-cased copy can serve as the haystack for a
    // match that ignores case.
    changed |= ReplaceAll(text, AsciiLower(*text), departed_.email, kDepartedName, false);
  }
  std::string mention = std::string("@") + kDepartedName;
  std::replace(mention.begin(), mention.end(), ' ', '_');
  // Handles go before names; otherwise "@Léa" would keep its "@" and become "@Utilisateur
  // supprimé" with a space.
  for (const auto& handle : handles_) changed |= ReplaceAll(text, *text, handle, mention, true);
  for (const auto& name : departed_.names) {
    changed |= ReplaceAll(text, *text, name, kDepartedName, true);
  }
  return changed;
}

bool Scrubber::Scrub(store::Value* value) const {
  using Type = store::Value::Type;
  switch (value->type()) {
    case Type::kString: {
      std::string text = value->as_string();
      bool to_null = false;
      if (!ScrubText(&text, &to_null)) return false;
      *value = to_null ? store::Value(nullptr) : store::Value(std::move(text));
      return true;
    }
    case Type::kArray: {
      bool changed = false;
      // The OR runs Scrub on every item, with no early stop.
      for (auto& item : value->as_array()) changed |= Scrub(&item);
      return changed;
    }
    case Type::kMap:
      return ScrubFields(&value->as_map());
    default:
      return false;
  }
}

bool Scrubber::ScrubFields(store::Map* fields) const {
  bool changed = false;
  store::Map renamed;
  for (auto it = fields->begin(); it != fields->end();) {
    changed |= Scrub(&it->second);
    const std::string key = ScrubId(it->first);
    if (key != it->first) {
      renamed[key] = std::move(it->second);
      it = fields->erase(it);
      changed = true;
    } else {
      ++it;
    }
  }
  // Renamed keys are added only after the loop, so it never meets them again; a renamed key
  // replaces any existing key of the same name.
  for (auto& [key, v] : renamed) (*fields)[key] = std::move(v);
  return changed;
}

std::string Scrubber::ScrubId(const std::string& id) const {
  std::string out = id;
  // For example, "{question}_{uid}" becomes "{question}_{pseudonym}".
  ReplaceAll(&out, id, departed_.uid, departed_.pseudonym, false);
  return out;
}

}  // namespace tessiv::erasure
