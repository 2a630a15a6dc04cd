// Where the questions of a live game come from: the quiz bank and the synthesised
// blind-test excerpts, behind one interface so that tests can hand the engine their own.
#ifndef TESSIV_GAMES_CONTENT_H_
#define TESSIV_GAMES_CONTENT_H_

#include <cstdint>
#include <string>
#include <vector>

#include "store/store.h"

namespace tessiv::games {

// One question with its answer. Quiz questions carry a prompt and an explanation,
// blind-test questions an excerpt, its artwork, and the track and artist to reveal.
struct QuestionMaterial {
  std::string prompt;
  std::vector<std::string> options;  // Four, all different.
  int64_t correct = 0;               // Index into `options`.
  std::string explanation;
  std::string audio_url, artwork_url, track_name, artist_name;

  store::Map ToMap() const;
  static QuestionMaterial FromMap(const store::Map& fields);
};

// A failed draw: `code` goes to the game's `errorCode`, `details` to `errorDetails`.
struct DrawError {
  std::string code, details;
};

class GameContent {
 public:
  virtual ~GameContent() = default;
  // `count` different questions of `theme` (quiz: a theme id or label; blind test: a
  // theme id). The same seed draws the same questions, so a generation run again after
  // a crash builds the same game.
  virtual bool Draw(bool quiz, const std::string& theme, int count, uint64_t seed,
                    std::vector<QuestionMaterial>* out, DrawError* error) = 0;
};

// A seed from a game id: stable across runs and machines.
uint64_t SeedOf(const std::string& text);

}  // namespace tessiv::games

#endif  // TESSIV_GAMES_CONTENT_H_
