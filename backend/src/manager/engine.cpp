/*
 * Turns one organisation's raw inputs into the three manager documents of every scope. BuildTree
 * lays the scopes out as a tree, and Aggregate adds each member, check-in and activity to the
 * member's node and to every ancestor of it, per week. Publish then runs the anonymity rule week
 * by week and copies only the figures it lets through into WeekFigures. KpisOf, Weekly, Pulse and
 * Analytics read those figures alone, so the order is Aggregate, Publish, then the documents, as
 * ComputeStatistics calls them.
 */
#include "manager/engine.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <unordered_map>

#include "jobs/time_zone.h"
#include "manager/anonymity.h"
#include "manager/insights.h"
#include "manager/kpis.h"

namespace tessiv::manager {

using store::Array;
using store::Map;
using store::Value;

std::string WeeklyDocId(const std::string& scope, const std::string& week) {
  return "weekly_" + scope + "_" + week;
}
std::string PulseDocId(const std::string& scope) { return "pulse_" + scope; }
std::string AnalyticsDocId(const std::string& scope) { return "analytics_" + scope; }

// Counts weeks back from `last` by whole seven-day steps from its Monday, so a run that goes back
// past week 1 lands in the previous ISO year through IsoWeekOf.
std::vector<std::string> WeeksEndingWith(const std::string& last, int count) {
  int year = 0, week = 0;
  // Only an eight-character key that parses as a year and a week is accepted; anything else gives
  // an empty list.
  if (last.size() != 8 || std::sscanf(last.c_str(), "%4d-W%2d", &year, &week) != 2) return {};
  // The Monday of the week holding 4 January, then whole weeks on.
  const jobs::CivilDate jan4{year, 1, 4};
  // ISO week 1 holds 4 January, so its Monday is 4 January moved back by weekday minus one; when 4
  // January is a Thursday (weekday 4), that is 1 January, and week 3 starts 14 days later.
  const jobs::CivilDate monday = jan4.AddDays(1 - jan4.IsoWeekday()).AddDays(7LL * (week - 1));
  std::vector<std::string> out;
  // With count 3 and week 10 as `last`, k runs 2, 1, 0 and gives weeks 8, 9 and 10, oldest first;
  // a count of zero or less gives nothing.
  for (int k = count - 1; k >= 0; --k) out.push_back(jobs::IsoWeekOf(monday.AddDays(-7 * k)).Key());
  return out;
}

namespace {

using Kind = ActivityInput::Kind;

// Running totals of one node for one week; the sets hold references, so an event, game or duel
// that several members joined counts once in each scope.
struct Acc {
  int respondents = 0, working = 0, on_leave = 0, sick = 0;
  double score_sum = 0;
  std::array<double, 5> cat_sum{};
  std::array<int, 5> cat_n{};
  int active = 0;
  std::set<std::string> events, games, challenges, challenge_players;
  int event_participants = 0, game_participants = 0;
  double rating_sum = 0;
  int rating_n = 0, reactions = 0;
  int64_t gifted = 0;
};

// The scopes: node 0 is "global", then the services by id.
struct Tree {
  std::vector<std::string> keys, names;
  std::vector<int> parent;
  std::vector<std::vector<int>> children, chains;  // chains[i]: i and its ancestors.
  std::vector<int> members;                        // In each node's subtree.
};

// Node 0 is the global scope and services follow in id order, so a service's index stays the same
// whatever order the input lists them in.
Tree BuildTree(const OrgInputs& in) {
  Tree t;
  std::vector<ServiceInput> services = in.services;
  std::sort(services.begin(), services.end(),
            [](const ServiceInput& a, const ServiceInput& b) { return a.id < b.id; });
  // Only one entry is kept per service id; which of several duplicates survives is not fixed,
  // because the sort is not stable.
  services.erase(std::unique(services.begin(), services.end(),
                             [](const auto& a, const auto& b) { return a.id == b.id; }),
                 services.end());
  std::unordered_map<std::string, int> index;
  t.keys.push_back(kGlobalScope);
  t.names.push_back("Global");
  for (const auto& s : services) {
    index[s.id] = static_cast<int>(t.keys.size());
    t.keys.push_back(s.id);
    t.names.push_back(s.name);
  }
  const int n = static_cast<int>(t.keys.size());
  t.parent.assign(n, 0);
  t.parent[0] = -1;
  for (std::size_t i = 0; i < services.size(); ++i) {
    auto it = index.find(services[i].parent_id);
    // A parent that is empty or names no known service leaves the node under global (0).
    if (it != index.end()) t.parent[i + 1] = it->second;
  }
  // A parent loop, which only a hand edit can make, hangs its services off the top.
  for (int i = 1; i < n; ++i) {
    // Walks up at most n+1 steps, and a chain that has not reached global by then must loop. With
    // services 1 and 2 naming each other, node 1 is cut loose to global, and node 2 then reaches
    // global through 1 and keeps its parent.
    int p = t.parent[i], steps = 0;
    while (p > 0 && steps <= n) p = t.parent[p], ++steps;
    if (steps > n) t.parent[i] = 0;
  }
  t.children.assign(n, {});
  t.chains.assign(n, {});
  for (int i = 1; i < n; ++i) t.children[t.parent[i]].push_back(i);
  for (int i = 0; i < n; ++i) {
    // Each chain ends at global, because parent[0] is −1; every later count adds to all nodes of
    // one chain.
    for (int p = i; p >= 0; p = t.parent[p]) t.chains[i].push_back(p);
  }
  // The member counts stay zero here and are filled by Aggregate.
  t.members.assign(n, 0);
  return t;
}

// The state shared by all steps of one run. `in` is held by reference, so the inputs must outlive
// it, and `acc` and `figs` are laid out as node * weeks + week, which means At and Fig only work
// after Aggregate has set `weeks`.
struct Computation {
  const OrgInputs& in;
  Tree tree;
  int weeks = 0;
  std::vector<Acc> acc;  // node * weeks + week
  std::vector<WeekFigures> figs;
  std::vector<int> member_node;
  std::vector<uint8_t> window_kinds;  // Per member: events 1, games 2, duels 4 in the KPI window.
  std::vector<std::array<int, 3>> took_part;  // Per node: members behind each bit above.

