// The desktop window's mouse as the runtime's input sees it: a plain mouse is the mouse
// pointer, never a finger; a Ctrl-drag and the wheel are two fingers.
#include <SDL.h>

#include "window_test.h"

namespace {

class DesktopInput : public desktop_test::WindowTest {
 protected:
  void button(bool down, int x, int y) {
    // The pointer itself goes there first, so that no motion of the real pointer moves it.
    SDL_WarpMouseInWindow(platform_->window(), x, y);
    platform_->step(1.f / 60);
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = x;
    e.button.y = y;
    SDL_PushEvent(&e);
    platform_->step(1.f / 60);
  }
  const eng::Input& input() { return platform_->engine().input(); }
};

}  // namespace

TEST_F(DesktopInput, APlainMouseIsThePointerACtrlDragIsTwoFingers) {
  button(true, 100, 68);  // window rows count down from the top
  ASSERT_EQ(input().pointerCount(), 1);
  EXPECT_EQ(input().touchCount(), 0);
  EXPECT_EQ(input().getPointer(0).fingerId, eng::Input::MousePointer);
  EXPECT_EQ(input().getPointer(0).position, eng::Vec2(100, 700));
  button(false, 100, 68);
  platform_->step(1.f / 60);
  EXPECT_EQ(input().pointerCount(), 0);

  SDL_SetModState(KMOD_LCTRL);
  button(true, 400, 368);
  SDL_SetModState(KMOD_NONE);
  ASSERT_EQ(input().touchCount(), 2);
  EXPECT_EQ(input().pointerCount(), 2) << "the button held by the pinch is no third pointer";
  EXPECT_EQ(input().getTouch(1).position.x - input().getTouch(0).position.x, 200);
  button(false, 400, 368);
  platform_->step(1.f / 60);
  EXPECT_EQ(input().pointerCount(), 0);

  SDL_Event wheel{};
  wheel.type = SDL_MOUSEWHEEL;
  wheel.wheel.preciseY = 1;
  SDL_PushEvent(&wheel);
  platform_->step(1.f / 60);
  EXPECT_EQ(input().touchCount(), 2);
  EXPECT_EQ(input().pointerCount(), 2);
}

// Behind a modal dialog the window's presses wait, and a press that reached the app
// before the dialog came up is still released.
TEST_F(DesktopInput, BehindADialogNoPressLandsAndAHeldButtonIsStillReleased) {
  bool dialogUp = false;
  int raised = 0;
  platform_->modalDialogs([&] { return dialogUp; }, [&] { ++raised; });
  button(true, 100, 68);
  ASSERT_EQ(input().pointerCount(), 1);
  dialogUp = true;
  button(false, 100, 68);
  platform_->step(1.f / 60);
  EXPECT_EQ(input().pointerCount(), 0) << "the press from before the dialog is released";

  button(true, 200, 68);
  EXPECT_EQ(input().pointerCount(), 0) << "a click on the window behind the dialog";
  EXPECT_EQ(raised, 1) << "brings the dialog forward";
  dialogUp = false;
  button(false, 200, 68);
  EXPECT_FALSE(input().getMouseButtonUp(0)) << "no half click lands once the dialog is gone";
  EXPECT_EQ(input().pointerCount(), 0);
}
