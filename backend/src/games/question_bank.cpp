/*
 * Parses the per-theme quiz text files into an in-memory bank keyed by theme id, and draws
 * shuffled question sets from it. Load checks every line (six bar-separated fields, four choices
 * that differ once case and spaces are folded, no prompt repeated in any file) and stops at the
 * first fault. BuiltIn loads the embedded files once and, if that fails, keeps an empty bank that
 * carries the error message. Draw pools pointers into the theme lists, shuffles them with one
 * seeded generator, then shuffles each picked question's four options and records where the right
 * answer landed.
 */
#include "games/question_bank.h"

#include <algorithm>
#include <random>
#include <set>
#include <sstream>

namespace tessiv::games {

using store::Status;

namespace {

std::string Trim(const std::string& s) {
  // Only spaces, tabs and carriage returns are stripped, so a line ending in "\r\n" loses its "\r"
  // here; a string made only of these becomes empty.
  const auto first = s.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

// Case and spacing do not make two choices or two questions different.
std::string Folded(const std::string& s) {
  std::string out;
  for (char c : Trim(s)) {
    // Every space is dropped, inner ones too: "New York" and "newyork" fold alike, while inner
    // tabs stay.
    if (c == ' ') continue;
    // Only ASCII capitals are lowered; the bytes of accented letters pass unchanged, so "École"
    // and "école" still count as different.
    out.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
  }
  return out;
}

}  // namespace

const std::vector<std::pair<std::string, std::string>>& QuizThemes() {
  // Built once on first call; its order is the order the form offers, and "mixed" has no file of
  // its own.
  static const std::vector<std::pair<std::string, std::string>> themes = {
      {"mixed", "Culture générale"},
      {"sciences", "Sciences"},
      {"geography", "Géographie"},
      {"economy", "Économie"},
      {"sport", "Sport"},
      {"cinema", "Cinéma"},
      {"history", "Histoire"},
      {"music", "Musique"},
      {"nature", "Nature"},
      {"literature", "Littérature"},
      {"art", "Art"},
      {"food", "Gastronomie"},
      {"tech", "Tech"},
      {"videogames", "Jeux vidéo"},
      {"animals", "Animaux"}};
  return themes;
}

std::string QuizThemeId(const std::string& id_or_label) {
  // The trimmed text must match an id or a label exactly, case included: " sport " gives "sport",
  // but "SPORT" gives "".
  const std::string wanted = Trim(id_or_label);
  for (const auto& [id, label] : QuizThemes()) {
    if (wanted == id || wanted == label) return id;
  }
  return "";
}

Status QuestionBank::Load(const std::map<std::string, std::string>& files, QuestionBank* out) {
  // Only the themes are cleared, and on a faulty line the themes read before it stay in `out`.
  out->themes_.clear();
  // One set for all files, so a prompt that appears under two themes is refused as well.
  std::set<std::string> prompts;
  for (const auto& [theme, text] : files) {
    // A file key must be an exact theme id: a label maps to a different id and fails the equality,
    // and "mixed" is refused because it only draws from the others.
    if (QuizThemeId(theme) != theme || theme == "mixed") {
      return Status::InvalidArgument("quiz bank: unknown theme file '" + theme + "'");
    }
    std::istringstream in(text);
    std::string line;
    // Blank and comment lines are counted too, so the number in a message is the line in the file.
    int number = 0;
    while (std::getline(in, line)) {
      ++number;
      const std::string where = "quiz bank " + theme + ".txt line " + std::to_string(number) + ": ";
      line = Trim(line);
      if (line.empty() || line[0] == '#') continue;
      std::vector<std::string> parts;
      std::size_t from = 0;
      // Splits on every bar, so a bar inside a prompt or an explanation yields extra fields and
      // the line is refused by the size check.
      for (std::size_t bar; (bar = line.find('|', from)) != std::string::npos; from = bar + 1) {
        parts.push_back(Trim(line.substr(from, bar - from)));
      }
      parts.push_back(Trim(line.substr(from)));
      if (parts.size() != 6) return Status::InvalidArgument(where + "six fields are needed");
      for (const auto& p : parts) {
        if (p.empty()) return Status::InvalidArgument(where + "an empty field");
      }
      std::set<std::string> choices;
      // Fields 1 to 4 are the right answer and the three wrong ones; comparing their folded forms
      // catches "Paris" against " paris".
      for (int i = 1; i <= 4; ++i) choices.insert(Folded(parts[static_cast<std::size_t>(i)]));
      if (choices.size() != 4) return Status::InvalidArgument(where + "two choices are the same");
      if (!prompts.insert(Folded(parts[0])).second) {
        return Status::InvalidArgument(where + "this question is already in the bank");
      }
      // Field order follows BankQuestion: theme, prompt, right, the three wrong answers,
      // explanation.
      out->themes_[theme].push_back(
          {theme, parts[0], parts[1], {parts[2], parts[3], parts[4]}, parts[5]});
    }
  }
  return Status::Ok();
}

const QuestionBank& QuestionBank::BuiltIn() {
  // A function-local static, so the embedded files are parsed only on the first call, even with
  // several threads.
  static const QuestionBank bank = [] {
    QuestionBank b;
    if (Status s = Load(BuiltInQuizFiles(), &b); !s.ok()) {
      // Replaces the partly filled bank so that a faulty build serves no questions at all, only
      // the message.
      b = QuestionBank();
      b.error_ = s.message();
    }
    return b;
  }();
  return bank;
}

const std::vector<BankQuestion>& QuestionBank::Theme(const std::string& id) const {
  // An unknown id gets a reference to this static empty list, which stays valid for any caller
  // that keeps it.
  static const std::vector<BankQuestion> none;
  auto it = themes_.find(id);
  return it == themes_.end() ? none : it->second;
}

std::size_t QuestionBank::size() const {
  std::size_t n = 0;
  for (const auto& [theme, list] : themes_) n += list.size();
  return n;
}

bool QuestionBank::Draw(const std::string& theme_id, int count, uint64_t seed,
                        std::vector<QuestionMaterial>* out, DrawError* error) const {
  std::vector<const BankQuestion*> pool;
  for (const auto& [theme, list] : themes_) {
    // "mixed" takes every theme's list; any other id takes only its own.
    if (theme_id != "mixed" && theme != theme_id) continue;
    for (const auto& q : list) pool.push_back(&q);
  }
  // An empty pool (unknown theme, or a bank that failed to load) gives UNKNOWN_THEME, otherwise
  // NOT_ENOUGH_QUESTIONS: for example 12 questions for 15 asked. The bank's load error, if any, is
  // added to the message.
  if (static_cast<int>(pool.size()) < count) {
    *error = {pool.empty() ? "UNKNOWN_THEME" : "NOT_ENOUGH_QUESTIONS",
              "Le thème '" + theme_id + "' compte " + std::to_string(pool.size()) +
                  " questions pour " + std::to_string(count) + " demandées." +
                  (error_.empty() ? "" : " " + error_)};
    return false;
  }
  // One generator drives both the pool shuffle and each option shuffle, so the same seed and bank
  // give the same draw on the same standard library.
  std::mt19937_64 random(seed);
  std::shuffle(pool.begin(), pool.end(), random);
  out->clear();
  // The first `count` pointers of the shuffled pool are distinct, so no question comes twice.
  for (int i = 0; i < count; ++i) {
    const BankQuestion& q = *pool[static_cast<std::size_t>(i)];
    QuestionMaterial m;
    m.prompt = q.prompt;
    m.explanation = q.explanation;
    m.options = {q.right, q.wrong[0], q.wrong[1], q.wrong[2]};
    std::shuffle(m.options.begin(), m.options.end(), random);
    // Load made the four choices distinct, so the right answer's text is found at exactly one
    // index.
    m.correct = std::find(m.options.begin(), m.options.end(), q.right) - m.options.begin();
    out->push_back(std::move(m));
  }
  return true;
}

}  // namespace tessiv::games
