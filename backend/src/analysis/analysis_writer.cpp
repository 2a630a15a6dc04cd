/*
 * Builds the manager's written analysis of one scope's week from its aggregated figures, using
 * fixed French rules, and formats numbers the French way for those texts. RuleBasedWriter::Write
 * stamps the week, model and payload version on every payload. If the scope has no data, it writes
 * a figure-free answer; otherwise it calls one static builder per output field, each reading only
 * the ScopeFigures it is given. KeySignals and Recommendations rank signals by severity, and
 * EvidenceFor supplies the figures each of them cites.
 */
#include "analysis/analysis_writer.h"

#include <algorithm>
#include <boost/json/array.hpp>
#include <cmath>
#include <cstdio>
#include <set>

namespace tessiv::analysis {

namespace json = boost::json;

// Rounds half away from zero with std::round before printing, then swaps the point for a comma:
// 3.46 becomes 34.6, rounds to 35 and returns "3,5".
std::string FrenchDecimal(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", std::round(value * 10) / 10);
  std::string out = text;
  // A small negative such as -0.04 rounds to negative zero and would print "-0.0"; showing it as
  // "0,0" also lets SignedFrenchDecimal give it a plus sign.
  if (out == "-0.0") out = "0.0";
  std::replace(out.begin(), out.end(), '.', ',');
  return out;
}

std::string SignedFrenchDecimal(double value) {
  const std::string text = FrenchDecimal(value);
  // Zero and positive values get a leading "+", so 0 gives "+0,0"; negative values already carry
  // their minus.
  return text[0] == '-' ? text : "+" + text;
}

namespace {

// lround sends halves away from zero, so 72.5 gives "73" and -2.5 gives "-3".
std::string Whole(double value) {
  return std::to_string(static_cast<long long>(std::lround(value)));
}

// Only counts above 1 take the plural, so 0 and 1 both use `one`: Plural(0, ...) gives "0 absence
// déclarée".
std::string Plural(int n, const std::string& one, const std::string& many) {
  return std::to_string(n) + " " + (n > 1 ? many : one);
}

json::array Strings(const std::vector<std::string>& items) {
  json::array out;
  for (const auto& s : items) out.emplace_back(s);
  return out;
}

bool Actionable(const SignalFigure& s) {
  return s.severity == "critical" || s.severity == "warning";
}

// High when the signal has lasted at least two weeks or is critical; a one-week signal of any
// other severity is medium.
std::string SignalConfidence(const SignalFigure& s) {
  return s.weeks_affected >= 2 || s.severity == "critical" ? "high" : "medium";
}

class RuleBasedWriter final : public AnalysisWriter {
 public:
  store::Status Write(const ScopeFigures& f, json::object* out) override {
    json::object a;
    a["weekId"] = f.week_id;
    a["model"] = kRulesModel;
    a["payloadVersion"] = kPayloadVersion;
    if (!f.has_data) {
      WithoutFigures(f, &a);
    } else {
      a["summary"] = Summary(f);
      a["overallConfidence"] = Confidence(f);
      a["keySignals"] = KeySignals(f);
      a["dimensionAnalysis"] = Dimensions(f);
      a["recommendations"] = Recommendations(f);
      a["watchouts"] = Strings(Watchouts(f));
      a["limitations"] = Strings(Limitations(f));
    }
    *out = std::move(a);
    return store::Status::Ok();
  }

