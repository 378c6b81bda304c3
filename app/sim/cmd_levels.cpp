// tarvion-sim levels --from A --to B: the level design table, one JSON line per level.
//   {"level":12,"enemies":10,"pureProduct":10,"startMarker":12,"hunters":{"min":3,"max":5},
//    "zones":[...]}
// zones: the spawn-zone index of each spawn of the level's batch, in spawn order, for
// the spawns the scene's MaxObject does not refuse.
#include <algorithm>
#include <cstdint>
#include <iostream>
#include <limits>
#include <nlohmann/json.hpp>

#include "app/sim/commands.h"
#include "game/level_rules.h"
#include "scenes/level_scene.h"

namespace sim {
namespace {

struct LevelsArgs {
  int32_t from = 1;
  int32_t to = 1;
};

nlohmann::ordered_json LevelLine(int32_t level) {
  using namespace level_rules;
  auto product = EnemyTotal(level);
  int32_t marker = MarkerIndex(level);
  int32_t low, high;
  if (QuotaIsDrawn(level)) {
    Band band = HunterBand(level);
    low = HunterQuota(level, product.total, band.from);
    high = HunterQuota(level, product.total, band.to);
  } else {
    low = high = HunterQuota(level, product.total, 0.0f);
  }
  nlohmann::ordered_json zones = nlohmann::ordered_json::array();
  // The batch is created in one frame with no deaths: before spawn a, a enemies are
  // alive and exist, so MaxObject refuses every spawn from the MaxObject-th on.
  int32_t created = std::min(product.total, scenes::kMaxObject);
  for (int32_t alive = 0; alive < created; ++alive)
    zones.push_back(ZoneIndex(marker, product.total, alive, level));
  nlohmann::ordered_json line;
  line["level"] = level;
  line["enemies"] = product.total;
  line["pureProduct"] = product.pureProduct;
  line["startMarker"] = marker;
  line["hunters"] = {{"min", low}, {"max", high}};
  line["zones"] = zones;
  return line;
}

void AddLevelsCommand(CLI::App& app, std::function<int()>& run) {
  auto args = std::make_shared<LevelsArgs>();
  auto* cmd = app.add_subcommand("levels", "The level design table: one JSON line per level");
  cmd->add_option("--from", args->from, "First level (1 or more)")
      ->required()
      ->check(CLI::Range(1, std::numeric_limits<int32_t>::max()));
  cmd->add_option("--to", args->to, "Last level (at least --from)")
      ->required()
      ->check(CLI::Range(1, std::numeric_limits<int32_t>::max()));
  cmd->callback([args, &run] {
    run = [args]() -> int {
      if (args->to < args->from) {
        std::cerr << "tarvion-sim levels: --to (" << args->to << ") is below --from (" << args->from << ")\n";
        return 2;
      }
      for (int64_t level = args->from; level <= args->to; ++level)
        std::cout << LevelLine(static_cast<int32_t>(level)).dump() << '\n';
      std::cout.flush();
      return 0;
    };
  });
}

RegisterCommand regLevels(AddLevelsCommand);

}  // namespace
}  // namespace sim
