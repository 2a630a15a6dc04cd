/*
 * Converts a question between its struct and the store's field map, and hashes a text into a
 * 64-bit seed. FromMap reads the same keys that ToMap writes, so a stored question reads back as
 * it was written.
 */
#include "games/content.h"

#include "common/fields.h"

namespace tessiv::games {

// Options and correct are always written; each text field is written only when it is non-empty.
store::Map QuestionMaterial::ToMap() const {
  store::Array choices(options.begin(), options.end());
  store::Map m{{"options", std::move(choices)}, {"correct", correct}};
  if (!prompt.empty()) m["prompt"] = prompt;
  if (!explanation.empty()) m["explanation"] = explanation;
  if (!audio_url.empty()) m["audioUrl"] = audio_url;
  if (!artwork_url.empty()) m["artworkUrl"] = artwork_url;
  if (!track_name.empty()) m["trackName"] = track_name;
  if (!artist_name.empty()) m["artistName"] = artist_name;
  return m;
}

QuestionMaterial QuestionMaterial::FromMap(const store::Map& fields) {
  QuestionMaterial q;
  q.prompt = common::StringField(fields, "prompt");
  q.options = common::StringList(fields, "options");
  // A question stored without correct comes back with index 0.
  q.correct = common::IntField(fields, "correct").value_or(0);
  q.explanation = common::StringField(fields, "explanation");
  q.audio_url = common::StringField(fields, "audioUrl");
  q.artwork_url = common::StringField(fields, "artworkUrl");
  q.track_name = common::StringField(fields, "trackName");
  q.artist_name = common::StringField(fields, "artistName");
  return q;
}

uint64_t SeedOf(const std::string& text) {
  uint64_t h = 1469598103934665603ULL;  // FNV-1a
  // Bytes are read as unsigned so that characters above 127 hash the same whatever the signedness
  // of char.
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  return h;
}

}  // namespace tessiv::games