 private:
  // Nothing that the group's answers produced may appear: only the threshold, which is
  // the organisation's setting.
  static void WithoutFigures(const ScopeFigures& f, json::object* a) {
    const std::string n = std::to_string(f.threshold);
    // Anonymised means too few respondents to show figures; otherwise no check-in arrived at all,
    // and the texts say which.
    if (f.anonymized) {
      (*a)["summary"] = "Les statistiques de « " + f.scope_name + " » pour la semaine " +
                        f.week_id + " sont anonymisées : le groupe compte moins de " + n +
                        " répondants. Aucun chiffre n'est présenté, pour protéger l'anonymat "
                        "de chacun.";
    } else {
      (*a)["summary"] = "Aucune réponse n'a été reçue pour « " + f.scope_name + " » la semaine " +
                        f.week_id + " : il n'y a pas encore de quoi analyser.";
    }
    (*a)["overallConfidence"] = "low";
    json::array signals;
    signals.push_back(json::object{
        {"type", "neutral"},
        {"title", f.anonymized ? "Données anonymisées" : "Pas encore de données"},
        {"description", f.anonymized ? "Le seuil d'anonymat de " + n +
                                           " répondants n'est pas atteint cette semaine."
                                     : "Aucun check-in n'a été enregistré sur la semaine."},
        {"confidence", "high"},
        {"evidence", json::array{"Seuil : " + n + " répondants"}}});
    (*a)["keySignals"] = std::move(signals);
    (*a)["dimensionAnalysis"] = json::array{};
    json::array recs;
    recs.push_back(json::object{
        {"priority", 2},
        {"title", "Encourager la participation au check-in"},
        {"horizon", "7d"},
        {"confidence", "medium"},
        {"why", "Sans assez de réponses, aucune tendance ne peut être montrée pour ce périmètre."},
        {"how", json::array{"Rappeler en réunion d'équipe que le check-in est anonyme et ne prend "
                            "qu'une minute.",
                            "Partager ce que l'équipe a déjà fait des retours précédents."}}});
    (*a)["recommendations"] = std::move(recs);
    (*a)["watchouts"] = json::array{};
    (*a)["limitations"] =
        json::array{"Les chiffres d'un groupe de moins de " + n +
                        " répondants ne sont jamais affichés, ni déductibles d'autres périmètres.",
                    "Texte produit par des règles fixes à partir des indicateurs publiés."};
  }

  // Parts are added in the order Pulse, mood, participation; each is skipped when its figure is
  // absent, and its trend is appended only when known.
  static std::string Summary(const ScopeFigures& f) {
    std::string s = "Semaine " + f.week_id + ", « " + f.scope_name + " » : ";
    std::vector<std::string> parts;
    if (f.pulse) {
      std::string p = "score Pulse de " + Whole(*f.pulse) + "/100";
      if (f.pulse_delta) p += " (" + SignedFrenchDecimal(*f.pulse_delta) + " pts)";
      parts.push_back(p);
    }
    if (f.mood) {
      std::string m = "humeur moyenne de " + FrenchDecimal(*f.mood) + "/5";
      if (f.mood_trend) m += " (" + SignedFrenchDecimal(*f.mood_trend) + ")";
      parts.push_back(m);
    }
    if (f.rate) {
      parts.push_back("participation de " + Whole(*f.rate) + " % (" +
                      std::to_string(f.respondents) + " répondants sur " +
                      std::to_string(f.members) + ")");
    }
    // Joins as "A", "A et B" or "A, B et C": no separator before the first, " et " before the
    // last, ", " otherwise.
    for (std::size_t i = 0; i < parts.size(); ++i) {
      s += (i == 0 ? "" : i + 1 == parts.size() ? " et " : ", ") + parts[i];
    }
    s += ". ";
    // The tone rests on Pulse when present, else on mood rescaled from 1–5 to 0–100 by (mood - 1)
    // * 25: a mood of 3,4 gives 60, the 55–70 band, "correcte". With neither figure no tone
    // sentence is written.
    if (const auto level = f.pulse  ? f.pulse
                           : f.mood ? std::optional((*f.mood - 1) * 25)
                                    : std::nullopt) {
      s += *level >= 70   ? "La situation est favorable. "
           : *level >= 55 ? "La situation est correcte, avec des points à suivre. "
                          : "La situation demande une attention rapprochée. ";
    }
    // The post-increment test is true only on the first match, so every signal is counted but only
    // the first critical and first warning titles are kept. A critical signal suppresses any
    // mention of warnings.
    int critical = 0, warning = 0;
    std::string first_critical, first_warning;
    for (const auto& sig : f.signals) {
      if (sig.severity == "critical" && critical++ == 0) first_critical = sig.title;
      if (sig.severity == "warning" && warning++ == 0) first_warning = sig.title;
    }
    if (critical > 0) {
      s += Plural(critical, "signal critique appelle", "signaux critiques appellent") +
           " une action rapide, à commencer par : " + first_critical + ".";
    } else if (warning > 0) {
      s += Plural(warning, "point de vigilance est relevé", "points de vigilance sont relevés") +
           ", dont : " + first_warning + ".";
    } else {
      s += "Aucun signal négatif n'est détecté cette semaine.";
    }
    return s;
  }

