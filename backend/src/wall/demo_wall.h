// The wall of a demo organisation, so that it is alive on first start: posts of the
// last days with mentions (and their notifications), comments, reactions, one post
// only a few members see, and comments on recent gifts.
#ifndef TESSIV_WALL_DEMO_WALL_H_
#define TESSIV_WALL_DEMO_WALL_H_

#include <cstdint>
#include <string>
#include <vector>

#include "store/store.h"

namespace tessiv::wall {

// `members` lists the organisation's member ids, the accounts shown to demo users
// first. Running it again adds nothing.
store::Status SeedWallDemo(store::Store& store, const std::string& org_id,
                           const std::vector<std::string>& members, int64_t now_micros);

}  // namespace tessiv::wall

#endif  // TESSIV_WALL_DEMO_WALL_H_
