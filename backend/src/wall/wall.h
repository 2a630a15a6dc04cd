// The wall's server logic in one piece for the executable: mention notifications and
// the GIF service of the picker.
#ifndef TESSIV_WALL_WALL_H_
#define TESSIV_WALL_WALL_H_

#include "app/router.h"
#include "store/store.h"
#include "triggers/trigger_runner.h"
#include "wall/mentions.h"

namespace tessiv::wall {

class Wall {
 public:
  // `store` must outlive this object, which must outlive the runner it is installed in.
  explicit Wall(store::Store& store) : mentions_(store) {}

  // Call before starting the runner.
  void Install(triggers::TriggerRunner& runner);
  // Adds the GIF service under kGifPrefix.
  static void Mount(app::Router& router);

 private:
  Mentions mentions_;
};

}  // namespace tessiv::wall

#endif  // TESSIV_WALL_WALL_H_
