/*
 * Implements three callables: the written analysis of a scope, the CODIR report, and the password
 * check of a shared report. Each validates its arguments and its caller, then reads the store;
 * every store failure is logged and answered with a generic "unavailable". The analysis is cached
 * per scope and previous week, and comes from the optional model writer, or from the rules writer
 * when there is no model or the model fails. The report is assembled from weekly managerStats
 * documents and created under an id derived from its last week. The password check compares
 * SHA-256 hex digests in constant time, behind ShareGuard's throttling. The factories capture
 * references, so the store, zones, writers and guard must outlive the registered definitions.
 */
#include "analysis/analysis_functions.h"

#include <sodium.h>

#include <iostream>

#include "analysis/report_builder.h"
#include "analysis/scope_figures.h"
#include "common/fields.h"
#include "common/records.h"
#include "functions/store_util.h"
#include "manager/engine.h"
#include "manager/stats_job.h"
#include "rules/manager_scope.h"

namespace tessiv::analysis {

namespace json = boost::json;
using common::MustPath;
using common::StringField;
using functions::CallContext;
using functions::CallOutcome;
using store::Status;

namespace {

// The full status goes only to standard error; the caller receives a fixed French sentence, so
// store details never reach the client.
CallOutcome Unavailable(const char* tag, const Status& s) {
  std::cerr << "[" << tag << "] " << s.ToString() << "\n";
  return CallOutcome::Fail("unavailable",
                           "Le service est momentanément indisponible. Réessaie dans un instant.");
}

Status LoadOrg(store::Store& store, const std::string& org_id,
               std::optional<store::Document>* org) {
  return store.Get(MustPath("orgs/" + org_id), org);
}

// The previous complete week in the organisation's time zone.
std::string PreviousWeek(jobs::TimeZoneCache& zones, const store::Document& org, int64_t now_ms) {
  const auto zone = zones.Get(common::OrgTimeZoneName(org.fields));
  // Multiplying by 1000 turns the milliseconds of the call context into the microseconds the zone
  // functions take.
  return manager::PreviousWeekAt(*zone, now_ms * 1000);
}

CallOutcome AiAnalysis(store::Store& store, jobs::TimeZoneCache& zones, AnalysisWriter& rules,
                       AnalysisWriter* model, const CallContext& ctx, const json::value& data) {
  const std::string org_id = ctx.OrgId();
  // The organisation id is later spliced into store paths, so only plain ids are accepted.
  if (org_id.empty() || !common::IsPlainId(org_id)) {
    return CallOutcome::Fail("permission-denied", "Organisation non trouvée.");
  }
  const json::object* args = data.if_object();
  const json::value* scope_value = args ? args->if_contains("scopeId") : nullptr;
  std::string scope_id;
  // An absent or null scopeId means the whole organisation; any other value must be a safe id
  // string.
  if (scope_value && !scope_value->is_null()) {
    if (!scope_value->is_string() || !functions::IsSafeId(scope_value->as_string())) {
      return CallOutcome::Fail("invalid-argument",
                               "'scopeId' doit être l'identifiant d'un service, ou null.");
    }
    scope_id = scope_value->as_string();
  }
  const json::value* force_value = args ? args->if_contains("forceRefresh") : nullptr;
  // forceRefresh may be absent, null or a boolean; only an explicit true bypasses the cache.
  if (force_value && !force_value->is_bool() && !force_value->is_null()) {
    return CallOutcome::Fail("invalid-argument", "'forceRefresh' doit être un booléen.");
  }
  const bool force = force_value && force_value->is_bool() && force_value->as_bool();

  rules::ScopeAccess access;
  if (auto s = rules::LoadScopeAccess(store, org_id, ctx.caller->uid, &access); !s.ok()) {
    return Unavailable("generateAiAnalysis", s);
  }
  // An empty scope needs organisation admin rights; a named scope only needs to be among the
  // caller's allowed scopes.
  if (scope_id.empty() ? !access.admin : !access.Allows(scope_id)) {
    return CallOutcome::Fail(
        "permission-denied",
        scope_id.empty() ? "Seuls les administrateurs peuvent analyser toute l'organisation."
                         : "Ce périmètre ne fait pas partie des vôtres.");
  }
  std::optional<store::Document> org, service;
  if (auto s = LoadOrg(store, org_id, &org); !s.ok()) return Unavailable("generateAiAnalysis", s);
  if (!org) return CallOutcome::Fail("permission-denied", "Organisation non trouvée.");
  // "Global" names the organisation-wide analysis; a service whose name is empty is shown as
  // "Service".
  std::string scope_name = "Global";
  if (!scope_id.empty()) {
    if (auto s = store.Get(MustPath("orgs/" + org_id + "/services/" + scope_id), &service);
        !s.ok()) {
      return Unavailable("generateAiAnalysis", s);
    }
    if (!service) return CallOutcome::Fail("not-found", "Ce service n'existe pas.");
    scope_name = StringField(service->fields, "name");
    if (scope_name.empty()) scope_name = "Service";
  }
  const std::string scope_key = scope_id.empty() ? manager::kGlobalScope : scope_id;
  const std::string week = PreviousWeek(zones, *org, ctx.now_ms);
  // One cache document per scope and week, with kGlobalScope standing for the whole organisation.
  // When the previous week changes, the key changes and the old entry is simply no longer read.
  const auto cache_path = MustPath("orgs/" + org_id + "/aiAnalyses/" + scope_key + "_" + week);

  if (!force) {
    std::optional<store::Document> cached;
    if (auto s = store.Get(cache_path, &cached); !s.ok())
      return Unavailable("generateAiAnalysis", s);
    // A cached document without an "analysis" map counts as a miss and is regenerated.
    const store::Map* stored = cached ? common::MapField(cached->fields, "analysis") : nullptr;
    if (stored) {
      return CallOutcome::Ok(json::object{{"success", true},
                                          {"analysis", store::MapToJson(*stored)},
                                          {"cached", true},
                                          {"fallback", false}});
    }
  }

  ScopeFigures figures;
  if (auto s = LoadScopeFigures(store, org_id, scope_key, scope_name, week, &figures); !s.ok()) {
    return Unavailable("generateAiAnalysis", s);
  }
  json::object analysis;
  bool fallback = false;
  if (model) {
    // A model failure discards any partial output before the rules writer fills the same object.
    if (auto s = model->Write(figures, &analysis); !s.ok()) {
      std::cerr << "[generateAiAnalysis] model failed, rules answer: " << s.ToString() << "\n";
      fallback = true;
      analysis = {};
    }
  }
  // The rules writer is the last resort, so a failure here answers "unavailable".
  if (!model || fallback) {
    if (auto s = rules.Write(figures, &analysis); !s.ok())
      return Unavailable("generateAiAnalysis", s);
  }
  // Only a full analysis is kept: a fallback is replaced as soon as the model answers.
  if (!fallback) {
    store::Map stored;
    // An analysis that cannot be turned into a store map is returned but not cached. A failed
    // cache write is only logged, and the caller still gets the fresh analysis.
    if (store::MapFromJson(analysis, false, &stored).ok()) {
      store::WriteBatch batch;
      batch.writes.push_back(store::Write::Set(
          cache_path, {{"analysis", std::move(stored)}, {"createdAt", common::ServerTimestamp()}}));
      if (auto s = store.Commit(std::move(batch)); !s.ok()) {
        std::cerr << "[generateAiAnalysis] cache not written: " << s.ToString() << "\n";
      }
    }
  }
  return CallOutcome::Ok(json::object{{"success", true},
                                      {"analysis", std::move(analysis)},
                                      {"cached", false},
                                      {"fallback", fallback}});
}

CallOutcome Report(store::Store& store, jobs::TimeZoneCache& zones, const CallContext& ctx,
                   const json::value& data) {
  functions::Args args(data);
  // orgId is limited to 128 characters and must be the caller's own organisation.
  const std::string org_id = args.String("orgId", 128);
  if (!args.ok()) return args.Failure();
  if (org_id.empty() || org_id != ctx.OrgId()) {
    return CallOutcome::Fail("permission-denied", "Tu ne fais pas partie de cette organisation.");
  }
  std::optional<store::Document> org, user;
  if (auto s = LoadOrg(store, org_id, &org); !s.ok()) return Unavailable("generateReport", s);
  if (auto s = store.Get(MustPath(common::UserPath(org_id, ctx.caller->uid)), &user); !s.ok()) {
    return Unavailable("generateReport", s);
  }
  if (!org) return CallOutcome::Fail("permission-denied", "Organisation non trouvée.");
  // A missing user document is refused like any non-admin role.
  if (!user || StringField(user->fields, "role") != "admin") {
    return CallOutcome::Fail("permission-denied",
                             "Seuls les administrateurs peuvent générer un rapport.");
  }
  const auto zone = zones.Get(common::OrgTimeZoneName(org->fields));
  // Today's date in the organisation's zone, used with the last report's periodEnd to decide
  // whether a new one is allowed.
  const jobs::CivilDate today = zone->LocalDate(ctx.now_ms * 1000);
  const std::string reports = "orgs/" + org_id + "/reports";

  store::Query newest;
  newest.collection = MustPath(reports);
  // Only one report is read under this ordering on generatedAt, and its periodEnd alone decides
  // the limit check below.
  newest.order = store::OrderBy{store::FieldPath({"generatedAt"}), true};
  newest.limit = 1;
  std::vector<store::Document> latest;
  if (auto s = store.RunQuery(newest, &latest); !s.ok()) return Unavailable("generateReport", s);
  if (!latest.empty() && !MayGenerateAfter(StringField(latest[0].fields, "periodEnd"), today)) {
    return CallOutcome::Fail("failed-precondition", kReportLimitMessage);
  }

  ReportInputs in;
  in.weeks =
      manager::WeeksEndingWith(manager::PreviousWeekAt(*zone, ctx.now_ms * 1000), kReportWeeks);
  std::vector<store::Document> services;
  store::Query all;
  all.collection = MustPath("orgs/" + org_id + "/services");
  if (auto s = store.RunQuery(all, &services); !s.ok()) return Unavailable("generateReport", s);
  // The global scope comes first, then each service id, and every scope is paired with every week.
  std::vector<std::string> scopes{manager::kGlobalScope};
  for (const auto& s : services) {
    in.services.push_back(
        {s.path.id(), StringField(s.fields, "name"), StringField(s.fields, "parentId")});
    scopes.push_back(s.path.id());
  }
  std::vector<std::optional<store::Document>> docs;
  // The reserve is required: in.weekly keeps pointers into the elements of docs, and a
  // reallocation during emplace_back would leave the earlier pointers dangling.
  docs.reserve(scopes.size() * in.weeks.size());
  for (const auto& scope : scopes) {
    for (const auto& week : in.weeks) {
      docs.emplace_back();
      const auto path =
          MustPath("orgs/" + org_id + "/managerStats/" + manager::WeeklyDocId(scope, week));
      if (auto s = store.Get(path, &docs.back()); !s.ok()) return Unavailable("generateReport", s);
      // A week with no statistics document is passed as nullptr rather than skipped, so each
      // scope's list stays aligned with in.weeks.
      in.weekly[scope].push_back(docs.back() ? &docs.back()->fields : nullptr);
    }
  }
  store::Map report = BuildReport(in);
  report["generatedAt"] = common::ServerTimestamp();
  // One report per described week: the id says which, so that two racing calls (or a
  // retry after a lost answer) cannot write two.
  std::string id = "codir" + in.weeks.back();
  // The id is "codir" followed by the last week's label with its dashes removed.
  std::erase(id, '-');
  store::WriteBatch batch;
  // Create refuses an existing id. A second report for the same week therefore gets the same limit
  // message as the check above.
  batch.writes.push_back(store::Write::Create(MustPath(reports + "/" + id), std::move(report)));
  if (auto s = store.Commit(std::move(batch)); !s.ok()) {
    if (s.code() == store::Code::kAlreadyExists) {
      return CallOutcome::Fail("failed-precondition", kReportLimitMessage);
    }
    return Unavailable("generateReport", s);
  }
  return CallOutcome::Ok(json::object{{"success", true}, {"reportId", id}});
}

CallOutcome VerifyPassword(store::Store& store, ShareGuard& guard, const CallContext& ctx,
                           const json::value& data) {
  functions::Args args(data);
  const std::string org_id = args.String("orgId", 128);
  const std::string report_id = args.String("reportId", 128);
  const std::string password = args.String("password", 64);
  if (!args.ok()) return args.Failure();
  // Unsafe ids get the same "report": null answer as a wrong password, without touching the store
  // or the guard.
  if (!functions::IsSafeId(org_id) || !functions::IsSafeId(report_id)) {
    return CallOutcome::Ok(json::object{{"report", nullptr}});
  }
  const std::string key = org_id + "/" + report_id;
  std::optional<store::Document> report;
  if (auto s = store.Get(MustPath("orgs/" + org_id + "/reports/" + report_id), &report); !s.ok()) {
    return Unavailable("verifyReportPassword", s);
  }
  // A missing report yields an empty digest. It still passes through the guard, and the comparison
  // fails because a SHA-256 hex string is 64 characters long. An unknown report and a wrong
  // password therefore look identical to the caller.
  const std::string digest = report ? StringField(report->fields, "sharePasswordHash") : "";
  // The wait is rounded up to whole seconds: 1500 ms gives (1500 + 999) / 1000 = 2 s, and 1 ms
  // gives 1 s.
  if (const int64_t wait = guard.WaitMs(key, digest, ctx.address, ctx.now_ms); wait > 0) {
    return CallOutcome::Fail("resource-exhausted", "Trop de tentatives. Réessaie dans " +
                                                       std::to_string((wait + 999) / 1000) + " s.");
  }
  const std::string typed = Sha256Hex(password);
  // sodium_memcmp compares a fixed length in constant time, so the lengths must be checked first.
  const bool match = digest.size() == typed.size() &&
                     sodium_memcmp(digest.data(), typed.data(), typed.size()) == 0;
  if (!match) {
    // The failure is recorded against the report key, its digest and the caller's address, which
    // feed later WaitMs answers.
    guard.Failed(key, digest, ctx.address, ctx.now_ms);
    return CallOutcome::Ok(json::object{{"report", nullptr}});
  }
  guard.Succeeded(key, ctx.address);
  // A copy of the fields is returned with the hash removed and the report id added.
  store::Map fields = report->fields;
  fields.erase("sharePasswordHash");
  json::object out = store::MapToJson(fields);
  out["id"] = report_id;
  return CallOutcome::Ok(json::object{{"report", std::move(out)}});
}

}  // namespace

// Lower-case hex, two characters per byte with the high nibble first: byte 0xA3 becomes "a3", and
// the 32-byte digest becomes 64 characters.
std::string Sha256Hex(std::string_view text) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : digest) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