  // Missing participation counts as 0 and forces "low". With a threshold of 5: 12 respondents, 75
  // % and 4 weeks of history give "high"; 9 respondents give "low", since 9 < 10.
  static std::string Confidence(const ScopeFigures& f) {
    const double rate = f.rate.value_or(0);
    if (f.respondents < 2 * f.threshold || rate < 40 || f.history_weeks < 2) return "low";
    if (rate >= 70 && f.history_weeks >= 4) return "high";
    return "medium";
  }

  // Evidence is chosen by type prefix (rfind at 0 is a starts-with test); a type matching several
  // groups collects from each.
  static std::vector<std::string> EvidenceFor(const ScopeFigures& f, const SignalFigure& s) {
    std::vector<std::string> e;
    const auto starts = [&](const char* prefix) { return s.type.rfind(prefix, 0) == 0; };
    if ((starts("mood") || starts("recovery") || starts("team_")) && f.mood) {
      e.push_back("Humeur : " + FrenchDecimal(*f.mood) + "/5");
    }
    if (starts("mood_category") || starts("recurring") || starts("burnout") ||
        starts("engagement_drop")) {
      for (const auto& d : f.dimensions) {
        if ((d.average < 3 && s.severity != "success") ||
            (d.average >= 4.2 && s.severity == "success")) {
          e.push_back(d.label + " : " + FrenchDecimal(d.average) + "/5");
        }
      }
    }
    if ((starts("checkin") || starts("high_absence") || starts("sick")) && f.rate) {
      e.push_back("Participation : " + Whole(*f.rate) + " %");
    }
    if (starts("high_absence") || starts("sick")) {
      e.push_back(Plural(f.absences, "absence déclarée", "absences déclarées"));
    }
    if (starts("trend") && f.trend)
      e.push_back("Tendance 4 sem. : " + SignedFrenchDecimal(*f.trend));
    if (starts("stability") && f.stability)
      e.push_back("Stabilité : " + Whole(*f.stability) + "/100");
    // Pulse is a fallback only when no type-specific figure was found; the test comes before the
    // weeks line, so that line alone does not suppress it.
    if (e.empty() && f.pulse) e.push_back("Pulse : " + Whole(*f.pulse) + "/100");
    if (s.weeks_affected > 1)
      e.push_back(std::to_string(s.weeks_affected) + " semaines consécutives");
    return e;
  }

  // stable_sort on pointers keeps input order within each rank; severities other than the three
  // known ones rank last.
  static json::array KeySignals(const ScopeFigures& f) {
    json::array out;
    std::vector<const SignalFigure*> ordered;
    for (const auto& s : f.signals) ordered.push_back(&s);
    const auto rank = [](const SignalFigure* s) {
      return s->severity == "critical"  ? 0
             : s->severity == "warning" ? 1
             : s->severity == "success" ? 2
                                        : 3;
    };
    std::stable_sort(ordered.begin(), ordered.end(),
                     [&](auto* x, auto* y) { return rank(x) < rank(y); });
    for (const SignalFigure* s : ordered) {
      // The cap of six applies after sorting, so the lowest-ranked signals are the ones dropped.
      if (out.size() == 6) break;
      out.push_back(json::object{{"type", Actionable(*s)             ? "warning"
                                          : s->severity == "success" ? "positive"
                                                                     : "neutral"},
                                 {"title", s->title},
                                 {"description", s->description},
                                 {"confidence", SignalConfidence(*s)},
                                 {"evidence", Strings(EvidenceFor(f, *s))}});
    }
    // With no signals, a neutral placeholder keeps the list non-empty; its evidence is empty when
    // neither Pulse nor participation is known.
    if (out.empty()) {
      std::vector<std::string> evidence;
      if (f.pulse) evidence.push_back("Pulse : " + Whole(*f.pulse) + "/100");
      if (f.rate) evidence.push_back("Participation : " + Whole(*f.rate) + " %");
      out.push_back(json::object{{"type", "neutral"},
                                 {"title", "Pas de signal marquant"},
                                 {"description",
                                  "Les indicateurs de la semaine restent dans leurs "
                                  "zones habituelles."},
                                 {"confidence", "medium"},
                                 {"evidence", Strings(evidence)}});
    }
    return out;
  }

