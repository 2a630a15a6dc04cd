/*
 * Reads the client files compiled into the executable. Each file is a separate Brotli stream at
 * its own offset in one shared blob, indexed by path.
 */
#include "assets/asset_table.h"

#include <brotli/decode.h>
#include <brotli/encode.h>

namespace tessiv::host {

AssetTable::AssetTable(std::span<const EmbeddedFile> files, const unsigned char* blob)
    : blob_(blob) {
  // The keys are views onto each entry's path, so the file array and its strings must outlive the
  // table. If two entries share a path, the first one wins.
  for (const auto& f : files) index_.emplace(f.path, &f);
}

Result<std::string> AssetTable::Read(std::string_view key) const {
  auto it = index_.find(key);
  if (it == index_.end()) return Result<std::string>::Fail("no such file: " + std::string(key));
  const EmbeddedFile& f = *it->second;
  std::string out(f.raw_size, '\0');
  std::size_t out_size = out.size();
  auto status = BrotliDecoderDecompress(f.size, blob_ + f.offset, &out_size,
                                        reinterpret_cast<std::uint8_t*>(out.data()));
  // A stream that decodes to any length other than the recorded raw_size counts as damaged.
  if (status != BROTLI_DECODER_RESULT_SUCCESS || out_size != f.raw_size) {
    return Result<std::string>::Fail("damaged compiled-in file: " + std::string(key));
  }
  return out;
}

std::string BrotliCompress(std::string_view raw) {
  // Allocates the encoder's worst-case size plus some headroom, then trims to the real length.
  // Returns an empty string if compression fails.
  std::string out(BrotliEncoderMaxCompressedSize(raw.size()) + 16, '\0');
  std::size_t out_size = out.size();
  bool ok = BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                                  raw.size(), reinterpret_cast<const std::uint8_t*>(raw.data()),
                                  &out_size, reinterpret_cast<std::uint8_t*>(out.data()));
  if (!ok) return {};
  out.resize(out_size);
  return out;
}

}  // namespace tessiv::host
