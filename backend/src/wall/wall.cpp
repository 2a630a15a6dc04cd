/*
 * Registers each mention trigger definition with the runner and mounts the GIF handler under
 * kGifPrefix.
 */
#include "wall/wall.h"

#include "wall/gif_library.h"

namespace tessiv::wall {

void Wall::Install(triggers::TriggerRunner& runner) {
  for (auto& definition : mentions_.Definitions()) runner.Register(std::move(definition));
}

void Wall::Mount(app::Router& router) {
  router.Mount(std::string(kGifPrefix), net::HttpHandler(ServeGifs));
}

}  // namespace tessiv::wall