  explicit Computation(const OrgInputs& inputs) : in(inputs), tree(BuildTree(inputs)) {}

  Acc& At(int node, int week) { return acc[node * weeks + week]; }
  WeekFigures& Fig(int node, int week) { return figs[node * weeks + week]; }
  int Nodes() const { return static_cast<int>(tree.keys.size()); }

  void Aggregate();
  void Publish();
  std::optional<Kpis> KpisOf(int node);
  // The described week's figures of `node`, the week before's when published, and the
  // fields every document of the scope starts with.
  const WeekFigures& Current(int node) { return Fig(node, weeks - 1); }
  const WeekFigures* Previous(int node) {
    return weeks > 1 && Fig(node, weeks - 2).published ? &Fig(node, weeks - 2) : nullptr;
  }
  Map Header(int node);
  Map Weekly(int node, const std::optional<Kpis>& kpis);
  Map Pulse(int node, const std::optional<Kpis>& kpis);
  Map Analytics(int node);
};

// Anything dated outside the requested weeks or from an unknown member is skipped, so only listed
// members and weeks feed the figures.
void Computation::Aggregate() {
  weeks = static_cast<int>(in.weeks.size());
  const int n = Nodes();
  acc.assign(static_cast<std::size_t>(n) * weeks, Acc{});
  std::unordered_map<std::string, int> week_index, member_index, node_index;
  for (int w = 0; w < weeks; ++w) week_index[in.weeks[w]] = w;
  for (int i = 0; i < n; ++i) node_index[tree.keys[i]] = i;
  for (const auto& m : in.members) {
    // A uid listed twice keeps its first entry only.
    if (member_index.count(m.uid)) continue;
    auto it = node_index.find(m.service_id);
    // A member of an unknown or empty service is counted at global only.
    const int node = it != node_index.end() && it->second > 0 ? it->second : 0;
    member_index[m.uid] = static_cast<int>(member_node.size());
    member_node.push_back(node);
    for (int p : tree.chains[node]) ++tree.members[p];
  }

  std::set<std::pair<std::string, std::string>> seen_checkins;
  for (const auto& c : in.checkins) {
    auto m = member_index.find(c.uid);
    auto w = week_index.find(c.week_id);
    if (m == member_index.end() || w == week_index.end()) continue;
    // Only the first check-in of a member for a week counts; later ones for the same week are
    // ignored.
    if (!seen_checkins.insert({c.uid, c.week_id}).second) continue;
    // Any status other than "on_leave" and "sick" counts as working and feeds the mood.
    const bool working = c.status != "on_leave" && c.status != "sick";
    for (int p : tree.chains[member_node[m->second]]) {
      Acc& a = At(p, w->second);
      ++a.respondents;
      if (c.status == "on_leave") ++a.on_leave;
      if (c.status == "sick") ++a.sick;
      if (!working) continue;
      ++a.working;
      // A missing score counts as 3, and any score is held within 1 to 5.
      a.score_sum += std::clamp(c.score.value_or(3.0), 1.0, 5.0);
      for (int k = 0; k < 5; ++k) {
        // Each dimension keeps its own count, so one answer out of range or missing drops only
        // that dimension.
        if (c.answers[k] && *c.answers[k] >= 1 && *c.answers[k] <= 5) {
          a.cat_sum[k] += *c.answers[k];
          ++a.cat_n[k];
        }
      }
    }
  }

  // Activity: each member counts once per week as active, once per event, game or duel.
  window_kinds.assign(member_node.size(), 0);
  // Per member and week; one member is counted at most once as active in a week, however many
  // things they did.
  std::vector<uint8_t> active(member_node.size() * std::max(weeks, 1), 0);
  std::set<std::tuple<int, std::string, int, std::string>> seen;
  for (const auto& a : in.activity) {
    auto m = member_index.find(a.uid);
    auto w = week_index.find(a.week_id);
    if (m == member_index.end() || w == week_index.end()) continue;
    const int member = m->second, week = w->second;
    // True for the last kKpiWeeks weeks, the window the engagement KPI looks at.
    const bool in_window = week >= weeks - kKpiWeeks;
    // Every kind marks the member active, gifts and flash moods included, and this is done before
    // the duplicate check.
    active[member * weeks + week] = 1;
    const bool shared =
        a.kind == Kind::kEvent || a.kind == Kind::kGame || a.kind == Kind::kChallenge;
    // The same member joining the same event, game or duel twice in one week counts once; gifts
    // and flash moods are not deduplicated.
    if (shared && !seen.insert({static_cast<int>(a.kind), a.uid, week, a.ref}).second) continue;
    for (int p : tree.chains[member_node[member]]) {
      Acc& s = At(p, week);
      switch (a.kind) {
        case Kind::kGift:
          // Negative amounts add nothing.
          s.gifted += std::max<int64_t>(a.amount, 0);
          break;
        case Kind::kFlashMood:
          break;
        case Kind::kEvent:
          s.events.insert(a.ref);
          ++s.event_participants;
          if (a.rating) s.rating_sum += *a.rating, ++s.rating_n;
          s.reactions += a.reactions;
          break;
        case Kind::kGame:
          s.games.insert(a.ref);
          ++s.game_participants;
          break;
        case Kind::kChallenge:
          s.challenges.insert(a.ref);
          s.challenge_players.insert(a.uid);
          break;
      }
    }
    if (in_window) {
      if (a.kind == Kind::kEvent) window_kinds[member] |= 1;
      if (a.kind == Kind::kGame) window_kinds[member] |= 2;
      if (a.kind == Kind::kChallenge) window_kinds[member] |= 4;
    }
  }
  // For each node and each kind, how many members took part at least once in the window; a member
  // counts once per kind.
  took_part.assign(n, {0, 0, 0});
  for (std::size_t member = 0; member < member_node.size(); ++member) {
    for (int p : tree.chains[member_node[member]]) {
      for (int b = 0; b < 3; ++b) took_part[p][b] += (window_kinds[member] >> b) & 1;
    }
    for (int w = 0; w < weeks; ++w) {
      if (!active[member * weeks + w]) continue;
      for (int p : tree.chains[member_node[member]]) ++At(p, w).active;
    }
  }
}

// The anonymity rule runs per week, so a scope may be published in one week and withheld in the
// next.
void Computation::Publish() {
  const int n = Nodes();
  figs.assign(static_cast<std::size_t>(n) * weeks, WeekFigures{});
  std::vector<int> respondents(n), working(n), absences(n);
  for (int w = 0; w < weeks; ++w) {
    for (int i = 0; i < n; ++i) {
      respondents[i] = At(i, w).respondents;
      working[i] = At(i, w).working;
      absences[i] = At(i, w).on_leave + At(i, w).sick;
    }
    // Each figure is guarded by the respondents it rests on: the document by all of
    // them, the mood by those at work, the leave and sickness split by the absent.
    const auto doc =
        PublishedScopes(tree.parent, respondents, std::vector<bool>(n, true), in.threshold);
    const auto mood = PublishedScopes(tree.parent, working, doc, in.threshold);
    const auto split = PublishedScopes(tree.parent, absences, doc, in.threshold);
    for (int i = 0; i < n; ++i) {
      WeekFigures& f = Fig(i, w);
      const Acc& a = At(i, w);
      f.week_id = in.weeks[w];
      // The member count is set even for a withheld week, because the header and the service list
      // show it.
      f.members = tree.members[i];
      if (!doc[i]) continue;
      f.published = true;
      f.respondents = a.respondents;
      f.rate = ParticipationRate(a.respondents, f.members);
      f.absences = a.on_leave + a.sick;
      if (split[i]) f.on_leave = a.on_leave, f.sick = a.sick;
      if (mood[i]) {
        f.mood = a.score_sum / a.working;
        for (int k = 0; k < 5; ++k) {
          if (a.cat_n[k] > 0) f.categories[k] = a.cat_sum[k] / a.cat_n[k];
        }
      }
      f.events = static_cast<int>(a.events.size());
      f.event_participants = a.event_participants;
      f.event_reactions = a.reactions;
      if (a.rating_n > 0) f.event_rating = a.rating_sum / a.rating_n;
      f.games = static_cast<int>(a.games.size());
      f.game_participants = a.game_participants;
      f.challenges = static_cast<int>(a.challenges.size());
      f.challenge_players = static_cast<int>(a.challenge_players.size());
      f.gifted = a.gifted;
      f.active = a.active;
    }
  }
  // The Pulse needs the week before's mood for its trend part.
  for (int i = 0; i < n; ++i) {
    for (int w = 0; w < weeks; ++w) {
      WeekFigures& f = Fig(i, w);
      if (!f.mood) continue;
      std::optional<double> delta;
      // The trend only takes a delta when the week before also published a mood; otherwise
      // WeeklyTrendScore is given nothing.
      if (w > 0 && Fig(i, w - 1).mood) delta = *f.mood - *Fig(i, w - 1).mood;
      f.pulse =
          PulseScore(*f.mood, f.rate, ActivityScore(f.active, f.members), WeeklyTrendScore(delta));
    }
  }
}

// An empty list gives 0.
double Mean(const std::vector<double>& v) {
  double s = 0;
  for (double x : v) s += x;
  return v.empty() ? 0 : s / v.size();
}

// Reads the last kKpiWeeks weeks: participation from the published weeks, mood from the weeks
// whose mood was published.
std::optional<Kpis> Computation::KpisOf(int node) {
  std::vector<double> moods, rates;
  for (int w = std::max(0, weeks - kKpiWeeks); w < weeks; ++w) {
    const WeekFigures& f = Fig(node, w);
    if (f.published) rates.push_back(f.rate);
    if (f.mood) moods.push_back(MoodNormalized(*f.mood));
  }
  // No KPIs without a published mood in the window, or when the described week itself is withheld.
  if (moods.empty() || !Fig(node, weeks - 1).published) return std::nullopt;
  Kpis k;
  k.mood_normalized = Mean(moods);
  k.stability = Stability(moods);
  k.participation = Mean(rates);
  k.trend = MoodTrend(moods);
  k.health_score = HealthScore(k.mood_normalized, k.stability, k.participation);
  k.gpi = Gpi(k.mood_normalized, k.stability, TrendScore(k.trend));
  // Held at no less than 1, so a scope without members divides by 1 rather than 0.
  const double members = std::max(1, tree.members[node]);
  const auto& took = took_part[node];
  // Shares in percent of the scope's members: 5 game players out of 20 members give 25. The games
  // share goes in before the events share.
  k.engagement = Engagement(k.participation, 100.0 * took[1] / members, 100.0 * took[0] / members,
                            100.0 * took[2] / members);
  std::vector<double> teams;
  // Each direct child with a published mood in the window adds its mean normalised mood, and
  // Cohesion compares those means.
  for (int child : tree.children[node]) {
    std::vector<double> child_moods;
    for (int w = std::max(0, weeks - kKpiWeeks); w < weeks; ++w) {
      if (Fig(child, w).mood) child_moods.push_back(MoodNormalized(*Fig(child, w).mood));
    }
    if (!child_moods.empty()) teams.push_back(Mean(child_moods));
  }
  k.cohesion = Cohesion(teams);
  return k;
}

Value R(double v) { return Round1(v); }

Map InsightMap(const Insight& i) {
  Array actions;
  for (const auto& a : i.suggested_actions) actions.push_back(a);
  return {{"type", i.type},
          {"severity", i.severity},
          {"title", i.title},
          {"description", i.description},
          {"value", R(i.value)},
          {"delta", R(i.delta)},
          {"weeksAffected", i.weeks_affected},
          {"period", i.period},
          {"suggestedActions", std::move(actions)}};
}

}  // namespace

// Starts every document. A scope is marked anonymised only when it had respondents this week but
// was withheld; with no respondents at all it is not.
Map Computation::Header(int node) {
  return {{"scopeKey", tree.keys[node]},
          {"serviceId", node == 0 ? Value(nullptr) : Value(tree.keys[node])},
          {"weekId", Current(node).week_id},
          {"anonymityThreshold", in.threshold},
          {"memberCount", tree.members[node]},
          {"isAnonymized", !Current(node).published && At(node, weeks - 1).respondents > 0}};
}

namespace {

// A withheld scope gets the header alone. Trends are only given against a week before that was
// published.
Map Computation::Weekly(int node, const std::optional<Kpis>& kpis) {
  const int w = weeks - 1;
  const WeekFigures& f = Current(node);
  const WeekFigures* prev = Previous(node);
  Map doc = Header(node);
  if (!f.published) return doc;
  if (f.pulse) {
    doc["pulseScore"] = R(*f.pulse);
    doc["pulseLabel"] = PulseLabel(*f.pulse);
    if (prev && prev->pulse) doc["pulseDelta"] = R(*f.pulse - *prev->pulse);
  }
  if (f.mood) {
    Map mood{{"global", R(*f.mood)}};
    if (prev && prev->mood) mood["globalTrend"] = R(*f.mood - *prev->mood);
    Map categories;
    for (int k = 0; k < 5; ++k) {
      if (!f.categories[k]) continue;
      // A category without a published value the week before shows a trend of 0.
      Map c{{"average", R(*f.categories[k])}, {"trend", 0.0}};
      if (prev && prev->categories[k]) c["trend"] = R(*f.categories[k] - *prev->categories[k]);
      categories[kCategoryKeys[k]] = std::move(c);
    }
    mood["categories"] = std::move(categories);
    doc["mood"] = std::move(mood);
  }
  Map absences{{"total", f.absences}};
  if (f.on_leave) absences["onLeave"] = *f.on_leave;
  if (f.sick) absences["sick"] = *f.sick;
  Array history;
  // Earlier published weeks only; the described week is left out of this list.
  for (int e = 0; e < w; ++e) {
    const WeekFigures& h = Fig(node, e);
    if (h.published) history.push_back(Map{{"weekId", h.week_id}, {"rate", R(h.rate)}});
  }
  Map checkin{{"rate", R(f.rate)},
              {"respondentCount", f.respondents},
              {"absences", std::move(absences)},
              {"weeklyHistory", std::move(history)}};
  if (prev) checkin["rateTrend"] = R(f.rate - prev->rate);
  doc["checkin"] = std::move(checkin);
  doc["events"] = Map{{"count", f.events}, {"totalParticipants", f.event_participants}};
  doc["games"] = Map{{"count", f.games}, {"totalParticipants", f.game_participants}};
  doc["challenges"] = Map{{"count", f.challenges}, {"uniquePlayers", f.challenge_players}};

  InsightInput input;
  // The insight rules get every week, withheld ones included; those carry no figures, so no rule
  // can read them.
  for (int e = 0; e < weeks; ++e) input.weeks.push_back(Fig(node, e));
  input.kpis = kpis;
  for (int child : tree.children[node]) {
    if (Fig(child, w).mood) input.team_moods.push_back(*Fig(child, w).mood);
  }
  Array insights;
  for (const auto& i : DetectInsights(input)) insights.push_back(InsightMap(i));
  doc["insights"] = std::move(insights);
  return doc;
}

// hasNoData comes from the raw respondent count, so it is set even when the scope is withheld.
Map Computation::Pulse(int node, const std::optional<Kpis>& kpis) {
  const int w = weeks - 1;
  const WeekFigures& f = Current(node);
  const WeekFigures* prev = Previous(node);
  Map doc = Header(node);
  doc["hasNoData"] = At(node, w).respondents == 0;
  if (!f.published) return doc;
  if (f.pulse) {
    doc["pulseScore"] = R(*f.pulse);
    if (prev && prev->pulse) doc["pulseDelta"] = R(*f.pulse - *prev->pulse);
  }
  if (f.mood) {
    Map mood{{"global", R(*f.mood)}};
    if (prev && prev->mood) mood["trend"] = R(*f.mood - *prev->mood);
    doc["mood"] = std::move(mood);
  }
  Map checkin{{"rate", R(f.rate)}};
  if (prev) checkin["trend"] = R(f.rate - prev->rate);
  doc["checkin"] = std::move(checkin);
  if (kpis) {
    doc["kpis"] = Map{{"healthScore", R(kpis->health_score)},
                      {"moodNormalized", R(kpis->mood_normalized)},
                      {"stability", R(kpis->stability)},
                      {"participation", R(kpis->participation)},
                      {"gpi", R(kpis->gpi)},
                      {"engagement", R(kpis->engagement)},
                      {"cohesion", kpis->cohesion ? R(*kpis->cohesion) : Value(nullptr)},
                      {"trend", R(kpis->trend)}};
    // The window starts kKpiWeeks weeks back, or at the oldest week read when fewer were given.
    doc["kpisWindow"] =
        Map{{"startWeek", in.weeks[std::max(0, weeks - kKpiWeeks)]}, {"endWeek", f.week_id}};
  }
  return doc;
}

// Each history keeps only the weeks the scope published. The pulse and mood lists can be shorter
// than the participation list, which has a point for every published week.
Map Computation::Analytics(int node) {
  const int w = weeks - 1;
  const WeekFigures& f = Current(node);
  Map doc = Header(node);
  // An anonymised scope shows no history either: its earlier weeks are its own group.
  if (!f.published) return doc;
  Array pulse, mood, checkin, events, games;
  for (int e = 0; e < weeks; ++e) {
    const WeekFigures& h = Fig(node, e);
    if (!h.published) continue;
    auto point = [&](Value v) { return Map{{"weekId", h.week_id}, {"value", std::move(v)}}; };
    if (h.pulse) pulse.push_back(point(R(*h.pulse)));
    if (h.mood) mood.push_back(point(R(*h.mood)));
    checkin.push_back(point(R(h.rate)));
    events.push_back(point(h.events));
    games.push_back(point(h.games));
  }
  doc["pulseHistory"] = std::move(pulse);
  doc["moodHistory"] = std::move(mood);
  doc["checkinHistory"] = std::move(checkin);
  doc["eventsHistory"] = std::move(events);
  doc["gamesHistory"] = std::move(games);
  Array participation;
  for (int child : tree.children[node]) {
    const WeekFigures& c = Fig(child, w);
    Map entry{{"serviceId", tree.keys[child]},
              {"serviceName", tree.names[child]},
              {"eligibleUsers", c.members}};
    // Every child is listed with its member count; its rate and respondents only appear when it
    // was published this week.
    if (c.published) entry["rate"] = R(c.rate), entry["respondents"] = c.respondents;
    participation.push_back(std::move(entry));
  }
  doc["serviceParticipation"] = std::move(participation);
  {
    // The average turnout per game divides participants by games: 12 over 3 gives 4.0, and no
    // games gives 0.
    Map current{{"weekId", f.week_id},
                {"checkinRate", R(f.rate)},
                {"eventsCount", f.events},
                {"eventsParticipants", f.event_participants},
                {"eventsReactions", f.event_reactions},
                {"gamesCount", f.games},
                {"gamesParticipants", f.game_participants},
                {"gamesAvgParticipants",
                 f.games > 0 ? R(static_cast<double>(f.game_participants) / f.games) : Value(0.0)},
                {"voderevusCirculation", f.gifted}};
    if (f.pulse) current["pulse"] = R(*f.pulse);
    if (f.mood) current["mood"] = R(*f.mood);
    if (f.event_rating) current["eventsAvgRating"] = R(*f.event_rating);
    doc["currentWeek"] = std::move(current);
  }
  return doc;
}

}  // namespace

// Without weeks no documents are made at all. Otherwise there is one entry per node, global first
// and then the services in id order.
std::vector<ScopeDocuments> ComputeStatistics(const OrgInputs& inputs) {
  std::vector<ScopeDocuments> out;
  if (inputs.weeks.empty()) return out;
  Computation c(inputs);
  c.Aggregate();
  c.Publish();
  for (int i = 0; i < c.Nodes(); ++i) {
    const auto kpis = c.KpisOf(i);
    out.push_back({c.tree.keys[i], c.Weekly(i, kpis), c.Pulse(i, kpis), c.Analytics(i)});
  }
  return out;
}

}  // namespace tessiv::manager
