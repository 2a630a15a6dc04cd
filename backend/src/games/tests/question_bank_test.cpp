/*
 * Checks that the built-in bank loads cleanly, fills each theme and draws repeatable, well-formed
 * games. It also checks that Load refuses malformed text with a message naming the fault, and that
 * Draw fails when a theme holds too few questions.
 */
#include "games/question_bank.h"

#include <gtest/gtest.h>

#include <set>

namespace tessiv::games {
namespace {

// Each theme except "mixed" needs at least 30 questions. Two draws with identical arguments must
// match prompt by prompt, with no prompt repeated, four options each and an explanation.
TEST(QuestionBankTest, TheBuiltInBankCoversEveryThemeWithSparesForSuddenDeath) {
  const QuestionBank& bank = QuestionBank::BuiltIn();
  ASSERT_EQ(bank.error(), "");
  for (const auto& [id, label] : QuizThemes()) {
    if (id == "mixed") continue;
    EXPECT_GE(bank.Theme(id).size(), 30u) << id;
  }
  std::vector<QuestionMaterial> drawn, again;
  DrawError error;
  ASSERT_TRUE(bank.Draw("mixed", 23, 7, &drawn, &error)) << error.details;
  ASSERT_TRUE(bank.Draw("mixed", 23, 7, &again, &error));
  std::set<std::string> prompts;
  for (std::size_t i = 0; i < drawn.size(); ++i) {
    EXPECT_EQ(drawn[i].prompt, again[i].prompt) << "the same seed draws the same game";
    EXPECT_TRUE(prompts.insert(drawn[i].prompt).second);
    ASSERT_EQ(drawn[i].options.size(), 4u);
    EXPECT_FALSE(drawn[i].explanation.empty());
  }
  // A label QuizThemeId does not know maps to an empty id.
  EXPECT_EQ(QuizThemeId("Culture générale"), "mixed");
  EXPECT_EQ(QuizThemeId("Jeux vidéo"), "videogames");
  EXPECT_EQ(QuizThemeId("Astrologie"), "");
}

TEST(QuestionBankTest, RefusesMalformedLinesRepeatedChoicesAndRepeatedQuestions) {
  struct Case {
    std::string text, fault;
  };
  const std::string ok =
      "Capitale de la France ? | Paris | Lyon | Lille | Nice | Depuis longtemps.\n";
  // Each case pairs bad text with a fragment its error must contain: five fields, a choice
  // repeated up to case, an empty choice, and a question repeated up to case and spacing, reported
  // at its line.
  for (const Case& c : {Case{"Question ? | a | b | c | d\n", "six fields"},
                        Case{"Question ? | a | b | c | A | Parce que.\n", "same"},
                        Case{"Question ? | a | b |  | d | Parce que.\n", "empty"},
                        Case{ok + "capitale de la  France ? | Paris | Lyon | Lille | Nice | X.\n",
                             "line 2: this question is already"}}) {
    QuestionBank bank;
    const auto s = QuestionBank::Load({{"geography", c.text}}, &bank);
    EXPECT_FALSE(s.ok()) << c.text;
    EXPECT_NE(s.message().find(c.fault), std::string::npos) << s.message();
  }
  QuestionBank bank;
  EXPECT_FALSE(QuestionBank::Load({{"astrologie", ok}}, &bank).ok());
  // Comment and blank lines are skipped, leaving one question, so drawing two fails while drawing
  // one succeeds.
  ASSERT_TRUE(QuestionBank::Load({{"geography", "# commentaire\n\n" + ok}}, &bank).ok());
  std::vector<QuestionMaterial> drawn;
  DrawError error;
  EXPECT_FALSE(bank.Draw("geography", 2, 1, &drawn, &error));
  EXPECT_EQ(error.code, "NOT_ENOUGH_QUESTIONS");
  ASSERT_TRUE(bank.Draw("geography", 1, 1, &drawn, &error));
  EXPECT_EQ(drawn[0].options[static_cast<std::size_t>(drawn[0].correct)], "Paris");
}

}  // namespace
}  // namespace tessiv::games
