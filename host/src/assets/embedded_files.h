// Declarations for the sources the build-time generator writes.
#ifndef TESSIV_HOST_ASSETS_EMBEDDED_FILES_H_
#define TESSIV_HOST_ASSETS_EMBEDDED_FILES_H_

#include <cstddef>

#include "assets/asset_table.h"

namespace tessiv::host::embedded {
extern const EmbeddedFile kFiles[];
extern const std::size_t kFileCount;
extern const unsigned char* const kBlob;
}  // namespace tessiv::host::embedded

#endif  // TESSIV_HOST_ASSETS_EMBEDDED_FILES_H_
