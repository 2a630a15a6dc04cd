// File endpoints under /v1/files/<path>:
//   PUT    (signed in; Content-Type, optional X-Cache-Control) → metadata with downloadURL
//   GET ?metadata=1 (signed in, same organisation)              → metadata
//   GET ?token=…   (anyone holding the address)                 → the contents, with ranges
//   DELETE (the owner)                                          → {}
#ifndef TESSIV_FILES_FILE_API_H_
#define TESSIV_FILES_FILE_API_H_

#include <string>
#include <string_view>

#include "auth/auth_service.h"
#include "files/file_store.h"
#include "net/http_types.h"

namespace tessiv::files {

inline constexpr std::string_view kFilesPrefix = "/v1/files/";

// Download addresses start with the account service's public address.
net::HttpHandler MakeFileHandler(FileStore& files, auth::AuthService& auth);

// Lets uploads send files up to the largest the rules allow, streamed to disk; with
// the listener's spool folder at files.SpoolDir(), a stored upload is moved, not copied.
net::BodyRoute UploadBodyRoute();

// Parses a Range header against a size: false when it cannot be satisfied.
// An absent or unsupported header leaves `*whole` true.
bool ParseRange(std::string_view header, int64_t size, int64_t* first, int64_t* last, bool* whole);

}  // namespace tessiv::files

#endif  // TESSIV_FILES_FILE_API_H_