functions::FunctionDefinition GenerateAiAnalysisFunction(store::Store& store,
                                                         jobs::TimeZoneCache& zones,
                                                         AnalysisWriter& rules,
                                                         AnalysisWriter* model) {
  functions::FunctionDefinition d;
  d.name = "generateAiAnalysis";
  d.calls_per_minute = 10;
  // The store, zones and rules writer are captured by reference and must outlive the definition;
  // the model is captured as a pointer that may be null.
  d.run = [&store, &zones, &rules, model](const CallContext& ctx, const json::value& data) {
    return AiAnalysis(store, zones, rules, model, ctx, data);
  };
  return d;
}

functions::FunctionDefinition GenerateReportFunction(store::Store& store,
                                                     jobs::TimeZoneCache& zones) {
  functions::FunctionDefinition d;
  d.name = "generateReport";
  d.calls_per_minute = 5;
  d.run = [&store, &zones](const CallContext& ctx, const json::value& data) {
    return Report(store, zones, ctx, data);
  };
  return d;
}

functions::FunctionDefinition VerifyReportPasswordFunction(store::Store& store, ShareGuard& guard) {
  functions::FunctionDefinition d;
  d.name = "verifyReportPassword";
  // The check is callable without signing in, which is why VerifyPassword never reads ctx.caller
  // and relies on ShareGuard and the per-minute limit.
  d.requires_auth = false;
  d.calls_per_minute = 20;
  d.run = [&store, &guard](const CallContext& ctx, const json::value& data) {
    return VerifyPassword(store, guard, ctx, data);
  };
  return d;
}

}  // namespace tessiv::analysis
