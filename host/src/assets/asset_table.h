// The client's files as compiled into the executable: one Brotli stream per
// file inside a single blob, looked up by path without a leading "/".
#ifndef TESSIV_HOST_ASSETS_ASSET_TABLE_H_
#define TESSIV_HOST_ASSETS_ASSET_TABLE_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/result.h"

namespace tessiv::host {

struct EmbeddedFile {
  const char* path;  // "index.html", "manager/live.html"
  std::uint32_t offset;
  std::uint32_t size;      // compressed bytes in the blob
  std::uint32_t raw_size;  // bytes after decompression
};

class AssetTable {
 public:
  AssetTable(std::span<const EmbeddedFile> files, const unsigned char* blob);

  bool Contains(std::string_view key) const { return index_.contains(key); }
  std::size_t size() const { return index_.size(); }

  // Decompresses one file. Fails for an unknown key or a damaged stream.
  Result<std::string> Read(std::string_view key) const;

 private:
  std::unordered_map<std::string_view, const EmbeddedFile*> index_;
  const unsigned char* blob_;
};

// The table built into this executable (empty when the build found no client).
const AssetTable& CompiledInAssets();

// Brotli at the strongest setting, as the build-time generator stores files.
std::string BrotliCompress(std::string_view raw);

}  // namespace tessiv::host

#endif  // TESSIV_HOST_ASSETS_ASSET_TABLE_H_
