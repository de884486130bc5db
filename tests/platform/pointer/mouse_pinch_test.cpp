// The mouse's pinch as the runtime's input sees it, frame by frame: the window and the
// browser both make their Ctrl-drags and wheel turns into two fingers with it.
#include "platform/pointer/mouse_pinch.h"

#include <gtest/gtest.h>

namespace {

// The two fingers' distance this frame; -1 without two touches.
float spread(const eng::Input& in) {
  if (in.touchCount() != 2) return -1;
  return in.getTouch(1).position.x - in.getTouch(0).position.x;
}

TEST(MousePinch, ACtrlDragSpreadsTwoFingersWithThePointerAndTheReleaseLiftsThem) {
  eng::Input in;
  platform::MousePinch pinch;
  EXPECT_FALSE(pinch.press(in, {400, 300}, false, false)) << "without Ctrl the press is the pointer's";
  EXPECT_FALSE(pinch.press(in, {400, 300}, true, true)) << "nor is it while the pointer is held";
  in.sample();
  EXPECT_EQ(in.touchCount(), 0);

  ASSERT_TRUE(pinch.press(in, {400, 300}, true, false));
  in.sample();
  EXPECT_EQ(spread(in), 2 * platform::MousePinch::Spread);
  EXPECT_EQ(in.getTouch(0).position.y, 300);
  pinch.move(in, {450, 280});  // across counts, up and down does not
  in.sample();
  EXPECT_EQ(spread(in), 300);
  pinch.move(in, {0, 300});  // never closer than 10 pixels each side
  in.sample();
  EXPECT_EQ(spread(in), 20);
  pinch.wheel(in, 3, {0, 300}, false, 0);  // a wheel turn during the drag changes nothing
  in.sample();
  EXPECT_EQ(spread(in), 20);
  EXPECT_TRUE(pinch.release(in, {0, 300}));
  EXPECT_FALSE(pinch.active());
  in.sample();
  in.sample();
  EXPECT_EQ(in.touchCount(), 0);
  EXPECT_FALSE(pinch.release(in, {0, 300})) << "a release with no pinch is the pointer's";
}

TEST(MousePinch, TheWheelMovesFromTheNextFrameAndLiftsOnceItRests) {
  eng::Input in;
  platform::MousePinch pinch;
  pinch.wheel(in, 2, {500, 400}, true, 0);
  EXPECT_FALSE(pinch.active()) << "no wheel pinch while the pointer is held";

  pinch.wheel(in, 2, {500, 400}, false, 0);
  pinch.frame(in, 0);
  in.sample();
  EXPECT_EQ(spread(in), 200) << "the fingers come down where they start";
  pinch.frame(in, 0.1);
  in.sample();
  EXPECT_EQ(spread(in), 2 * (100 + 2 * 15));
  EXPECT_FALSE(pinch.press(in, {500, 400}, true, false)) << "a Ctrl-press during it is the pointer's";
  pinch.frame(in, 0.1 + platform::MousePinch::WheelRest + 0.01);
  EXPECT_FALSE(pinch.active());
  in.sample();
  in.sample();
  EXPECT_EQ(in.touchCount(), 0);
}

}  // namespace
