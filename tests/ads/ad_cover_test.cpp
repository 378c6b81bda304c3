// A full-screen test ad covers the game: the game clock stands while it is up, it counts
// down on the wall clock however slowly the frames come, and closing it lowers the cover.
#include "ads_fixture.h"
#include "platform/engine/cover.h"

namespace test {

TEST_F(AdsFixture, ATestAdHoldsTheGameAndCountsDownOnTheWallClock) {
  Remote(0, 1);
  auto& m = Started();
  m.ShowInGamentersticialAd();
  ASSERT_TRUE(box().showing().has_value());
  Frame();
  EXPECT_TRUE(engine::Cover::Up(engine::CoverReason::Ad));
  const double clock = rt->time();
  // One frame that came 10 s late: the frame step counts 1/60 s of it, the ad all of it.
  rt->AddStall(10.0);
  Frame();
  EXPECT_EQ(rt->time(), clock);
  ASSERT_TRUE(box().showing().has_value());
  EXPECT_TRUE(box().showing()->closable()) << "the 5 s countdown ended within the late frame";
  ASSERT_TRUE(box().Close());
  Frame();
  EXPECT_FALSE(engine::Cover::Up());
  Frame();
  EXPECT_GT(rt->time(), clock);
}

}  // namespace test
