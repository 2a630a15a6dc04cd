// Wires the compiled-in client and settings into the host and runs it.
#include "app/identity.h"
#include "app/startup.h"
#include "assets/asset_table.h"

int main(int argc, char** argv) {
  using namespace tessiv::host;
  return RunHost(argc, argv, [] { return BuildHostConfig(CompiledInInputs(&CompiledInAssets())); });
}
