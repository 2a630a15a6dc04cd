#include "erasure/erasure_plan.h"

namespace tessiv::erasure {

const std::vector<CollectionPlan>& ErasurePlan() {
  static const auto* plan = new std::vector<CollectionPlan>{
      // The profile and everything kept for the member alone: erased. Other members'
      // notifications and ledger entries quote the member's name: anonymised.
      {"users/*", Fate::kEraseOwnByPath},
      {"users/*/notifications/*", Fate::kEraseOwnByPath},
      {"users/*/ledger/*", Fate::kEraseOwnByPath},
      {"users/*/meta/*", Fate::kEraseOwnByPath},
      {"users/*/engagement/*", Fate::kEraseOwnByPath},
      {"users/*/activity/*", Fate::kEraseOwnByPath},
      {"users/*/coinEvents/*", Fate::kEraseOwnByPath},
      {"wallets/*", Fate::kEraseOwnByPath},
      {"managerScopes/*", Fate::kEraseOwnByPath},
      {"invitations/*", Fate::kEraseOwnByEmail},
      {"services/*", Fate::kAnonymise},
      // Check-ins and flash-mood answers are personal; the statistics and tallies
      // computed from them keep their counts, which name nobody.
      {"checkins/*", Fate::kEraseOwnByUserId},
      {"flashmoods/*", Fate::kAnonymise},
      {"flashmoods/*/responses/*", Fate::kEraseOwnByPath},
      {"flashmoods/*/counted/*", Fate::kEraseOwnByPath},
      {"flashmoodTallies/*", Fate::kAnonymise},
      {"managerStats/*", Fate::kAnonymise},
      {"reports/*", Fate::kAnonymise},
      {"aiAnalyses/*", Fate::kAnonymise},
      {"serverState/*", Fate::kAnonymise},
      // Money that moved between two people stays in the other party's history with
      // its amount; the wall keeps its posts, comments and reactions.
      {"gifts/*", Fate::kAnonymise},
      {"gifts/*/comments/*", Fate::kAnonymise},
      {"wallPosts/*", Fate::kAnonymise},
      {"wallPosts/*/comments/*", Fate::kAnonymise},
      {"leaderboards/*", Fate::kAnonymise},
      {"teamGifts/*", Fate::kAnonymise},
      {"teamGifts/*/contributions/*", Fate::kAnonymise},
      {"teamGifts/*/thankYou/*", Fate::kAnonymise},
      // Registrations to events go with the member; the event keeps its counts.
      {"events/*", Fate::kAnonymise},
      {"events/*/rsvps/*", Fate::kEraseOwnByPath},
      {"events/*/votes/*", Fate::kEraseOwnByPath},
      {"events/*/feedback/*", Fate::kEraseOwnByPath},
      // Games, duels, predictions and contests are played against others: their
      // results, scores and answers stay, under the pseudonym.
      {"challenges/*", Fate::kAnonymise},
      {"challengeKeys/*", Fate::kAnonymise},
      {"addons/*", Fate::kAnonymise},
      {"addons/blindtest/games/*", Fate::kAnonymise},
      {"addons/blindtest/games/*/players/*", Fate::kAnonymise},
      {"addons/blindtest/games/*/questions/*", Fate::kAnonymise},
      {"addons/blindtest/games/*/registrations/*", Fate::kAnonymise},
      {"addons/blindtest/games/*/responses/*", Fate::kAnonymise},
      {"addons/blindtest/games/*/reactions/*", Fate::kAnonymise},
      {"addons/blindtest/gameKeys/*", Fate::kAnonymise},
      {"addons/blindtest/gameKeys/*/seats/*", Fate::kAnonymise},
      {"addons/pronostics/leagues/*", Fate::kAnonymise},
      {"addons/pronostics/leagues/*/participants/*", Fate::kAnonymise},
      {"addons/pronostics/leagues/*/leaderboard/*", Fate::kAnonymise},
      {"addons/pronostics/leagues/*/cycleLedger/*", Fate::kAnonymise},
      {"addons/pronostics/leagues/*/responses/*", Fate::kAnonymise},
      {"addons/concours/concours/*", Fate::kAnonymise},
      {"addons/concours/concours/*/submissions/*", Fate::kAnonymise},
      {"addons/concours/concours/*/comments/*", Fate::kAnonymise},
      {"addons/concours/concours/*/votes/*", Fate::kAnonymise},
      {"departures/*", Fate::kSkip},
  };
  return *plan;
}

}  // namespace tessiv::erasure
