/*
 * Builds a playable arena level around an enemy generator with a fixed wave table, and plays it
 * frame by frame until an outcome is known. RunWaves stores the level, registers and loads the
 * scene, then drives the runtime itself; the scene's build function reads the level while wiring
 * the generator. Progress is shared through the generator: its wave index and its static alive,
 * killed and total counts feed both the on-screen readout and the loop's outcome checks.
 */
#include "scenes/waves_scene.h"

#include <algorithm>
#include <memory>
#include <string>

#include "game/enemy_generator.h"
#include "game/level_context.h"
#include "platform/engine/assets.h"
#include "platform/engine/runtime.h"
#include "platform/engine/store.h"
#include "platform/engine/ui/ui.h"
#include "platform/kit/arena.h"
#include "platform/kit/bot.h"
#include "platform/kit/kit.h"
#include "scenes/menu_ui.h"

namespace scenes {
namespace {

using namespace menu_ui;

// clang-format off
struct AuthoredWave { bool hunters; std::vector<int> zones; };
// List order is the order in which the generator receives the waves. Zone numbers index the
// arena's spawnZones, so a number above 23 also needs a higher minimum in BuildWavesScene.
const std::vector<AuthoredWave>& Waves() {
  static const std::vector<AuthoredWave> waves = {
      {false, {2, 3, 5, 7}},
      {true,  {9, 10, 11}},
      {false, {12, 13, 14, 15, 16, 17}},
      {true,  {16, 17, 18, 19, 20, 21, 22, 23}},
  };
  return waves;
}
// clang-format on

// "WAVE 2/4   ALIVE 3   KILLED 5/17"
class WaveReadout : public engine::Component {
 public:
  engine::Ref<engine::ui::Text> text;
  engine::Ref<EnemyGenerator> generator;
  void Update() override {
    if (!text || !generator) return;
    const int32_t waves = static_cast<int32_t>(generator->generationWaves.size());
    // The index equals the wave count once the last wave is over, so it is capped: with 4 waves,
    // index 4 shows as 4/4 rather than 5/4.
    const int32_t shown = std::min(generator->_currentWaveIndex + 1, waves);
    text->text = "WAVE " + std::to_string(shown) + "/" + std::to_string(waves) + "   ALIVE " +
                 std::to_string(EnemyGenerator::_aliveEnemies) + "   KILLED " +
                 std::to_string(EnemyGenerator::_killedEnemies) + "/" +
                 std::to_string(EnemyGenerator::enemiesShouldDie);
  }
};

kit::PlayerDef WavesPlayer() {
  kit::PlayerDef def;
  kit::WeaponDef sidearm;
  sidearm.name = "Sidearm";
  sidearm.cycleSelect = false;
  kit::WeaponDef rifle;
  rifle.name = "AssaultRifle";
  rifle.ammo = 600;
  def.weapons = {sidearm, rifle};
  def.startWeapon = 1;
  def.input = std::make_shared<kit::ScriptedInput>();
  return def;
}

}  // namespace

void BuildWavesScene() {
  // The null test must come first, since the other two read through the pointer. The 24 zones
  // cover the highest index in the wave table, 23, and the player takes start position 0.
  auto arena = kit::Arena::Load("Maps/arena");
  if (!arena || arena->spawnZones.size() < 24 || arena->playerPositions.empty())
    throw engine::ResourceError(engine::Assets::PathOf("Maps/arena.json") +
                                ": the waves scene needs the arena's start markers and 24 spawn zones");
  engine::CreateObject("Arena").AddComponent<kit::ArenaHost>().arena = arena;
  kit::MakePlayer(WavesPlayer(), arena->playerPositions[0]);

  auto& generator = engine::CreateObject("EnemyGenerator").AddComponent<EnemyGenerator>();
  generator.level = LevelContext::Read();
  const engine::Template hunter = kit::MakeEnemyTemplate(kit::HunterDef());
  const engine::Template soldier = kit::MakeEnemyTemplate(kit::SoldierDef());
  auto& points = engine::CreateObject("WavePoints");
  for (size_t k = 0; k < Waves().size(); ++k) {
    auto& group = engine::CreateObject("Wave" + std::to_string(k), &points);
    GenerationWave wave;
    wave.enemyPrefab = Waves()[k].hunters ? hunter : soldier;
    for (size_t i = 0; i < Waves()[k].zones.size(); ++i) {
      auto& p = engine::CreateObject("Point" + std::to_string(i), &group);
      // The position is local to the wave's group, so moving a group or WavePoints would shift the
      // spawn points off their zones.
      p.transform().localPosition = arena->spawnZones[static_cast<size_t>(Waves()[k].zones[i])].position;
      wave.spawnPoints.push_back(p);
    }
    generator.generationWaves.push_back(std::move(wave));
  }

  auto& hud = Canvas("WaveHUD", 1);
  engine::ui::Text& label = Label("WaveText", hud, "", kTop, {0, -40}, {1000, 48},
                                  {32, palette::kText, engine::ui::TextAlign::Center, true});
  auto& readout = hud.AddComponent<WaveReadout>();
  readout.text = &label;
  readout.generator = generator;
}

void RegisterWavesScene(engine::Runtime& rt) {
  // RunWaves calls this on every run, so an already registered scene is left as it is.
  if (!rt.FindScene(kWaves)) rt.RegisterScene({kWaves, kWavesBuildIndex, BuildWavesScene});
}

WavesRunResult RunWaves(engine::Runtime& rt, int32_t level, WavesMode mode, double maxSeconds) {
  constexpr double kStep = 1.0 / 60.0;
  WavesRunResult r;
  r.level = level;
  // Must come before the load, because the scene reads its level context while it is being built.
  engine::Settings::SetInt("currentLevel", level);
  RegisterWavesScene(rt);
  rt.LoadScene(kWaves);
  int32_t seenWave = -1;
  double nextKill = 1.0;
  bool botBound = false;
  EnemyGenerator* g = nullptr;
  // The small tolerance absorbs rounding in the frame times, so a limit of 1.0 s ends after 60
  // frames and not 61.
  while (r.simSeconds < maxSeconds - 1e-9 && !rt.quitRequested()) {
    rt.Frame(kStep);
    ++r.frames;
    // Multiplied from the frame count rather than summed, so rounding errors do not build up over
    // a long run.
    r.simSeconds = static_cast<double>(r.frames) * kStep;
    g = engine::FindComponent<EnemyGenerator>();
    kit::Player* player = kit::Player::Main();
    // Frames without a generator or player still count towards maxSeconds, so a scene that never
    // comes up ends as a timeout.
    if (!g || !player) continue;
    if (mode == WavesMode::Bot && !botBound) {
      player->input->source = std::make_shared<kit::BotInput>();
      botBound = true;
    }
    // Starting from -1 lets wave 0 count as a change. The index past the last wave is remembered
    // but not recorded.
    if (g->_currentWaveIndex != seenWave) {
      seenWave = g->_currentWaveIndex;
      if (seenWave < static_cast<int32_t>(g->generationWaves.size()))
        r.waves.push_back({seenWave, EnemyGenerator::_aliveEnemies, r.simSeconds});
    }
    if (mode == WavesMode::KillAll) {
      // Repeated each frame because later waves bring new enemies that still have their own
      // damage.
      for (auto* ai : kit::EnemyAI::All()) ai->damagePerShot = 0.0f;
      if (r.simSeconds >= nextKill) {
        // Advances by one second even when nobody can be killed. If the player first appears at
        // 3.0 s, the kills due at 1, 2 and 3 s fall on consecutive frames.
        nextKill += 1.0;
        for (auto* ai : kit::EnemyAI::All()) {
          kit::EnemyDamage* d = ai->CharacterDamageComponent.get();
          if (!d || d->dead || d->hitPoints <= 0.0f) continue;
          d->ApplyDamage(d->hitPoints + 1.0f, player->Feet());
          break;
        }
      }
    }
    if (!player->alive()) {
      r.outcome = "lost";
      break;
    }
    // Tested before the spent check, so a run that finishes its last wave with the total used up
    // counts as cleared.
    if (g->_currentWaveIndex >= static_cast<int32_t>(g->generationWaves.size())) {
      r.outcome = "cleared";
      break;
    }
    // No living enemies is not enough on its own, as that can also hold between waves; the
    // generator must have used up its total too.
    if (EnemyGenerator::_aliveEnemies == 0 && g->enemiesGenerated >= EnemyGenerator::enemiesShouldDie) {
      r.outcome = "spent";
      break;
    }
  }
  if (r.outcome.empty()) r.outcome = "timeout";
  r.total = EnemyGenerator::enemiesShouldDie;
  r.killed = EnemyGenerator::_killedEnemies;
  r.alive = EnemyGenerator::_aliveEnemies;
  r.generated = g ? g->enemiesGenerated : 0;
  return r;
}

}  // namespace scenes
