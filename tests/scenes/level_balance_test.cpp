// The packaged balance and catalogue the mission scene plays with: they load, every
// catalogue weapon has its handling, and the numbers lie in playable ranges.
#include <gtest/gtest.h>

#include "platform/engine/assets.h"
#include "platform/kit/balance.h"
#include "progress/weapons_info.h"

namespace {

TEST(PackagedBalance, LoadsWithHandlingForEveryCatalogueWeapon) {
  engine::Assets::ClearCache();
  auto balance = kit::Balance::LoadPackaged();  // the loader checks every member's range
  auto catalogue = WeaponsInfo::LoadCatalogue();
  ASSERT_FALSE(catalogue->weapons.empty());
  EXPECT_EQ(catalogue->weapons[0]->price, 0);  // the starting weapon is free
  for (const auto& w : catalogue->weapons) {
    SCOPED_TRACE(w->assetName);
    EXPECT_TRUE(balance->handling.count(w->assetName)) << "no handling: it would play with the default";
    EXPECT_GE(w->price, 0);
    EXPECT_GE(w->damage, 1.0f);
    EXPECT_GE(w->magazineSize, 1);
    EXPECT_GE(w->ammo, 0);
    EXPECT_GT(w->inaccuracy, 0.0f);
    EXPECT_LT(w->inaccuracy, 0.2f);
  }
  for (const kit::EnemyDef* e : {&balance->hunter, &balance->soldier}) {
    SCOPED_TRACE(e->name);
    EXPECT_GT(e->damagePerShot, 0.0f);  // enemies shoot back
    EXPECT_GT(e->listenRange, 0.0f);    // and hear
    EXPECT_LE(e->accuracyFar, e->accuracyNear);
  }
  EXPECT_TRUE(balance->hunter.huntPlayer);
  EXPECT_FALSE(balance->soldier.huntPlayer);
}

}  // namespace
