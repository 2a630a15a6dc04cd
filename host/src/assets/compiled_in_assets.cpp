#include "assets/asset_table.h"
#include "assets/embedded_files.h"

namespace tessiv::host {

// Builds the table from the generated arrays on first use and keeps it for the life of the
// process.
const AssetTable& CompiledInAssets() {
  static const AssetTable table(std::span(embedded::kFiles, embedded::kFileCount), embedded::kBlob);
  return table;
}

}  // namespace tessiv::host
