/*
 * Plays one seed's campaign level by level and condenses the results of many seeds into figures
 * for a level. Play shops through the menu's buttons, runs the attempts through LevelRun and hands
 * each CampaignLevel to its callback; SummarizeLevel takes such records, one per seed. Progress
 * passes between the steps through Prefs and the settings store, which SetState overwrites when a
 * level does not follow a win in the one before. PlayerStateBefore works that state out by
 * arithmetic alone, so it has to choose weapons exactly as Shop does.
 */
#include "scenes/campaign.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "menus/main_menu_new.h"
#include "platform/engine/runtime.h"
#include "platform/engine/store.h"
#include "platform/engine/ui/ui.h"
#include "progress/prefs.h"
#include "progress/weapons_info.h"
#include "scenes/bootstrap.h"
#include "scenes/level_run.h"
#include "scenes/level_scene.h"
#include "scenes/scenes.h"

namespace scenes {
namespace {

bool Press(const engine::Runtime& rt, const std::string& path) {
  engine::Object* o = rt.FindByPath(path);
  auto* button = o ? o->GetComponent<engine::ui::Button>() : nullptr;
  return button && button->Press();
}

}  // namespace

// `out` is left untouched for an unknown name, so a default set beforehand stays.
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

std::vector<int32_t> CataloguePrices() {
  std::vector<int32_t> prices;
  for (const auto& w : WeaponsInfo::LoadCatalogue()->weapons) prices.push_back(w->price);
  return prices;
}

// With prices 0, 300, 900, a reward of 500 and level 4: nothing is bought before level 1; before
// level 2 the 500 buys the second weapon and leaves 200; before level 3 the 700 does not reach
// 900. The result is cash 1200, weapons 0 and 1 owned, 1 selected.
PlayerState PlayerStateBefore(int32_t level, ShopStrategy strategy, const std::vector<int32_t>& prices,
                              int32_t winReward) {
  PlayerState st;
  st.owned.assign(prices.size(), false);
  if (!st.owned.empty()) st.owned[0] = true;  // the starting weapon
  // Summed in 64 bits and capped only at the end, so a high level with a large reward cannot
  // overflow on the way.
  int64_t cash = 0;
  for (int64_t n = 1; n < level; ++n) {
    if (strategy == ShopStrategy::BuyBest) {
      // The shop's choice (Shop below): the dearest weapon owned or affordable.
      int best = -1;
      for (size_t i = 0; i < prices.size(); ++i)
        if ((st.owned[i] || prices[i] <= cash) && (best < 0 || prices[i] > prices[static_cast<size_t>(best)]))
          best = static_cast<int>(i);
      if (best >= 0 && best != st.selected) {
        if (!st.owned[static_cast<size_t>(best)]) cash -= prices[static_cast<size_t>(best)];
        st.owned[static_cast<size_t>(best)] = true;
        st.selected = best;
      }
    }
    cash += winReward;
  }
  st.cash = static_cast<int32_t>(std::min<int64_t>(cash, std::numeric_limits<int32_t>::max()));
  return st;
}

CampaignRun::CampaignRun(engine::Runtime& rt, CampaignOptions options) : rt_(rt), options_(options) {
  // Goes first because SetState dereferences Prefs::Instance(). A `levels` list of 5, 10 starts
  // from the state before level 5, and `from` is then ignored.
  CreateLongLivedObjects();
  int32_t first = options_.levels.empty() ? options_.from : options_.levels.front();
  if (first > 1) SetState(first);
}

// Starting further on: the levels before are won, as the level list needs to unlock
// the level, with what they would have paid and bought.
void CampaignRun::SetState(int32_t level) {
  // Only raised, so a store that already records a later win keeps it, while the cash and weapons
  // below are replaced. Starting at level 7 needs 6 here.
  if (engine::Settings::GetInt("LastLevelComplete", 0) < level - 1)
    engine::Settings::SetInt("LastLevelComplete", level - 1);
  PlayerState st = PlayerStateBefore(level, options_.strategy, CataloguePrices(), kWinReward);
  Prefs& prefs = *Prefs::Instance();
  prefs.CurrentCash(st.cash);
  // Works in both directions: a weapon the computed state lacks is taken away, so purchases from
  // an earlier sampled level do not leak into this one.
  for (size_t i = 0; i < st.owned.size(); ++i)
    if (st.owned[i] != prefs.HasWeapon(static_cast<int>(i)))
      prefs.SetHasWeaponStatus(static_cast<int>(i), st.owned[i]);
  prefs.SelectedWeapon(st.selected);
}

// Tests before each frame and once more after the last, so a condition met by the final frame
// still counts. If it holds at the outset, no frame runs.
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
        // A MainMenuNew does not count until its scene is the active one.
        if (rt_.GetActiveScene().name != kMainMenu) return false;
        auto* menu = engine::FindComponent<MainMenuNew>();
        return menu && menu->weaponsInfo != nullptr;
      },
      600);
}

