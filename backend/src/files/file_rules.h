// Who may upload, read and delete which files, with size and type limits per path.
#ifndef TESSIV_FILES_FILE_RULES_H_
#define TESSIV_FILES_FILE_RULES_H_

#include <cstddef>
#include <string>

#include "live/access.h"

namespace tessiv::files {

// Uploads: the path must be a known client-written path, the caller its owner, and
// the content within the path's type and size limits.
live::Decision CanUpload(const live::AuthContext& caller, const std::string& path,
                         const std::string& content_type, std::size_t size);
// The largest file any path accepts: what the listener lets an upload send.
std::size_t LargestUpload();
// Metadata reads (which reveal the download address) and deletions.
live::Decision CanReadMetadata(const live::AuthContext& caller, const std::string& path);
live::Decision CanDelete(const live::AuthContext& caller, const std::string& path);

// The first bytes agree with the declared image type (so a page cannot pass as a PNG).
bool ContentMatchesType(const std::string& content_type, std::string_view bytes);

}  // namespace tessiv::files

#endif  // TESSIV_FILES_FILE_RULES_H_
