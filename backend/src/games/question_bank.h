// The live quiz's question bank: original French questions, one data file per theme
// (data/quiz/{theme}.txt), compiled into the server. Each line reads
//   question | right answer | wrong | wrong | wrong | explanation
// and the loader refuses a bank with a malformed line, repeated choices or a question
// asked twice, naming the file and line.
#ifndef TESSIV_GAMES_QUESTION_BANK_H_
#define TESSIV_GAMES_QUESTION_BANK_H_

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "games/content.h"
#include "store/status.h"

namespace tessiv::games {

struct BankQuestion {
  std::string theme, prompt, right;
  std::array<std::string, 3> wrong;
  std::string explanation;
};

// The quiz themes as the scheduling form offers them: id and label. "mixed" draws from
// all the others.
const std::vector<std::pair<std::string, std::string>>& QuizThemes();
// A theme's id from its id or its label ("Culture générale" → "mixed"); empty if unknown.
std::string QuizThemeId(const std::string& id_or_label);

class QuestionBank {
 public:
  // `files`: theme id → file text.
  static store::Status Load(const std::map<std::string, std::string>& files, QuestionBank* out);
  // The bank compiled into the server (loaded once; a faulty bank is a build fault, so
  // its error is in `error()` and the bank is empty).
  static const QuestionBank& BuiltIn();

  const std::vector<BankQuestion>& Theme(const std::string& id) const;
  std::size_t size() const;
  const std::string& error() const { return error_; }

  // `count` different questions of the theme ("mixed": of every theme), choices shuffled.
  bool Draw(const std::string& theme_id, int count, uint64_t seed,
            std::vector<QuestionMaterial>* out, DrawError* error) const;

 private:
  std::map<std::string, std::vector<BankQuestion>> themes_;
  std::string error_;
};

// The embedded data files (generated at build time from data/quiz).
const std::map<std::string, std::string>& BuiltInQuizFiles();

}  // namespace tessiv::games

#endif  // TESSIV_GAMES_QUESTION_BANK_H_
