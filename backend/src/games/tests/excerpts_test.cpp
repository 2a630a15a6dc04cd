/*
 * Checks the generated music catalogue and its media: every theme lists twenty distinct, titled
 * tracks with an artist, and a track renders to the same WAV bytes on every call. The rendered
 * audio is then encoded to Ogg, and the cover artwork is checked not to contain the track's title.
 */
#include "games/excerpts.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace tessiv::games {
namespace {

TEST(ExcerptsTest, EveryThemeHasTwentyDistinctTitledTracks) {
  std::map<std::string, std::set<std::string>> titles;
  for (const auto& t : TrackPlans()) {
    EXPECT_FALSE(t.artist.empty());
    // insert returns false in .second when the title is already in that theme's set, which flags a
    // duplicate title within one theme.
    EXPECT_TRUE(titles[t.theme].insert(t.title).second) << t.theme << ": " << t.title;
  }
  EXPECT_EQ(titles.size(), 12u);  // Every theme but "mixed", which draws from them all.
  for (const auto& [theme, list] : titles) EXPECT_EQ(list.size(), 20u) << theme;
}

TEST(ExcerptsTest, RendersTheSameTenSecondsEveryTimeAndEncodesToOgg) {
  const TrackPlan& track = TrackPlans().front();
  const std::string wav = RenderWav(track);
  EXPECT_EQ(wav, RenderWav(track));
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  // A 44-byte RIFF header followed by two bytes for each sample over the excerpt's length.
  EXPECT_EQ(wav.size(), 44u + 2u * static_cast<std::size_t>(kExcerptSeconds * kExcerptSampleRate));
  EXPECT_NE(wav, RenderWav(TrackPlans()[1]));
  const std::string art = ArtworkSvg(track);
  EXPECT_EQ(art.find(track.title), std::string::npos) << "the cover must not give the title";

  std::string ogg, error;
  ASSERT_TRUE(EncodeOgg(wav, &ogg, &error)) << error;
  EXPECT_EQ(ogg.substr(0, 4), "OggS");
  // The encoded file must be under a quarter of the WAV's size.
  EXPECT_LT(ogg.size(), wav.size() / 4);
}

}  // namespace
}  // namespace tessiv::games