  static json::array Dimensions(const ScopeFigures& f) {
    json::array out;
    for (const auto& d : f.dimensions) {
      const bool up = d.trend >= 0.2, down = d.trend <= -0.2;
      std::string status = up ? "up" : down ? "down" : "stable";
      // "mixed" marks a direction that contradicts the level: a rise while under 2.5, or a fall
      // while at 4 or above. For example, 4.3 with -0.3 is mixed and reads as a strength holding
      // despite the fall.
      if ((up && d.average < 2.5) || (down && d.average >= 4)) status = "mixed";
      std::string text = d.label + " : " + FrenchDecimal(d.average) + "/5 (" +
                         SignedFrenchDecimal(d.trend) + " sur une semaine). ";
      text += d.average >= 4     ? "C'est un point fort de l'équipe."
              : d.average >= 3   ? "Le niveau est correct."
              : d.average >= 2.5 ? "Le niveau est fragile et mérite un suivi."
                                 : "Le niveau est bas : c'est une source de tension.";
      if (status == "mixed") {
        text += up ? " La remontée est encourageante mais le niveau reste bas."
                   : " Le niveau reste bon malgré le recul.";
      }
      out.push_back(
          json::object{{"dimensionLabel", d.label}, {"status", status}, {"interpretation", text}});
    }
    return out;
  }

  static json::array Recommendations(const ScopeFigures& f) {
    json::array out;
    std::set<std::string> titles;
    // Skips an item once five exist or when its title is already used; the size test comes first,
    // so a skipped item reserves no title. An empty impact omits expectedImpact.
    const auto add = [&](int priority, std::string title, std::string horizon,
                         std::string confidence, std::string why, std::vector<std::string> how,
                         std::string impact) {
      if (out.size() == 5 || !titles.insert(title).second) return;
      json::object r{{"priority", priority},          {"title", std::move(title)},
                     {"horizon", std::move(horizon)}, {"confidence", std::move(confidence)},
                     {"why", std::move(why)},         {"how", Strings(how)}};
      if (!impact.empty()) r["expectedImpact"] = std::move(impact);
      out.push_back(std::move(r));
    };
    std::vector<const SignalFigure*> actionable;
    for (const auto& s : f.signals) {
      if (Actionable(s)) actionable.push_back(&s);
    }
    // Comparing the critical flags with > puts critical signals first; stable_sort keeps the
    // original order within each group.
    std::stable_sort(actionable.begin(), actionable.end(), [](auto* x, auto* y) {
      return (x->severity == "critical") > (y->severity == "critical");
    });
    for (const SignalFigure* s : actionable) {
      const bool critical = s->severity == "critical";
      std::vector<std::string> how = s->suggested_actions;
      if (how.empty())
        how = {"En parler lors du prochain point d'équipe.",
               "Suivre l'indicateur la semaine prochaine."};
      std::string why = s->description;
      const auto evidence = EvidenceFor(f, *s);
      if (!evidence.empty()) {
        why += " (";
        for (std::size_t i = 0; i < evidence.size(); ++i) why += (i ? ", " : "") + evidence[i];
        why += ")";
      }
      // Critical gives priority 1 and warning 2; the horizon is 7 days when critical or persisting
      // two weeks or more, else 30 days. The why text ends with the evidence in parentheses.
      add(critical ? 1 : 2, "Agir sur : " + s->title,
          critical || s->weeks_affected >= 2 ? "7d" : "30d", SignalConfidence(*s), why, how,
          "Voir l'indicateur se redresser dans les prochaines semaines.");
    }
    // Participation under 60 % adds its own recommendation, priority 1 below 40 %; it comes after
    // the signal ones and is skipped if five already exist.
    if (f.rate && *f.rate < 60) {
      add(*f.rate < 40 ? 1 : 2, "Relancer la participation au check-in", "7d", "high",
          "Avec " + Whole(*f.rate) + " % de participation (" + std::to_string(f.respondents) +
              " répondants sur " + std::to_string(f.members) +
              "), les indicateurs reflètent mal l'équipe entière.",
          {"Rappeler que le check-in est anonyme et prend une minute.",
           "Montrer ce qui a changé grâce aux retours précédents."},
          "Des indicateurs plus fiables dès la semaine prochaine.");
    }
    // Only reached when neither signals nor low participation produced anything, so the list is
    // never empty.
    if (out.empty()) {
      add(3, "Maintenir la dynamique", "30d", "medium",
          "Aucun signal négatif cette semaine" +
              (f.pulse ? " avec un score Pulse de " + Whole(*f.pulse) + "/100." : std::string(".")),
          {"Partager les points positifs avec l'équipe.",
           "Continuer les rituels qui fonctionnent."},
          "");
    }
    return out;
  }

