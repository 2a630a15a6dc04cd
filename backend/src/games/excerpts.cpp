/*
 * Synthesises the blind test's excerpts and serves them as quiz material. TrackPlans fixes every
 * track's theme, number, title, artist and seed; RenderWav turns a plan into a seeded melody,
 * bass, pad and drum mix written as WAV; ArtworkSvg draws a matching cover; EncodeOgg runs sox on
 * the WAV. ExcerptLibrary::Prepare must run before Draw: it uploads any track or cover the file
 * store lacks, optionally through a shared on-disk cache, and only then publishes the list of
 * stored URLs that Draw shuffles under the same mutex.
 */
#include "games/excerpts.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>

// The process environment, handed unchanged to the sox child spawned by EncodeOgg.
extern char** environ;

namespace tessiv::games {

namespace {

constexpr double kPi = 3.14159265358979323846;

// kBrass shares kSaw's waveform in Osc and differs only by its slower attack in Envelope; kPiano
// and kPluck share a waveform and differ by their decay.
enum class Voice { kSine, kSquare, kSaw, kPluck, kOrgan, kPiano, kAccordion, kDistorted, kBrass };
// Drum patterns interpreted by Drums beat by beat within each bar.
enum class Beat { kNone, kBackbeat, kFour, kBreak, kTrap, kWaltz, kFunk };

// What makes a theme sound like itself.
struct Style {
  // Base tempo; RenderWav moves it by up to 4 either way per track.
  int bpm;
  std::vector<int> scale;  // Semitones above the root.
  // RenderWav shifts this by up to 2 semitones either way per track.
  int root;                // MIDI note of the tonic.
  Voice lead, bass;
  Beat beat;
  int beats_per_bar;
  // Each progression is a list of scale degrees cycled bar by bar; RenderWav picks one per track.
  std::vector<std::vector<int>> progressions;  // Scale degrees, one per bar.
  const char* colour_a;
  const char* colour_b;
};

const std::vector<int> kMajor = {0, 2, 4, 5, 7, 9, 11};
const std::vector<int> kMinor = {0, 2, 3, 5, 7, 8, 10};
const std::vector<int> kDorian = {0, 2, 3, 5, 7, 9, 10};
const std::vector<int> kMixolydian = {0, 2, 4, 5, 7, 9, 10};

// Theme id → style. The keys must match NameWords exactly, because TrackPlans and RenderWav look
// themes up with at(), which throws on a missing key; "mixed" is absent because it is only a
// selection, never a style.
const std::map<std::string, Style>& Styles() {
  static const std::map<std::string, Style> styles = {
      {"pop",
       {116,
        kMajor,
        60,
        Voice::kSquare,
        Voice::kSine,
        Beat::kBackbeat,
        4,
        {{0, 4, 5, 3}, {5, 3, 0, 4}, {0, 5, 3, 4}},
        "#EC4899",
        "#F9A8D4"}},
      {"rock",
       {138,
        kMinor,
        52,
        Voice::kDistorted,
        Voice::kSaw,
        Beat::kBackbeat,
        4,
        {{0, 6, 5, 6}, {0, 3, 4, 3}, {0, 5, 6, 4}},
        "#EF4444",
        "#1F2937"}},
      {"french",
       {100,
        kMajor,
        62,
        Voice::kAccordion,
        Voice::kSine,
        Beat::kWaltz,
        3,
        {{0, 3, 4, 0}, {0, 5, 1, 4}, {0, 4, 0, 4}},
        "#3B82F6",
        "#F8FAFC"}},
      {"hiphop",
       {88,
        kMinor,
        57,
        Voice::kPiano,
        Voice::kSine,
        Beat::kBreak,
        4,
        {{0, 5, 3, 4}, {0, 0, 5, 6}, {0, 3, 5, 4}},
        "#8B5CF6",
        "#111827"}},
      {"electro",
       {128,
        kMinor,
        57,
        Voice::kSaw,
        Voice::kSquare,
        Beat::kFour,
        4,
        {{0, 5, 2, 6}, {0, 3, 5, 4}, {0, 6, 5, 4}},
        "#06B6D4",
        "#0F172A"}},
      {"60s",
       {112,
        kMajor,
        60,
        Voice::kOrgan,
        Voice::kSine,
        Beat::kBackbeat,
        4,
        {{0, 3, 4, 3}, {0, 5, 3, 4}, {0, 0, 3, 4}},
        "#78716C",
        "#FDE68A"}},
      {"70s",
       {108,
        kDorian,
        55,
        Voice::kPluck,
        Voice::kSaw,
        Beat::kFunk,
        4,
        {{0, 3, 0, 3}, {0, 6, 3, 4}, {1, 0, 1, 0}},
        "#A855F7",
        "#F97316"}},
      {"80s",
       {120,
        kMinor,
        57,
        Voice::kBrass,
        Voice::kSaw,
        Beat::kBackbeat,
        4,
        {{0, 5, 2, 6}, {5, 6, 0, 0}, {0, 3, 6, 4}},
        "#F59E0B",
        "#DB2777"}},
      {"90s",
       {98,
        kMinor,
        55,
        Voice::kPiano,
        Voice::kSine,
        Beat::kBreak,
        4,
        {{0, 5, 6, 4}, {0, 3, 6, 5}, {5, 6, 0, 0}},
        "#10B981",
        "#1E293B"}},
      {"2000s",
       {124,
        kMixolydian,
        60,
        Voice::kPluck,
        Voice::kSquare,
        Beat::kFour,
        4,
        {{0, 6, 3, 0}, {0, 4, 6, 3}, {0, 3, 4, 6}},
        "#F43F5E",
        "#FBBF24"}},
      {"2010s",
       {102,
        kMajor,
        62,
        Voice::kPluck,
        Voice::kSine,
        Beat::kBackbeat,
        4,
        {{5, 3, 0, 4}, {0, 4, 5, 3}, {3, 4, 5, 5}},
        "#0EA5E9",
        "#A7F3D0"}},
      {"2020s",
       {140,
        kMinor,
        55,
        Voice::kSine,
        Voice::kSine,
        Beat::kTrap,
        4,
        {{0, 5, 3, 6}, {0, 0, 5, 4}, {0, 6, 5, 6}},
        "#D946EF",
        "#312E81"}},
  };
  return styles;
}

// Invented names, put together per theme so that titles sound of their time.
struct Words {
  std::vector<const char*> first, second, artists_a, artists_b;
};

// Every theme offers six first words and six second words, giving 36 titles, enough for the 20
// unique titles TrackPlans draws per theme.
const std::map<std::string, Words>& NameWords() {
  static const std::map<std::string, Words> words = {
      {"pop",
       {{"Néon", "Sucre", "Lumière", "Cœur", "Paillettes", "Soleil"},
        {"d'été", "en fusion", "pastel", "au ralenti", "magique", "électrique"},
        {"Lila", "Nova", "Mika", "Jade", "Zoé"},
        {"Sunday", "Rivers", "Bloom", "Vega"}}},
      {"rock",
       {{"Tonnerre", "Route", "Acier", "Orage", "Moteur", "Feu"},
        {"sauvage", "de nuit", "brûlant", "sans retour", "rouillé", "du désert"},
        {"Les Volts", "Iron", "Black", "Les Brisants", "Gravel"},
        {"Meadow", "Coyotes", "Engine", "Riders"}}},
      {"french",
       {{"Valse", "Balade", "Rue", "Lettre", "Chanson", "Place"},
        {"des Lilas", "d'automne", "à Paname", "pour Lucie", "du soir", "en fleurs"},
        {"Jeanne", "Marcel", "Odette", "Léon", "Suzon"},
        {"Dubreuil", "Lavergne", "Marceau", "Tisserand"}}},
      {"hiphop",
       {{"Béton", "Quartier", "Flow", "Bitume", "Micro", "Radar"},
        {"nocturne", "du bloc", "en boucle", "ouest", "fantôme", "sans filtre"},
        {"MC", "Lil", "DJ", "Big", "Young"},
        {"Kobalt", "Sirius", "Nomade", "Zinc"}}},
      {"electro",
       {{"Pulse", "Orbit", "Laser", "Signal", "Circuit", "Prisme"},
        {"infini", "binaire", "polaire", "chromé", "synthétique", "magnétique"},
        {"Kryo", "Vektor", "Aurora", "Datamix", "Holo"},
        {"Systems", "Club", "Project", "Unit"}}},
      {"60s",
       {{"Twist", "Surf", "Scooter", "Yé-yé", "Jukebox", "Bikini"},
        {"à la plage", "du samedi", "pour toi", "en vespa", "de minuit", "chéri"},
        {"Les Copains", "Sylvie", "Johnny", "Les Twisters", "Dany"},
        {"Beaumont", "Martel", "Sixties", "Capri"}}},
      {"70s",
       {{"Disco", "Boogie", "Funky", "Groove", "Platform", "Soul"},
        {"fever", "train", "de velours", "cosmique", "à paillettes", "en couleurs"},
        {"Les Soul", "Marvin", "Gloria", "Boogie", "Lady"},
        {"Brothers", "Express", "Wonder", "Stardust"}}},
      {"80s",
       {{"Cassette", "Arcade", "Synthé", "Walkman", "Néons", "Vidéo"},
        {"de minuit", "turbo", "interdite", "en stéréo", "rose", "laser"},
        {"Les Polaroïds", "Kim", "Duran", "Visage", "Tina"},
        {"Wave", "Video", "Neon", "Club 84"}}},
      {"90s",
       {{"Tamagotchi", "Rave", "Grunge", "Modem", "Cyber", "Boys"},
        {"band", "forever", "en jean", "sous la pluie", "génération", "unplugged"},
        {"Les Zèbres", "Alanis", "2Fast", "Cool", "Spice"},
        {"Nation", "Crew", "Republic", "Kids"}}},
      {"2000s",
       {{"Flash", "Bling", "Tecktonik", "Sonnerie", "MSN", "Clubbing"},
        {"millénium", "en boucle", "2.0", "à fond", "polyphonique", "de ouf"},
        {"Dj Sam", "Lorie", "Les Pixels", "Shy", "Fly"},
        {"Kid", "Project", "Feat", "Xtreme"}}},
      {"2010s",
       {{"Selfie", "Hashtag", "Tropique", "Story", "Emoji", "Playlist"},
        {"d'été", "sans fin", "en mode avion", "viral", "du lac", "en or"},
        {"Kygo", "Les Tropicaux", "Maëlys", "Aloha", "Sunset"},
        {"Wave", "House", "Lagoon", "Palms"}}},
      {"2020s",
       {{"Streaming", "Algorithme", "Hologramme", "Métavers", "Story", "Nuage"},
        {"hyperpop", "lo-fi", "en boucle", "pixellisé", "sans réseau", "du futur"},
        {"Yuno", "Ciel", "Nyx", "Lou", "Kira"},
        {"Drip", "Ether", "Glitch", "Zero"}}},
  };
  return words;
}

// Equal-tempered pitch with MIDI note 69 at 440 Hz: note 81 gives 440·2^(12/12) = 880 Hz, note 57
// gives 220 Hz.
double MidiHz(double note) { return 440.0 * std::pow(2.0, (note - 69.0) / 12.0); }

// `phase` counts cycles; only its fractional part x in [0, 1) shapes the wave. `t` is seconds
// since the note began and only fades the second harmonic of kPiano and kPluck.
double Osc(Voice v, double phase, double t) {
  const double x = phase - std::floor(phase);
  switch (v) {
    case Voice::kSine:
      return std::sin(2 * kPi * x);
    case Voice::kSquare:
      // Held at ±0.6 rather than ±1, so the square wave is not much louder than the other voices.
      return x < 0.5 ? 0.6 : -0.6;
    case Voice::kSaw:
    case Voice::kBrass:
      return 2 * x - 1;
    case Voice::kDistorted:
      return std::tanh(4 * (2 * x - 1));
    case Voice::kOrgan:
      return 0.6 * std::sin(2 * kPi * x) + 0.3 * std::sin(4 * kPi * x) +
             0.2 * std::sin(6 * kPi * x);
    case Voice::kPiano:
    case Voice::kPluck:
      return std::sin(2 * kPi * x) + 0.3 * std::sin(4 * kPi * x) * std::exp(-6 * t);
    case Voice::kAccordion:
      // The second partial is slightly detuned against the saw.
      return 0.5 * (2 * x - 1) + 0.5 * std::sin(2 * kPi * x * 1.004);
  }
  // Unreachable for the listed voices; keeps every path returning a value.
  return 0;
}

// Product of three gains in [0, 1]: a linear attack (40 ms for brass and accordion, 8 ms for the
// others), a linear release over the note's last 50 ms, and an exponential decay body for pluck
// and piano, so e.g. a pluck is at exp(-7·0.1) ≈ 0.50 after 100 ms.
double Envelope(Voice v, double t, double length) {
  const double attack =
      std::min(1.0, t / (v == Voice::kBrass || v == Voice::kAccordion ? 0.04 : 0.008));
  const double release = std::clamp((length - t) / 0.05, 0.0, 1.0);
  double body = 1.0;
  if (v == Voice::kPluck) body = std::exp(-7 * t);
  if (v == Voice::kPiano) body = std::exp(-3 * t);
  return attack * release * body;
}

// Adds one note into the buffer.
void Note(std::vector<double>& out, Voice v, double midi, double start, double length,
          double gain) {
  const double hz = MidiHz(midi);
  // Start and length are truncated to whole samples; at 22050 Hz a note at 0.5 s starts at sample
  // 11025.
  const auto first = static_cast<std::size_t>(start * kExcerptSampleRate);
  const auto count = static_cast<std::size_t>(length * kExcerptSampleRate);
  // Notes running past the end of the buffer are cut at its last sample instead of writing out of
  // range.
  for (std::size_t i = 0; i < count && first + i < out.size(); ++i) {
    const double t = static_cast<double>(i) / kExcerptSampleRate;
    // Only the accordion gets a 5.5 Hz wobble of the phase multiplier.
    double vibrato = v == Voice::kAccordion ? 0.003 * std::sin(2 * kPi * 5.5 * t) : 0;
    out[first + i] += gain * Envelope(v, t, length) * Osc(v, hz * t * (1 + vibrato), t);
  }
}

enum class Hit { kKick, kSnare, kHat, kClap };

// Each hit is mixed additively into `out`. The noise generator is shared across all hits of a
// track, so the white noise is reproducible from the track's seed only if hits are drawn in the
// same order.
void Drum(std::vector<double>& out, Hit hit, double start, std::mt19937& noise) {
  std::uniform_real_distribution<double> white(-1, 1);
  // Kick 0.25 s, hat 0.05 s, snare and clap 0.18 s.
  const double length = hit == Hit::kKick ? 0.25 : hit == Hit::kHat ? 0.05 : 0.18;
  const auto first = static_cast<std::size_t>(start * kExcerptSampleRate);
  const auto count = static_cast<std::size_t>(length * kExcerptSampleRate);
  double phase = 0;
  for (std::size_t i = 0; i < count && first + i < out.size(); ++i) {
    const double t = static_cast<double>(i) / kExcerptSampleRate;
    double s = 0;
    if (hit == Hit::kKick) {
      // Phase is accumulated sample by sample because the kick's pitch sweeps from 160 Hz at t = 0
      // down towards 50 Hz; multiplying a fixed frequency by t would not give that sweep.
      phase += (50 + 110 * std::exp(-30 * t)) / kExcerptSampleRate;
      s = 0.9 * std::sin(2 * kPi * phase) * std::exp(-9 * t);
    } else if (hit == Hit::kHat) {
      s = 0.18 * white(noise) * std::exp(-60 * t);
    } else {
      // Snare and clap are both noise bursts; the clap decays faster (30 vs 18 per second).
      s = 0.45 * white(noise) * std::exp(-(hit == Hit::kClap ? 30 : 18) * t);
    }
    out[first + i] += s;
  }
}

// `pos` is the beat's place in its bar, so patterns repeat each `per_bar` beats; a hit at `at +
// beat_seconds / 2` is the off-beat eighth.
void Drums(std::vector<double>& out, Beat beat, double beat_seconds, int per_bar, int beats,
           std::mt19937& noise) {
  for (int b = 0; b < beats; ++b) {
    const double at = b * beat_seconds;
    const int pos = b % per_bar;
    switch (beat) {
      case Beat::kNone:
        break;
      case Beat::kBackbeat:
        Drum(out, pos % 2 == 0 ? Hit::kKick : Hit::kSnare, at, noise);
        Drum(out, Hit::kHat, at, noise);
        Drum(out, Hit::kHat, at + beat_seconds / 2, noise);
        break;
      case Beat::kFour:
        Drum(out, Hit::kKick, at, noise);
        Drum(out, Hit::kHat, at + beat_seconds / 2, noise);
        if (pos % 2 == 1) Drum(out, Hit::kClap, at, noise);
        break;
      case Beat::kBreak:
        if (pos == 0 || pos == 2) Drum(out, Hit::kKick, at, noise);
        if (pos == 2) Drum(out, Hit::kKick, at + beat_seconds * 0.75, noise);
        if (pos % 2 == 1) Drum(out, Hit::kSnare, at, noise);
        Drum(out, Hit::kHat, at + beat_seconds * 0.5, noise);
        break;
      case Beat::kTrap:
        if (pos == 0) Drum(out, Hit::kKick, at, noise);
        if (pos == 2) Drum(out, Hit::kClap, at, noise);
        for (int k = 0; k < 4; ++k) Drum(out, Hit::kHat, at + k * beat_seconds / 4, noise);
        break;
      case Beat::kWaltz:
        Drum(out, pos == 0 ? Hit::kKick : Hit::kHat, at, noise);
        break;
      case Beat::kFunk:
        Drum(out, Hit::kKick, at, noise);
        if (pos % 2 == 1) Drum(out, Hit::kSnare, at, noise);
        for (int k = 0; k < 4; ++k) Drum(out, Hit::kHat, at + k * beat_seconds / 4, noise);
        break;
    }
  }
}

// Appends `v` in little-endian order as WAV requires: v = 0x1234 with bytes = 2 appends 0x34 then
// 0x12.
void PutLe(std::string& s, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

}  // namespace

const std::vector<TrackPlan>& TrackPlans() {
  // Built once on first call; the theme order is the map's sorted key order and titles come from a
  // generator seeded by the theme, so the list, and each index in it, is the same on every run.
  static const std::vector<TrackPlan> plans = [] {
    std::vector<TrackPlan> out;
    for (const auto& [theme, style] : Styles()) {
      const Words& w = NameWords().at(theme);
      std::mt19937 random(static_cast<uint32_t>(SeedOf("titles-" + theme)));
      std::set<std::string> titles;
      for (int n = 1; n <= kTracksPerTheme; ++n) {
        std::string title;
        // Redraws until the title is new for this theme, which guarantees unique titles within it;
        // artists may repeat. With 36 possible titles and 20 wanted the loop always finishes.
        do {
          title = std::string(w.first[random() % w.first.size()]) + " " +
                  w.second[random() % w.second.size()];
        } while (!titles.insert(title).second);
        const std::string artist = std::string(w.artists_a[random() % w.artists_a.size()]) + " " +
                                   w.artists_b[random() % w.artists_b.size()];
        // Each track's audio and cover seed depends only on its theme and number, not on its
        // title.
        out.push_back({theme, n, title, artist, SeedOf(theme + "/" + std::to_string(n))});
      }
    }
    return out;
  }();
  return plans;
}

std::string RenderWav(const TrackPlan& track) {
  const Style& style = Styles().at(track.theme);
  // Every random choice below is drawn from this one generator in a fixed order, so adding or
  // reordering a draw changes every later track detail.
  std::mt19937 random(static_cast<uint32_t>(track.seed));
  std::vector<double> mix(static_cast<std::size_t>(kExcerptSeconds * kExcerptSampleRate), 0.0);
  // A little tempo and key variety inside a theme.
  const double bpm = style.bpm + static_cast<int>(random() % 9) - 4;
  const int root = style.root + static_cast<int>(random() % 5) - 2;
  const double beat = 60.0 / bpm;
  // One extra beat covers the partial beat at the end: at 120 bpm a beat lasts 0.5 s, 10 / 0.5 =
  // 20, so 21 beats are scheduled.
  const int beats = static_cast<int>(kExcerptSeconds / beat) + 1;
  const auto& progression = style.progressions[random() % style.progressions.size()];
  // Maps a possibly negative scale degree to a MIDI note, carrying whole octaves. With a 7-note
  // scale and degree -2: wrapped = ((-2 % 7) + 7) % 7 = 5, shift = (-2 - 5) / 7 = -1, so the note
  // is root + 12·(octave - 1) + scale[5].
  const auto degree_note = [&](int degree, int octave) {
    const int size = static_cast<int>(style.scale.size());
    const int wrapped = ((degree % size) + size) % size;
    const int shift = (degree - wrapped) / size;
    return root + 12 * (octave + shift) + style.scale[static_cast<std::size_t>(wrapped)];
  };
  // Rhythm of the melody: a pattern of note lengths in beats, repeated each bar.
  const std::vector<std::vector<double>> rhythms =
      style.beats_per_bar == 3 ? std::vector<std::vector<double>>{{1, 1, 1}, {1.5, 0.5, 1}, {2, 1}}
                               : std::vector<std::vector<double>>{{1, 0.5, 0.5, 1, 1},
                                                                  {0.5, 0.5, 1, 0.5, 0.5, 1},
                                                                  {1.5, 0.5, 1.5, 0.5},
                                                                  {0.75, 0.75, 0.5, 1, 1}};
  // One rhythm per track, reused every bar; each pattern sums to the bar's length in beats (4, or
  // 3 for the waltz style).
  const auto& rhythm = rhythms[random() % rhythms.size()];
  // Melody position as a scale degree, starting somewhere from 0 to 4.
  int melody = static_cast<int>(random() % 5);
  // Bars are laid until they cover all scheduled beats; the last bar may run past the buffer,
  // where Note drops the excess samples.
  for (int bar = 0; bar * style.beats_per_bar < beats; ++bar) {
    const int chord = progression[static_cast<std::size_t>(bar) % progression.size()];
    const double bar_start = bar * style.beats_per_bar * beat;
    // Bass on every beat, the chord's root; a pad of the triad underneath.
    for (int b = 0; b < style.beats_per_bar; ++b) {
      // Bass notes last 90 % of a beat, two octaves below the melody's register, leaving a short
      // gap between beats.
      Note(mix, style.bass, degree_note(chord, -2), bar_start + b * beat, beat * 0.9, 0.32);
    }
    // Degrees 0, 2 and 4 above the chord form its triad; quiet (gain 0.05) and held almost the
    // whole bar.
    for (int third : {0, 2, 4}) {
      Note(mix, Voice::kSine, degree_note(chord + third, 0), bar_start,
           style.beats_per_bar * beat * 0.98, 0.05);
    }
    double at = bar_start;
    for (double len : rhythm) {
      // Walk the scale, pulled towards the chord's tones on strong beats.
      melody += static_cast<int>(random() % 5) - 2;
      melody = std::clamp(melody, -2, 9);
      // A note is strong when it starts exactly on a beat within the bar; the tolerance absorbs
      // floating-point error in `at`.
      const bool strong = std::fmod(at - bar_start, beat) < 1e-6;
      // On strong beats the degree is snapped towards the chord by even steps, with integer
      // division truncating towards zero: chord 4, melody 7 gives 4 + 2·(3 / 2) = 6; chord 0,
      // melody -1 gives 0.
      const int note = strong ? chord + 2 * ((melody - chord) / 2) : melody;
      Note(mix, style.lead, degree_note(note, 1), at, len * beat * 0.92, 0.28);
      at += len * beat;
    }
  }
  // Drum noise uses its own generator seeded from the track's seed, so it does not consume draws
  // from the melody's generator.
  std::mt19937 noise(static_cast<uint32_t>(track.seed >> 7));
  Drums(mix, style.beat, beat, style.beats_per_bar, beats, noise);
  // Fade in and out, then normalise.
  double peak = 1e-9;
  for (std::size_t i = 0; i < mix.size(); ++i) {
    const double t = static_cast<double>(i) / kExcerptSampleRate;
    // 50 ms fade-in, 0.6 s fade-out before the 10 s end; elsewhere the gain is 1.
    mix[i] *= std::min({1.0, t / 0.05, (kExcerptSeconds - t) / 0.6});
    peak = std::max(peak, std::abs(mix[i]));
  }
  // Canonical 44-byte header: RIFF size is 36 + data bytes, then a 16-byte fmt chunk (PCM, one
  // channel, sample rate, byte rate = rate·2, block align 2, 16 bits), then the data chunk. 10 s
  // at 22050 Hz gives 220500 samples, 441000 data bytes.
  std::string wav = "RIFF";
  const auto data_bytes = static_cast<uint32_t>(mix.size() * 2);
  PutLe(wav, 36 + data_bytes, 4);
  wav += "WAVEfmt ";
  PutLe(wav, 16, 4);
  PutLe(wav, 1, 2);  // PCM
  PutLe(wav, 1, 2);  // mono
  PutLe(wav, kExcerptSampleRate, 4);
  PutLe(wav, kExcerptSampleRate * 2, 4);
  PutLe(wav, 2, 2);
  PutLe(wav, 16, 2);
  wav += "data";
  PutLe(wav, data_bytes, 4);
  for (double s : mix) {
    // Peak-normalised to 85 % of full scale, so the loudest sample becomes about ±27852.
    const auto v = static_cast<int16_t>(std::lround(s / peak * 0.85 * 32767));
    PutLe(wav, static_cast<uint16_t>(v), 2);
  }
  return wav;
}

std::string ArtworkSvg(const TrackPlan& track) {
  const Style& style = Styles().at(track.theme);
  // The cover uses a generator derived from the seed but distinct from RenderWav's, so its shapes
  // do not mirror the audio's draws.
  std::mt19937 random(static_cast<uint32_t>(track.seed ^ 0x5eed));
  std::ostringstream svg;
  svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 300 300\" width=\"300\" "
         "height=\"300\"><defs><linearGradient id=\"g\" x1=\"0\" y1=\"0\" x2=\"1\" y2=\"1\">"
      << "<stop offset=\"0\" stop-color=\"" << style.colour_a << "\"/><stop offset=\"1\" "
      << "stop-color=\"" << style.colour_b << "\"/></linearGradient></defs>"
      << "<rect width=\"300\" height=\"300\" fill=\"url(#g)\"/>";
  // Seven shapes alternating between translucent white circles (even i) and rotated translucent
  // black rounded bars (odd i), over the theme's two-colour diagonal gradient.
  for (int i = 0; i < 7; ++i) {
    const int x = static_cast<int>(random() % 300), y = static_cast<int>(random() % 300);
    const int r = 15 + static_cast<int>(random() % 90);
    const double opacity = 0.08 + static_cast<double>(random() % 25) / 100.0;
    if (i % 2 == 0) {
      svg << "<circle cx=\"" << x << "\" cy=\"" << y << "\" r=\"" << r
          << "\" fill=\"#ffffff\" fill-opacity=\"" << opacity << "\"/>";
    } else {
      svg << "<rect x=\"" << x - r << "\" y=\"" << y - r / 3 << "\" width=\"" << 2 * r
          << "\" height=\"" << r / 2 << "\" rx=\"" << r / 5 << "\" fill=\"#000000\" "
          << "fill-opacity=\"" << opacity << "\" transform=\"rotate(" << random() % 90 << ' ' << x
          << ' ' << y << ")\"/>";
    }
  }
  // A dark disc with a small centre in the theme's first colour is drawn last, over every shape.
  svg << "<circle cx=\"150\" cy=\"150\" r=\"46\" fill=\"#111827\" fill-opacity=\"0.85\"/>"
      << "<circle cx=\"150\" cy=\"150\" r=\"16\" fill=\"" << style.colour_a << "\"/></svg>";
  return svg.str();
}

bool EncodeOgg(const std::string& wav, std::string* ogg, std::string* error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // One working folder per process id, holding a single input and output at a time; it is removed
  // after the sox run whether it succeeds or fails.
  const fs::path dir =
      fs::temp_directory_path(ec) / ("tessiv-excerpt-" + std::to_string(::getpid()));
  fs::create_directories(dir, ec);
  const fs::path in = dir / "in.wav", out = dir / "out.ogg";
  {
    std::ofstream f(in, std::ios::binary);
    f.write(wav.data(), static_cast<std::streamsize>(wav.size()));
    if (!f) {
      *error = "cannot write " + in.string();
      return false;
    }
  }
  const std::string in_s = in.string(), out_s = out.string();
  // Arguments go straight to sox as argv entries, so paths with spaces or shell characters are not
  // interpreted.
  std::vector<std::string> args = {"sox", "-q", in_s, "-C", "1", out_s};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's stdout and stderr go to /dev/null; only the exit status reports failure.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  // posix_spawnp searches PATH for sox; a non-zero return means it could not be started at all,
  // which the message below reports as a missing install.
  const int spawned = posix_spawnp(&pid, "sox", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  // Success requires a normal exit with status 0.
  if (spawned != 0 || ::waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    *error = spawned != 0 ? "sox is not installed (Debian package sox, libsox-fmt-all)"
                          : "sox could not encode the excerpt";
    fs::remove_all(dir, ec);
    return false;
  }
  std::ifstream f(out, std::ios::binary);
  ogg->assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  fs::remove_all(dir, ec);
  // A zero-exit run that left no output file, or an empty one, is still a failure.
  if (ogg->empty()) {
    *error = "sox produced no output";
    return false;
  }
  return true;
}

bool ExcerptLibrary::Encoded(const TrackPlan& plan, std::string* ogg, std::string* error) {
  // With no cache folder, every call synthesises and encodes afresh.
  if (cache_.empty()) return EncodeOgg(RenderWav(plan), ogg, error);
  namespace fs = std::filesystem;
  // Cache layout: <cache>/v1/<theme>/<number>.ogg.
  const fs::path file =
      fs::path(cache_) / "v1" / plan.theme / (std::to_string(plan.number) + ".ogg");
  if (std::ifstream in{file, std::ios::binary}) {
    std::ostringstream bytes;
    bytes << in.rdbuf();
    *ogg = bytes.str();
    // An empty cached file counts as a miss and the track is encoded again.
    if (!ogg->empty()) return true;
  }
  if (!EncodeOgg(RenderWav(plan), ogg, error)) return false;
  // Written aside then renamed: a server reading the cache never sees half a track.
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  // The process id keeps servers sharing the cache from writing the same part file.
  const fs::path part = file.string() + "." + std::to_string(::getpid()) + ".part";
  {
    std::ofstream out{part, std::ios::binary};
    out << *ogg;
  }
  fs::rename(part, file, ec);
  // A failed rename discards the part file but still returns true, since the freshly encoded bytes
  // are already in `ogg`.
  if (ec) fs::remove(part, ec);
  return true;
}

// Walks every plan in order, reusing any audio or cover already in the file store and uploading
// the rest. The finished list replaces stored_ only once every track is stored; any failure or a
// cancellation returns false and leaves stored_ and ready_ as they were.
bool ExcerptLibrary::Prepare(std::string* error) {
  std::vector<Stored> stored;
  for (const TrackPlan& plan : TrackPlans()) {
    // Checked before each track, so Cancel takes effect between tracks, never mid-encode.
    if (cancelled_) {
      *error = "cancelled";
      return false;
    }
    const std::string base = "games/excerpts/v1/" + plan.theme + "/" + std::to_string(plan.number);
    auto audio = files_.Find(base + ".ogg");
    if (!audio) {
      std::string ogg;
      if (!Encoded(plan, &ogg, error)) return false;
      files::FileMeta meta;
      // Stored files are public with a one-year cache lifetime.
      if (!files_.Put(base + ".ogg", "audio/ogg", "public, max-age=31536000", ogg, "", 0, &meta,
                      error)) {
        return false;
      }
      audio = meta;
    }
    auto art = files_.Find(base + ".svg");
    if (!art) {
      files::FileMeta meta;
      if (!files_.Put(base + ".svg", "image/svg+xml", "public, max-age=31536000", ArtworkSvg(plan),
                      "", 0, &meta, error)) {
        return false;
      }
      art = meta;
    }
    // URLs are kept relative; Draw prefixes the public address at draw time, so a changed address
    // needs no new Prepare.
    stored.push_back({&plan, "/v1/files/" + audio->path + "?token=" + audio->token,
                      "/v1/files/" + art->path + "?token=" + art->token});
  }
  std::lock_guard lock(mutex_);
  stored_ = std::move(stored);
  ready_ = true;
  return true;
}

// The first argument is ignored. Fails with TRACKS_NOT_READY before Prepare has finished,
// UNKNOWN_THEME when no stored track matches, NOT_ENOUGH_TRACKS when fewer than `count` match. For
// a given seed and stored list the selection and option order are reproducible with the same
// standard library.
bool ExcerptLibrary::Draw(bool, const std::string& theme, int count, uint64_t seed,
                          std::vector<QuestionMaterial>* out, DrawError* error) {
  std::lock_guard lock(mutex_);
  if (!ready_) {
    *error = {"TRACKS_NOT_READY", "Les extraits musicaux sont en cours de préparation."};
    return false;
  }
  std::vector<const Stored*> pool;
  for (const auto& s : stored_) {
    // "mixed" pools every theme.
    if (theme == "mixed" || s.plan->theme == theme) pool.push_back(&s);
  }
  if (static_cast<int>(pool.size()) < count) {
    *error = {pool.empty() ? "UNKNOWN_THEME" : "NOT_ENOUGH_TRACKS",
              "Le thème '" + theme + "' compte " + std::to_string(pool.size()) + " extraits."};
    return false;
  }
  std::mt19937_64 random(seed);
  std::shuffle(pool.begin(), pool.end(), random);
  const std::string base = public_url_();
  out->clear();
  for (int i = 0; i < count; ++i) {
    const Stored& s = *pool[static_cast<std::size_t>(i)];
    QuestionMaterial q;
    q.audio_url = base + s.audio_url;
    q.artwork_url = base + s.artwork_url;
    q.track_name = s.plan->title;
    q.artist_name = s.plan->artist;
    // Decoys: other titles of the same theme, never the answer's.
    std::vector<std::string> decoys;
    for (const auto& other : TrackPlans()) {
      if (other.theme == s.plan->theme && other.title != s.plan->title)
        decoys.push_back(other.title);
    }
    std::shuffle(decoys.begin(), decoys.end(), random);
    q.options = {s.plan->title, decoys[0], decoys[1], decoys[2]};
    std::shuffle(q.options.begin(), q.options.end(), random);
    // Index of the right title after the options are shuffled, from 0 to 3.
    q.correct = std::find(q.options.begin(), q.options.end(), s.plan->title) - q.options.begin();
    out->push_back(std::move(q));
  }
  return true;
}

}  // namespace tessiv::games
