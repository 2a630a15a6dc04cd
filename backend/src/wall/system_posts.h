// Posts the server writes on an organisation's wall when something happens elsewhere
// (a game won, an event summed up, a season ended). Every feature writes them through
// here, so they all have the shape the wall reads: the common fields of a post, the
// type's own fields, and an optional audience.
#ifndef TESSIV_WALL_SYSTEM_POSTS_H_
#define TESSIV_WALL_SYSTEM_POSTS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/store.h"

namespace tessiv::wall {

struct SystemPost {
  std::string type;         // "season_end", "blindtest_win", "challenge_win" ...
  std::string author_uid;   // Who it is about; "system" when nobody in particular.
  std::string author_name;  // Shown as the author.
  std::optional<std::string> author_photo_url;
  std::string content;
  std::optional<std::string> image_url;
  // Empty: the whole organisation sees it; otherwise only these members.
  std::vector<std::string> visible_to_uids;
  store::Map extra;                  // The type's own fields (`gameName`, `topWinner` ...).
  std::optional<int64_t> at_micros;  // Imported history; otherwise the commit time.
};

std::string WallPostsPath(const std::string& org_id);
std::string WallPostPath(const std::string& org_id, const std::string& post_id);

// The create of `post` as orgs/{org}/wallPosts/{post_id}. `post_id` is the business
// key of what caused it ("season_end_monthly_2026-11"), so a cause handled twice
// writes one post.
store::Write SystemPostWrite(const std::string& org_id, const std::string& post_id,
                             const SystemPost& post);

// Writes the post unless one with that id exists (then OK, nothing changes).
store::Status PublishSystemPost(store::Store& store, const std::string& org_id,
                                const std::string& post_id, const SystemPost& post);

}  // namespace tessiv::wall

#endif  // TESSIV_WALL_SYSTEM_POSTS_H_
