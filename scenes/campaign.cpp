#include "scenes/campaign.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "menus/main_menu_new.h"
#include "platform/engine/store.h"
#include "platform/engine/ui/ui.h"
#include "progress/prefs.h"
#include "progress/weapons_info.h"
#include "scenes/bootstrap.h"
#include "scenes/level_run.h"
#include "scenes/scenes.h"

namespace scenes {
namespace {

bool Press(const engine::Runtime& rt, const std::string& path) {
  engine::Object* o = rt.FindByPath(path);
  auto* button = o ? o->GetComponent<engine::ui::Button>() : nullptr;
  return button && button->Press();
}

}  // namespace

bool ParseShopStrategy(const std::string& name, ShopStrategy& out) {
  if (name == "buy-best") {
    out = ShopStrategy::BuyBest;
    return true;
  }
  if (name == "stock") {
    out = ShopStrategy::Stock;
    return true;
  }
  return false;
}

const char* ShopStrategyName(ShopStrategy s) {
  return s == ShopStrategy::BuyBest ? "buy-best" : "stock";
}

// [SECTION] One seed's campaign

CampaignRun::CampaignRun(engine::Runtime& rt, CampaignOptions options) : rt_(rt), options_(options) {
  CreateLongLivedObjects();
  // Starting further on: the levels before are won, as the level list needs to unlock `from`.
  if (options_.from > 1 && engine::Settings::GetInt("LastLevelComplete", 0) < options_.from - 1)
    engine::Settings::SetInt("LastLevelComplete", options_.from - 1);
}

bool CampaignRun::FramesUntil(const std::function<bool()>& done, int maxFrames) {
  for (int i = 0; i < maxFrames; ++i) {
    if (done()) return true;
    rt_.Frame(LevelRun::kFrameStep);
  }
  return done();
}

bool CampaignRun::OpenMenu() {
  rt_.LoadScene(kMainMenu);
  // The menu is ready once its controller has started (it loads the catalogue then).
  return FramesUntil(
      [this] {
        if (rt_.GetActiveScene().name != kMainMenu) return false;
        auto* menu = engine::FindComponent<MainMenuNew>();
        return menu && menu->weaponsInfo != nullptr;
      },
      600);
}

// In the shop, through its buttons: the dearest weapon that is owned or that the cash
// covers; bought (which equips it) or equipped when it is not the one in hand.
void CampaignRun::Shop() {
  if (!OpenMenu()) return;
  auto* menu = engine::FindComponent<MainMenuNew>();
  if (!Press(rt_, "MenuCanvas/WeaponsButton")) return;
  const auto& weapons = menu->weaponsInfo->weapons;
  Prefs& prefs = *Prefs::Instance();
  int32_t cash = prefs.CurrentCash();
  int best = -1;
  for (size_t i = 0; i < weapons.size(); ++i) {
    bool available = prefs.HasWeapon(static_cast<int>(i)) || weapons[i]->price <= cash;
    if (available && (best < 0 || weapons[i]->price > weapons[static_cast<size_t>(best)]->price))
      best = static_cast<int>(i);
  }
  if (best < 0 || prefs.SelectedWeapon() == best) return;
  if (!Press(rt_, "WeaponCanvas/WeaponList/Weapon" + std::to_string(best))) return;
  if (prefs.HasWeapon(best))
    Press(rt_, "WeaponCanvas/Display/EquipButton");
  else
    Press(rt_, "WeaponCanvas/Display/BuyButton");  // buying equips
  rt_.Frame(LevelRun::kFrameStep);
}

std::string CampaignRun::EquippedName() const {
  auto catalogue = WeaponsInfo::LoadCatalogue();
  int32_t selected = Prefs::Instance()->SelectedWeapon();
  // The level plays weapon 0 for a stored position outside the catalogue.
  if (selected < 0 || static_cast<size_t>(selected) >= catalogue->weapons.size()) selected = 0;
  return catalogue->weapons[static_cast<size_t>(selected)]->weaponName;
}

void CampaignRun::Play(const std::function<void(const CampaignLevel&)>& onLevel) {
  LevelRun run(rt_, PlayMode::Bot);
  for (int64_t n = options_.from; n <= options_.to; ++n) {
    auto level = static_cast<int32_t>(n);
    if (options_.strategy == ShopStrategy::BuyBest) Shop();
    CampaignLevel out;
    out.level = level;
    out.weapon = EquippedName();
    while (out.attempts < options_.maxAttempts) {
      ++out.attempts;
      run.Start(level);
      run.RunToEnd(options_.maxAttemptSeconds);
      LevelRunResult r = run.Result();
      out.enemies = r.enemies;
      out.simSeconds += r.simSeconds;
      if (r.outcome == "won") {
        out.won = true;
        out.winSeconds = r.simSeconds;
        break;
      }
    }
    out.cash = Prefs::Instance()->CurrentCash();
    onLevel(out);
    if (!out.won) return;
  }
}

// [SECTION] Summing up the seeds

double Percentile(std::vector<double> values, double q) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  double pos = std::clamp(q, 0.0, 1.0) * static_cast<double>(values.size() - 1);
  auto lo = static_cast<size_t>(std::floor(pos));
  size_t hi = std::min(lo + 1, values.size() - 1);
  return values[lo] + (values[hi] - values[lo]) * (pos - static_cast<double>(lo));
}

LevelSummary SummarizeLevel(const std::vector<CampaignLevel>& seeds) {
  LevelSummary s;
  std::vector<double> attempts, winSeconds, cash;
  int64_t wins = 0, played = 0;
  for (const CampaignLevel& c : seeds) {
    s.level = c.level;
    s.enemies = std::max(s.enemies, c.enemies);
    ++s.seeds;
    attempts.push_back(c.attempts);
    s.attemptsMax = std::max(s.attemptsMax, c.attempts);
    played += c.attempts;
    if (c.won) {
      ++wins;
      ++s.wonSeeds;
      winSeconds.push_back(c.winSeconds);
      if (c.attempts == 1) ++s.firstTryWins;
    }
    cash.push_back(c.cash);
    ++s.weapons[c.weapon];
  }
  if (seeds.empty()) return s;
  s.attemptsMedian = Percentile(attempts, 0.5);
  s.attemptsP90 = Percentile(attempts, 0.9);
  s.winRate = played > 0 ? static_cast<double>(wins) / static_cast<double>(played) : 0.0;
  s.winSecondsMedian = Percentile(winSeconds, 0.5);
  s.winSecondsP90 = Percentile(winSeconds, 0.9);
  s.cashMedian = Percentile(cash, 0.5);
  s.cashMin = static_cast<int32_t>(*std::min_element(cash.begin(), cash.end()));
  s.cashMax = static_cast<int32_t>(*std::max_element(cash.begin(), cash.end()));
  int32_t most = 0;
  for (const auto& [name, count] : s.weapons)
    if (count > most) {
      most = count;
      s.weapon = name;
    }
  return s;
}

}  // namespace scenes
