// The blind test's music: short melodies synthesised by the server in the style of each
// theme (tempo, scale, instruments, drums), with invented titles and artists and a
// generated cover. They are rendered once, encoded to Ogg Vorbis with sox and kept in
// the file store; a later start finds them there. Everything is seeded, so the same
// build always makes the same tracks.
#ifndef TESSIV_GAMES_EXCERPTS_H_
#define TESSIV_GAMES_EXCERPTS_H_

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "files/file_store.h"
#include "games/content.h"

namespace tessiv::games {

struct TrackPlan {
  std::string theme;  // A blind-test theme id other than "mixed".
  int number = 0;     // From 1 within its theme.
  std::string title, artist;
  uint64_t seed = 0;
};

inline constexpr int kTracksPerTheme = 20;
inline constexpr int kExcerptSampleRate = 22050;
inline constexpr double kExcerptSeconds = 10.0;

// Every track of every theme, in a fixed order; titles are unique within a theme.
const std::vector<TrackPlan>& TrackPlans();
// 16-bit mono PCM in a WAV container.
std::string RenderWav(const TrackPlan& track);
// A square SVG cover in the theme's colours, without any text that would give the
// answer away.
std::string ArtworkSvg(const TrackPlan& track);
// Encodes with `sox` (run directly, no shell). False with a reason when it cannot.
bool EncodeOgg(const std::string& wav, std::string* ogg, std::string* error);

class ExcerptLibrary final : public GameContent {
 public:
  // `public_url` gives the server's address when a game is generated (download
  // addresses are absolute, as the client's audio element fetches them directly).
  // `encoded_cache`, when not empty, is a folder shared by several servers (test runs,
  // say) where encoded tracks are kept, so that each is synthesised once, not per server.
  ExcerptLibrary(files::FileStore& files, std::function<std::string()> public_url,
                 std::string encoded_cache = "")
      : files_(files), public_url_(std::move(public_url)), cache_(std::move(encoded_cache)) {}

  // Puts every missing track and cover in the file store. Slow the first time only.
  bool Prepare(std::string* error);
  bool ready() const { return ready_; }
  // Makes a running Prepare give up between two tracks (the server is stopping).
  void Cancel() { cancelled_ = true; }

  bool Draw(bool quiz, const std::string& theme, int count, uint64_t seed,
            std::vector<QuestionMaterial>* out, DrawError* error) override;

 private:
  struct Stored {
    const TrackPlan* plan;
    std::string audio_url, artwork_url;  // Relative to the public address.
  };
  bool Encoded(const TrackPlan& plan, std::string* ogg, std::string* error);

  files::FileStore& files_;
  std::function<std::string()> public_url_;
  const std::string cache_;
  std::mutex mutex_;
  std::vector<Stored> stored_;  // Guarded by mutex_.
  std::atomic<bool> ready_{false};
  std::atomic<bool> cancelled_{false};
};

}  // namespace tessiv::games

#endif  // TESSIV_GAMES_EXCERPTS_H_
