// ToggleSwap: the toggle's background image is clear exactly while the toggle is on.
#include <gtest/gtest.h>

#include "ar/toggle_swap.h"
#include "engine/engine.h"
#include "tests/support/files.h"

namespace {

TEST(ToggleSwap, TheBackgroundVanishesWhileTheToggleIsOnFromTheFirstFrame) {
  eng::Engine::Config c;
  c.deviceRoot = test_support::tempFolder("toggle").string();
  eng::Engine e(c);
  eng::Object* o = e.world().create("Toggle");
  auto* background = o->addComponent<eng::Image>();
  background->color = {0.2f, 0.4f, 0.6f, 1};
  auto* toggle = o->addComponent<eng::Toggle>();
  toggle->targetGraphic = background;
  // Switched on before ToggleSwap is added, so the first frame must pick up a state that no click
  // announced.
  toggle->setIsOn(true);
  o->addComponent<ToggleSwap>()->targetToggle = toggle;
  e.frame(1.f / 60);
  // Only alpha drops to 0; red, green and blue stay.
  EXPECT_EQ(background->color, (eng::Color{0.2f, 0.4f, 0.6f, 0}));
  EXPECT_EQ(toggle->transition, eng::Selectable::Transition::None);
  toggle->click();
  // From here no frame runs between click and check, so the change must happen within the click
  // itself.
  EXPECT_EQ(background->color.a, 1);
  toggle->click();
  EXPECT_EQ(background->color.a, 0);
}

}  // namespace
