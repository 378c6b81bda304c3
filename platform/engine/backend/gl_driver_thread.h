#pragma once

#include "platform/engine/process_env.h"

namespace engine::backend {

// Mesa can run a context's GL calls on a thread of its own ("glthread"): the
// caller then only queues them, and the driver's own work (on a software
// rasteriser that is all the geometry work: vertex shading, clipping, binning)
// leaves the game's main thread. Mesa reads the setting when a context is made,
// so it is set before main, while the process has one thread and setenv cannot
// race a reader. A player's own mesa_glthread setting wins; other drivers
// ignore it, and the programs the game starts do not see it. The renderer
// keeps to calls the driver thread can queue without waiting (see SubData in
// render/program.h).
inline bool AskForDriverThread() {
  return SetForThisProcessOnly("mesa_glthread", "true");
}

}  // namespace engine::backend