  static std::vector<std::string> Watchouts(const ScopeFigures& f) {
    std::vector<std::string> out;
    for (const auto& d : f.dimensions) {
      if (d.average < 3)
        out.push_back("« " + d.label + " » reste sous 3/5 (" + FrenchDecimal(d.average) + "/5).");
    }
    // The delta is negated, so -6.5 reads "recule de 6,5 points"; drops smaller than 5 are not
    // reported.
    if (f.pulse_delta && *f.pulse_delta <= -5) {
      out.push_back("Le score Pulse recule de " + FrenchDecimal(-*f.pulse_delta) +
                    " points en une semaine.");
    }
    if (f.rate_trend && *f.rate_trend <= -10) {
      out.push_back("La participation baisse de " + Whole(-*f.rate_trend) +
                    " points en une semaine.");
    }
    // Absences reaching a fifth of respondents are flagged without dividing: 2 absences for 10
    // respondents give 10 >= 10. The respondents > 0 test keeps an empty week from matching by 0
    // >= 0.
    if (f.respondents > 0 && f.absences * 5 >= f.respondents) {
      out.push_back(Plural(f.absences, "absence déclarée", "absences déclarées") + " pour " +
                    std::to_string(f.respondents) + " répondants.");
    }
    return out;
  }

  static std::vector<std::string> Limitations(const ScopeFigures& f) {
    std::vector<std::string> out{"Analyse fondée sur les statistiques agrégées de la semaine (" +
                                     std::to_string(f.respondents) +
                                     " répondants) ; aucune réponse individuelle n'est lue.",
                                 "Les groupes de moins de " + std::to_string(f.threshold) +
                                     " répondants ne sont jamais détaillés."};
    // Short history and participation under 60 % each add a caveat between the two opening lines
    // and the closing rules line.
    if (f.history_weeks < 4) {
      out.push_back("Moins de 4 semaines d'historique publié : les tendances restent fragiles.");
    }
    if (f.rate && *f.rate < 60) {
      out.push_back("Avec " + Whole(*f.rate) +
                    " % de participation, les répondants ne représentent pas toute l'équipe.");
    }
    out.push_back("Texte produit par des règles fixes à partir des indicateurs publiés.");
    return out;
  }
};

}  // namespace

std::unique_ptr<AnalysisWriter> NewRuleBasedWriter() { return std::make_unique<RuleBasedWriter>(); }

}  // namespace tessiv::analysis