// In the shop, through its buttons: the dearest weapon that is owned or that the cash
// covers; bought (which equips it) or equipped when it is not the one in hand.
std::string CampaignRun::Shop() {
  // Each early return comes before the buy or equip press, so Play simply goes on with the weapon
  // already in hand.
  if (!OpenMenu()) return "";
  auto* menu = engine::FindComponent<MainMenuNew>();
  if (!Press(rt_, "MenuCanvas/WeaponsButton")) return "";
  const auto& weapons = menu->weaponsInfo->weapons;
  Prefs& prefs = *Prefs::Instance();
  int32_t cash = prefs.CurrentCash();
  int best = -1;
  for (size_t i = 0; i < weapons.size(); ++i) {
    // An owned weapon competes at its full price. With 500 cash, a 300 weapon owned and others at
    // 450 and 900, the 450 one is chosen. Equal prices go to the lower position; PlayerStateBefore
    // must keep the same rule, or sampled levels would start with other weapons than a full
    // campaign.
    bool available = prefs.HasWeapon(static_cast<int>(i)) || weapons[i]->price <= cash;
    if (available && (best < 0 || weapons[i]->price > weapons[static_cast<size_t>(best)]->price))
      best = static_cast<int>(i);
  }
  if (best < 0 || prefs.SelectedWeapon() == best) return "";
  // The paths of the Display buttons carry no weapon number, so the list entry is pressed first to
  // pick the weapon.
  if (!Press(rt_, "WeaponCanvas/WeaponList/Weapon" + std::to_string(best))) return "";
  std::string bought;
  if (prefs.HasWeapon(best)) {
    Press(rt_, "WeaponCanvas/Display/EquipButton");
  } else {
    Press(rt_, "WeaponCanvas/Display/BuyButton");  // buying equips
    // Ownership is read back, so a purchase that did not go through is not reported as one.
    if (prefs.HasWeapon(best)) bought = weapons[static_cast<size_t>(best)]->weaponName;
  }
  rt_.Frame(LevelRun::kFrameStep);
  return bought;
}

std::string CampaignRun::EquippedName() const {
  auto catalogue = WeaponsInfo::LoadCatalogue();
  int32_t selected = Prefs::Instance()->SelectedWeapon();
  // The level plays weapon 0 for a stored position outside the catalogue.
  if (selected < 0 || static_cast<size_t>(selected) >= catalogue->weapons.size()) selected = 0;
  return catalogue->weapons[static_cast<size_t>(selected)]->weaponName;
}

void CampaignRun::Play(const std::function<void(const CampaignLevel&)>& onLevel) {
  LevelRun run(rt_, PlayMode::Bot, options_.skill);
  std::vector<int32_t> levels = options_.levels;
  // The 64-bit counter lets the loop end even when `to` is the largest int32_t.
  if (levels.empty())
    for (int64_t n = options_.from; n <= options_.to; ++n) levels.push_back(static_cast<int32_t>(n));
  bool lastWon = true;
  for (size_t k = 0; k < levels.size(); ++k) {
    int32_t level = levels[k];
    // For levels 3, 4, 8: level 4 carries on from a won 3, while 8 gets a computed state, as 4
    // would after a lost 3. The first level is left out because the constructor has dealt with it.
    if (k > 0 && (level != levels[k - 1] + 1 || !lastWon)) SetState(level);
    CampaignLevel out;
    out.level = level;
    if (options_.strategy == ShopStrategy::BuyBest) out.bought = Shop();
    out.weapon = EquippedName();
    // Retries do not go back to the shop. A loss and a timeout both lead to another attempt while
    // any remain.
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
    lastWon = out.won;
    onLevel(out);
    // A player who gives up a level goes no further; sampled levels stand alone.
    if (!out.won && options_.levels.empty()) return;
  }
}

// [SECTION] Summing up the seeds

double Percentile(std::vector<double> values, double q) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  // For 10, 20, 40, 80 and q 0.9, `pos` is 2.7, giving 40 + 40 * 0.7 = 68. At q 1 `lo` is the last
  // index, and the limit on `hi` keeps it inside the list.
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
      s.attemptsMaxWon = std::max(s.attemptsMaxWon, c.attempts);
      if (c.attempts == 1) ++s.firstTryWins;
    }
    cash.push_back(c.cash);
    ++s.weapons[c.weapon];
    if (!c.bought.empty()) ++s.bought[c.bought];
  }
  // Has to come before min_element and max_element, whose results are dereferenced and need at
  // least one value.
  if (seeds.empty()) return s;
  s.attemptsMedian = Percentile(attempts, 0.5);
  s.attemptsP90 = Percentile(attempts, 0.9);
  // Divides by attempts, not seeds: one seed winning at its first try and another at its third
  // give 2 / 4 = 0.5.
  s.winRate = played > 0 ? static_cast<double>(wins) / static_cast<double>(played) : 0.0;
  s.winSecondsMedian = Percentile(winSeconds, 0.5);
  s.winSecondsP90 = Percentile(winSeconds, 0.9);
  s.cashMedian = Percentile(cash, 0.5);
  s.cashMin = static_cast<int32_t>(*std::min_element(cash.begin(), cash.end()));
  s.cashMax = static_cast<int32_t>(*std::max_element(cash.begin(), cash.end()));
  // The map runs in name order and only a greater count replaces the choice, so a tie goes to the
  // name that sorts first.
  int32_t most = 0;
  for (const auto& [name, count] : s.weapons)
    if (count > most) {
      most = count;
      s.weapon = name;
    }
  return s;
}

}  // namespace scenes
