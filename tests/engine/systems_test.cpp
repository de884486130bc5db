// Input, UI dispatch, physics, animation, audio and random ranges.
#include <cmath>

#include "engine/animation.h"
#include "engine/audio.h"
#include "engine/camera.h"
#include "engine/input.h"
#include "engine/physics.h"
#include "engine/random.h"
#include "engine/scene_file.h"
#include "engine/screen.h"
#include "engine/ui.h"
#include "helpers.h"

using namespace testing_support;
using eng::Vec2;

// Events are fed in first, and sample then turns what has arrived into the state of one frame.
// Each pair of steps below therefore stands for one frame.
TEST(Input, TouchPhasesAndPerFrameMovement) {
  eng::Input in;
  in.touchDown(3, {10, 10});
  in.sample();
  ASSERT_EQ(in.touchCount(), 1);
  EXPECT_EQ(in.getTouch(0).phase, eng::TouchPhase::Began);
  in.touchMove(3, {40, 12});
  in.sample();
  EXPECT_EQ(in.getTouch(0).phase, eng::TouchPhase::Moved);
  // Movement is counted from the position at the last sample: 40 - 10 = 30 and 12 - 10 = 2.
  EXPECT_EQ(in.getTouch(0).deltaPosition, Vec2(30, 2));
  in.sample();
  // A sample without a new event keeps the finger down but ends its movement.
  EXPECT_EQ(in.getTouch(0).phase, eng::TouchPhase::Stationary);
  in.touchUp(3, {40, 12});
  in.sample();
  // A lifted finger stays in the list for one more sample, so that code can see the end; the next
  // sample drops it.
  EXPECT_EQ(in.getTouch(0).phase, eng::TouchPhase::Ended);
  in.sample();
  EXPECT_EQ(in.touchCount(), 0);
  in.keyPressed(eng::keyFromName("Escape"));
  in.sample();
  EXPECT_TRUE(in.getKeyDown(eng::Key::Escape));
  in.sample();
  // A key counts as newly pressed for one sample, even though no release was sent.
  EXPECT_FALSE(in.getKeyDown(eng::Key::Escape));
}

TEST(Input, TheLeftMouseButtonIsOnePointerMoreAfterTheTouches) {
  using P = eng::TouchPhase;
  eng::Input in;
  // Checks the whole state of a single pointer. An ASSERT inside a lambda leaves the lambda alone,
  // so the test goes on after a failure here.
  auto only = [&](P phase, Vec2 pos, Vec2 delta) {
    ASSERT_EQ(in.pointerCount(), 1);
    const eng::Touch& t = in.getPointer(0);
    EXPECT_EQ(t.fingerId, eng::Input::MousePointer);
    EXPECT_EQ(t.phase, phase);
    EXPECT_EQ(t.position, pos);
    EXPECT_EQ(t.deltaPosition, delta);
    EXPECT_EQ(in.touchCount(), 0) << "the mouse is no finger";
  };
  in.mouseMoved({5, 5});
  in.mouseButton(1, true);  // another button is no pointer
  in.sample();
  // Moving the mouse with the left button up makes no pointer, and neither does holding another
  // button.
  EXPECT_EQ(in.pointerCount(), 0);
  in.mouseButton(0, true);
  in.sample();
  // The press starts with no movement, although the mouse had moved to this point before it.
  only(P::Began, {5, 5}, {0, 0});
  in.sample();
  only(P::Stationary, {5, 5}, {0, 0});
  in.mouseMoved({35, 9});
  in.sample();
  only(P::Moved, {35, 9}, {30, 4});
  // A finger comes down while the mouse is held: it goes first.
  in.touchDown(2, {100, 100});
  in.mouseButton(0, false);
  in.sample();
  // The released mouse still counts for this sample, next to the finger that has just come down.
  ASSERT_EQ(in.pointerCount(), 2);
  EXPECT_EQ(in.getPointer(0).fingerId, 2);
  EXPECT_EQ(in.getPointer(1).phase, P::Ended);
  in.touchUp(2, {100, 100});
  in.sample();
  // The first of these two samples shows the finger as ended; it takes the second to empty the
  // list.
  in.sample();
  EXPECT_EQ(in.pointerCount(), 0);
  // A click within one frame shows its press, then its release.
  in.mouseButton(0, true);
  // Press and release arrive before a single sample. Folding them together would lose the click,
  // so the release is held back for the next sample.
  in.mouseButton(0, false);
  in.sample();
  only(P::Began, {35, 9}, {0, 0});
  in.sample();
  only(P::Ended, {35, 9}, {0, 0});
  in.sample();
  EXPECT_EQ(in.pointerCount(), 0);
}

// Follows a click from input to handler: the press is taken in one frame, the release in a later
// one, and the handler runs on the release.
TEST(UI, ButtonClickOnReleaseOverTheTopMostElement) {
  auto e = makeEngine();
  ASSERT_TRUE(e->loadSceneNow("Fixture"));
  int clicks = 0;
  e->world().find("Back")->getComponent<eng::Button>()->onClick([&] { ++clicks; });
  auto center = eng::UISystem::screenCenter(*e->world().find("Back"));
  ASSERT_TRUE(center);
  EXPECT_NEAR(center->x, 60, 1e-3);  // anchored to the top-left corner
  // Screen y counts upwards from the bottom, so a point 60 below the top of a 768 high screen lies
  // at 708.
  EXPECT_NEAR(center->y, 768 - 60, 1e-3);
  e->input().touchDown(0, *center);
  e->frame(0.02f);
  // The press alone must not click, since the finger may still slide away.
  EXPECT_EQ(clicks, 0);
  e->input().touchUp(0, *center);
  e->frame(0.02f);
  EXPECT_EQ(clicks, 1);
  // An active cover on top takes the press.
  e->world().find("Cover", true)->setActive(true);
  e->input().touchDown(1, *center);
  e->frame(0.02f);
  e->input().touchUp(1, *center);
  e->frame(0.02f);
  EXPECT_EQ(clicks, 1);
  // The same point now belongs to the cover, which explains why the button's count did not move.
  EXPECT_EQ(e->ui().hitTest(e->world(), *center)->object().name(), "Cover");
}

// On a phone, sliding off a button before lifting the finger cancels the press; coming
// back onto it before lifting still clicks. The mouse acts the same.
TEST(UI, PressReleasedOffTheButtonDoesNotClickIt) {
  struct Case {
    bool mouse;
    bool backOn;  // returns onto the button before the release
    int clicks;
  };
  // The last number is the expected clicks: one if the pointer comes back onto the button before
  // the release, none if it does not, for finger and mouse alike.
  const Case cases[] = {{false, false, 0}, {false, true, 1}, {true, false, 0}, {true, true, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mouse ? "mouse" : "finger") + (c.backOn ? ", back on" : ", off"));
    auto e = makeEngine();
    ASSERT_TRUE(e->loadSceneNow("Fixture"));
    eng::Object* back = e->world().find("Back");
    int clicks = 0;
    back->getComponent<eng::Button>()->onClick([&] { ++clicks; });
    // The button's centre is at (60, 708) in this scene, so the second point is (460, 408), well
    // away from it and still on the screen.
    const Vec2 on = *eng::UISystem::screenCenter(*back), off = on + Vec2(400, -300);
    auto& in = e->input();
    // Sends the same path through either device, so the cases differ in their events and not in
    // their positions.
    auto moveTo = [&](Vec2 p) { c.mouse ? in.mouseMoved(p) : in.touchMove(0, p); };
    if (c.mouse) {
      in.mouseMoved(on);
      in.mouseButton(0, true);
    } else {
      in.touchDown(0, on);
    }
    e->frame(0.02f);
    EXPECT_TRUE(back->getComponent<eng::Button>()->pressed());
    moveTo(off);
    e->frame(0.02f);
    // Matters to the finger alone, whose release carries a position. The mouse is released
    // wherever it was last moved to.
    const Vec2 end = c.backOn ? on : off;
    if (c.backOn) {
      moveTo(on);
      // The return gets a frame of its own, so that it is seen before the release.
      e->frame(0.02f);
    }
    c.mouse ? in.mouseButton(0, false) : in.touchUp(0, end);
    e->frame(0.02f);
    EXPECT_EQ(clicks, c.clicks);
    // The pressed state must end with the release even when no click came of it, or the button
    // would go on looking held.
    EXPECT_FALSE(back->getComponent<eng::Button>()->pressed());
  }
}

// A button for one finger at a time ignores a press that another pointer shared at any
// moment, however the fingers came and went; other buttons click for every finger.
TEST(UI, AOnePointerButtonIgnoresPressesThatSharedTheScreen) {
  // The name is more than a label: every case but "alone" puts a second finger on the screen.
  struct Case {
    const char* name;
    bool onePointer;
    bool otherLiftsFirst;  // the other finger is gone again before this one lifts
    int clicks;
  };
  const Case cases[] = {{"alone", true, false, 1},
                        {"shared", true, false, 0},
                        {"shared, then alone", true, true, 0},
                        {"shared, any button", false, false, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto e = makeEngine();
    ASSERT_TRUE(e->loadSceneNow("Fixture"));
    auto* back = e->world().find("Back")->getComponent<eng::Button>();
    back->onePointer = c.onePointer;
    int clicks = 0;
    back->onClick([&] { ++clicks; });
    // The second finger lands away from the button, so merely being on the screen is enough to
    // spoil the press.
    const Vec2 on = *eng::UISystem::screenCenter(back->object()), elsewhere(700, 300);
    auto& in = e->input();
    in.touchDown(0, on);
    if (std::string(c.name) != "alone") in.touchDown(1, elsewhere);
    e->frame(0.02f);
    if (c.otherLiftsFirst) {
      // By the time the first finger lifts it is alone again, yet the press must still be ignored.
      // The button has to remember the sharing, not just count fingers at the release.
      in.touchUp(1, elsewhere);
      e->frame(0.02f);
    }
    in.touchUp(0, on);
    // In the other cases both fingers lift within one frame. For "alone" this release belongs to a
    // finger that never came down and must change nothing.
    if (!c.otherLiftsFirst) in.touchUp(1, elsewhere);
    e->frame(0.02f);
    EXPECT_EQ(clicks, c.clicks);
    // The next lone press counts again.
    in.touchDown(2, on);
    e->frame(0.02f);
    in.touchUp(2, on);
    e->frame(0.02f);
    // One more click than before in each case, so the memory of a shared press does not outlast
    // that press.
    EXPECT_EQ(clicks, c.clicks + 1);
  }
}

// Comparisons with NaN are false, so a bounds test that looks for points outside would let one
// through as a hit. Infinite coordinates are tried as well.
TEST(UI, APointThatIsNoNumberHitsNothing) {
  auto e = makeEngine();
  ASSERT_TRUE(e->loadSceneNow("Fixture"));
  e->world().find("Cover", true)->setActive(true);
  const float nan = std::nanf(""), inf = INFINITY;
  for (Vec2 p : {Vec2(nan, nan), Vec2(nan, 300), Vec2(300, inf), Vec2(-inf, inf)})
    EXPECT_EQ(e->ui().hitTest(e->world(), p), nullptr) << p.x << "," << p.y;
  int clicks = 0;
  e->world().find("Back")->getComponent<eng::Button>()->onClick([&] { ++clicks; });
  // Uncovers the button again, so that a press taken by mistake would reach it and raise the
  // count.
  e->world().find("Cover", true)->setActive(false);
  e->input().touchDown(0, Vec2(nan, nan));
  e->frame(0.02f);
  e->input().touchUp(0, Vec2(nan, nan));
  e->frame(0.02f);
  EXPECT_EQ(clicks, 0);
}

TEST(UI, CanvasScalesFromTheReferenceResolution) {
  auto e = makeEngine();
  // Exactly twice 1366 by 768 in both directions, so the button's centre moves from 60 to 120
  // units from its corner.
  eng::Screen::setSize(2732, 1536);
  ASSERT_TRUE(e->loadSceneNow("Fixture"));
  auto center = eng::UISystem::screenCenter(*e->world().find("Back"));
  EXPECT_NEAR(center->x, 120, 1e-3);
  EXPECT_NEAR(center->y, 1536 - 120, 1e-3);
  // The screen size is shared by the whole program, so it is put back for the tests that follow.
  eng::Screen::setSize(1366, 768);
}

// Builds a view 300 by 200 in the middle of the screen, with a grid of nine cells that is taller
// than the view, and then scrolls to the last cell.
TEST(UI, GridLayoutAndScrollIntoView) {
  auto e = makeEngine();
  auto& w = e->world();
  auto* canvas = w.create("Canvas");
  canvas->addComponent<eng::RectTransform>();
  canvas->addComponent<eng::Canvas>();
  auto* view = w.create("View", canvas);
  view->addComponent<eng::RectTransform>()->sizeDelta = {300, 200};
  auto* scroll = view->addComponent<eng::ScrollRect>();
  auto* content = w.create("Content", view);
  auto* rt = content->addComponent<eng::RectTransform>();
  // Anchors and pivot hang the content from the top edge at the view's full width, so the zero
  // size below still gives it a width of 300 and lets it grow downwards.
  rt->anchorMin = {0, 1};
  rt->anchorMax = {1, 1};
  rt->pivot = {0.5f, 1};
  rt->sizeDelta = {0, 0};
  auto* grid = content->addComponent<eng::GridLayout>();
  grid->cellSize = {100, 100};
  scroll->content = content;
  for (int i = 0; i < 9; ++i) w.create("Cell" + std::to_string(i), content)->addComponent<eng::RectTransform>();
  // Runs the layout directly, without a frame, because the sizes and positions are read straight
  // afterwards.
  e->ui().layout(w);
  // Cells of 100 in a width of 300 make 3 columns, so 9 cells fill 3 rows of 100, and the content
  // takes on that height by itself.
  EXPECT_NEAR(rt->size().y, 300, 1e-3);  // 3 columns, 3 rows
  auto c4 = eng::UISystem::screenCenter(*w.find("Cell4"));
  // The fifth cell is the middle one of three columns, so it sits at the screen's centre: 1366 / 2
  // = 683.
  EXPECT_NEAR(c4->x, 683, 1e-3);
  // From the screen's middle at 384, up 100 to the top of the view, then down 150 to the middle of
  // the second row: 334.
  EXPECT_NEAR(c4->y, 384 + 100 - 150, 1e-3);
  scroll->scrollIntoView(*w.find("Cell8"));
  auto c8 = eng::UISystem::screenCenter(*w.find("Cell8"));
  // The view's lower edge is at 384 - 100 = 284, and the centre of a cell 100 high that rests on
  // it is at 334.
  EXPECT_NEAR(c8->y, 384 - 50, 1e-3) << "the last row now sits at the bottom of the viewport";
}

// Found by the scene fuzzer: a cell and spacing adding up to 0 (or less) made the column
// count infinite, and a width of many cells overflowed it; both were undefined behaviour.
// A grid has at least one column and at most 100,000.
TEST(UI, GridLayoutColumnsStayInRangeForAnyCellAndWidth) {
  struct Case {
    float width, cell, spacing;
    int columns;  // expected, with three cells
  };
  // Cell plus spacing is the step that divides the width. It is 0, -100 and 0 in the first three
  // cases, each giving one column, and 300 / 100 = 3 in the last.
  for (const Case& c :
       {Case{300, 0, 0, 1}, Case{300, -100, 0, 1}, Case{300, 50, -50, 1}, Case{1e12f, 1, 0, 3}, Case{300, 100, 0, 3}}) {
    SCOPED_TRACE(c.width);
    auto e = makeEngine();
    auto& w = e->world();
    auto* canvas = w.create("Canvas");
    canvas->addComponent<eng::RectTransform>();
    canvas->addComponent<eng::Canvas>();
    auto* content = w.create("Content", canvas);
    content->addComponent<eng::RectTransform>()->sizeDelta = {c.width, 100};
    auto* grid = content->addComponent<eng::GridLayout>();
    grid->cellSize = {c.cell, 10};
    grid->spacing = {c.spacing, 0};
    // Keeps the content at the height set above, so this test is about columns alone.
    grid->fitHeight = false;
    std::vector<eng::RectTransform*> cells;
    for (int i = 0; i < 3; ++i) cells.push_back(w.create("Cell", content)->addComponent<eng::RectTransform>());
    e->ui().layout(w);
    int columns = 0;
    // Counts the cells on the same line as the first. With three cells the answer cannot exceed 3,
    // which is why the very wide case expects 3 and not its real column count.
    for (auto* r : cells) columns += r->anchoredPosition.y == cells[0]->anchoredPosition.y;
    EXPECT_EQ(columns, c.columns);
  }
}

// Aims one ray through two colliders, then takes away the nearer one to show that the farther one
// was there all along.
TEST(Physics, NearestCapsuleHitThroughTheCamera) {
  auto e = makeEngine();
  ASSERT_TRUE(e->loadSceneNow("Fixture"));
  auto* near = e->world().create("Near");
  near->setLocalPosition({0, 0, 4});
  // The centre is given relative to the object, so the capsule sits 0.95 above the object's
  // position.
  near->addComponent<eng::CapsuleCollider>()->center = {0, 0.95f, 0};
  auto* cam = eng::Camera::mainCamera();
  ASSERT_TRUE(cam);
  auto animal = e->world().find("Animal")->getComponent<eng::CapsuleCollider>();
  // Taking the animal's centre to the screen and back through a ray gives a line that must meet
  // the animal, whatever the camera's place in the scene.
  const Vec2 s = Vec2(cam->worldToScreenPoint(animal->worldCenter()));
  auto hit = eng::raycast(e->world(), cam->screenPointToRay(s));
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->collider->name(), "Near");
  // An inactive object's collider must no longer stop the ray.
  near->setActive(false);
  hit = eng::raycast(e->world(), cam->screenPointToRay(s));
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->collider->name(), "Animal");
  // A ray through the corner of the screen meets neither, and the result is empty instead of a far
  // hit.
  EXPECT_FALSE(eng::raycast(e->world(), cam->screenPointToRay({5, 5})));
}

TEST(Animation, StateMachineCrossFadesAndClipPlayerLoops) {
  auto e = makeEngine();
  ASSERT_TRUE(e->loadSceneNow("Fixture"));
  auto* o = eng::instantiate("gfx/Overlay", e->world().find("Canvas"));
  auto* anim = o->getComponent<eng::Animator>();
  anim->play("Fade");
  // Thirty frames of 1/60 s are 0.5 s. The alpha, the normalized time and the child's position are
  // then read at that same moment.
  frames(*e, 30, 1.f / 60);
  EXPECT_NEAR(o->getComponent<eng::Image>()->color.a, 0.5f, 0.02f);
  EXPECT_NEAR(anim->normalizedTime(), 0.5f, 0.02f);
  EXPECT_NEAR(o->findChild("Child")->localPosition().x, 5, 0.2f);

  auto* player = e->world().find("Animal")->getComponent<eng::ClipPlayer>();
  player->wrapMode = eng::WrapMode::Loop;
  ASSERT_TRUE(player->play("01_Idle"));
  frames(*e, 150);  // 2.5 s of a 2 s loop
  // A clip that did not loop would have stopped after 2 s.
  EXPECT_TRUE(player->isPlaying("01_Idle"));
  // Set before the cross-fade, since the next clip has to stop at its own end.
  player->wrapMode = eng::WrapMode::Once;
  player->crossFade("02_Klik");
  EXPECT_TRUE(player->isPlaying("02_Klik"));
  // The old clip stops counting as playing as soon as the fade begins, not when it ends.
  EXPECT_FALSE(player->isPlaying("01_Idle"));
  // Eighty frames are about 1.33 s.
  frames(*e, 80);  // past 1.2 s
  EXPECT_FALSE(player->isPlaying("02_Klik"));
}

// A cross-fade starts from the values the properties had and reaches the new state's
// values when the fade ends; a switched activation is not blended.
TEST(Animation, StateMachineCrossFadeBlendsFromTheCurrentValues) {
  auto e = makeEngine();
  std::string err;
  auto c = eng::AnimatorController::parse(
      R"({"default": "Day", "states": [
          {"name": "Day", "loop": true, "length": 1, "tracks": [
            {"path": "", "property": "alpha", "keys": [[0, 1]]},
            {"path": "Sun", "property": "position", "keys": [[0, 0, 10, 0]]}]},
          {"name": "Night", "loop": true, "length": 2, "tracks": [
            {"path": "", "property": "alpha", "keys": [[0, 0.2]]},
            {"path": "Sun", "property": "position", "keys": [[0, 100, -10, 0]]},
            {"path": "Sun", "property": "active", "keys": [[0, 0]]}]}]})",
      &err);
  ASSERT_TRUE(c) << err;
  auto* sky = e->world().create("Sky");
  auto* image = sky->addComponent<eng::Image>();
  eng::Object* sun = e->world().create("Sun", sky);
  auto* a = sky->addComponent<eng::Animator>();
  a->setController(c);
  frames(*e, 6, 0.05f);
  // Makes sure that the first state's values are in place, because the blend below starts from
  // them.
  ASSERT_FLOAT_EQ(image->color.a, 1);
  a->crossFade("Night", 0.5f);  // half of Night's 2 s: a 1 s fade
  // The new state is the current one from the start of the fade, not from its end.
  EXPECT_EQ(a->currentState(), "Night");
  struct Check {
    int frames;  // of 0.05 s since the cross-fade began
    float alpha;
    eng::Vec3 position;
  };
  // After 5 frames 0.25 s of the 1 s fade have passed: alpha is 1 - 0.25 * 0.8 = 0.8, x is 0.25 *
  // 100 = 25 and y is 10 - 0.25 * 20 = 5. The last entry, past the end, shows that the values then
  // hold.
  const Check checks[] = {
      {5, 0.8f, {25, 5, 0}}, {10, 0.6f, {50, 0, 0}}, {20, 0.2f, {100, -10, 0}}, {30, 0.2f, {100, -10, 0}}};
  int done = 0;
  for (const Check& k : checks) {
    // The table counts frames from the start of the fade, so just the difference from the last
    // check is run.
    frames(*e, k.frames - done, 0.05f);
    done = k.frames;
    SCOPED_TRACE(k.frames);
    EXPECT_NEAR(image->color.a, k.alpha, 1e-4);
    EXPECT_NEAR(glm::distance(sun->localPosition(), k.position), 0, 1e-3);
    // Already off at the first check, a quarter of the way in, because an on or off value has no
    // middle.
    EXPECT_FALSE(sun->activeSelf());
  }
}

// A state that does not loop goes on to its "next" once played out, its last key applied.
TEST(Animation, AStateGoesOnToItsNextWhenPlayedOut) {
  auto e = makeEngine();
  std::string err;
  // The second state gives no length, so its last key at 0.3 s sets when it is played out.
  auto c = eng::AnimatorController::parse(
      R"({"default": "Idle", "states": [
          {"name": "Idle", "loop": true, "length": 1, "tracks": [{"path": "", "property": "position.y", "keys": [[0, 0]]}]},
          {"name": "Klik", "loop": false, "next": "Idle", "tracks": [
            {"path": "", "property": "position.x", "keys": [[0, 0], [0.3, 30]]}]}]})",
      &err);
  ASSERT_TRUE(c) << err;
  auto* o = e->world().create("Mascot");
  auto* a = o->addComponent<eng::Animator>();
  a->setController(c);
  a->play("Klik");
  frames(*e, 5, 0.05f);
  // Five frames make 0.25 s, still short of the last key; the sixth reaches 0.3 s.
  EXPECT_EQ(a->currentState(), "Klik");
  frames(*e, 1, 0.05f);
  EXPECT_EQ(a->currentState(), "Idle");
  // The next state moves y alone, so the x of the last key stays. Had the state changed before
  // that key was applied, x would have stopped short of 30.
  EXPECT_NEAR(o->localPosition().x, 30, 1e-4);
}

TEST(Animation, AStateThatHasPlayedOutLeavesWhatCodeSetsAfterwards) {
  auto e = makeEngine();
  std::string err;
  auto c = eng::AnimatorController::parse(
      R"({"default": "Idle", "states": [{"name": "Idle"},
          {"name": "SlideIn", "length": 0.5, "tracks": [{"path": "", "property": "position", "keys": [[0, 0, -768, 0], [0.5, 0, 0, 0]]}]}]})",
      &err);
  ASSERT_TRUE(c) << err;
  auto* o = e->world().create("Panel");
  auto* a = o->addComponent<eng::Animator>();
  a->setController(c);
  a->play("SlideIn");
  // Forty frames are about 0.67 s, past the state's length of 0.5 s.
  frames(*e, 40);
  // Compared exactly: the end of the track is its last key's value, with no rest from
  // interpolation.
  EXPECT_EQ(o->localPosition(), eng::Vec3(0));
  o->setLocalPosition({0, 768, 0});
  frames(*e, 5);
  // The finished state must not write its last key again, or code could never move the panel after
  // its animation.
  EXPECT_EQ(o->localPosition(), eng::Vec3(0, 768, 0));
}

TEST(Audio, OneShotsCountAsPlayingUntilTheLastEnds) {
  auto e = makeEngine();
  ASSERT_TRUE(e->loadSceneNow("Fixture"));
  auto* src = e->world().find("Animal")->getComponent<eng::AudioSource>();
  auto clip = eng::AudioClip::load("sfx/tone");
  ASSERT_TRUE(clip);
  src->playOneShot(clip);
  // Six frames of 0.05 s put the second one-shot 0.3 s after the first, so the two have different
  // ends.
  frames(*e, 6, 0.05f);
  src->playOneShot(clip);
  EXPECT_TRUE(src->isPlaying());
  while (eng::Time::time() < 0.3f + 0.3 - 1e-6) e->frame(0.05f);
  // The loop above stops at about 0.6 s, which is 0.3 s into the second sound.
  EXPECT_TRUE(src->isPlaying()) << "the second one-shot still sounds";
  frames(*e, 2, 0.05f);
  EXPECT_FALSE(src->isPlaying());
  // The mix is stereo, so 100 frames need 200 floats; a shorter buffer would be written past its
  // end.
  std::vector<float> mix(200);
  e->audio().mix(mix.data(), 100, 48000);
}

TEST(Random, RangesAreSeededAndHonourTheirEnds) {
  eng::Random::seed(7);
  const float a = eng::Random::range(0.2f, 0.4f);
  eng::Random::seed(7);
  // The same seed gives the same bits, so the floats are compared exactly.
  EXPECT_EQ(eng::Random::range(0.2f, 0.4f), a);
  bool sawTop = false;
  for (int i = 0; i < 200000; ++i) {
    // The whole-number range leaves out its upper end, while the float range below may return it.
    const int v = eng::Random::range(-284, 284);
    ASSERT_GE(v, -284);
    ASSERT_LT(v, 284);
    // The range holds 568 values and is drawn 200,000 times, about 350 draws for each value, so
    // missing the top one by chance is next to impossible.
    sawTop |= v == 283;
    const float f = eng::Random::range(1.f, 100.f);
    ASSERT_GE(f, 1.f);
    ASSERT_LE(f, 100.f);
  }
  EXPECT_TRUE(sawTop);
  // An empty range returns its lower end; the span of zero must not become a divisor.
  EXPECT_EQ(eng::Random::range(5, 5), 5);
}

TEST(Animation, SingleAxisTrackKeepsTheOtherAxes) {
  auto e = makeEngine();
  std::string err;
  auto c = eng::AnimatorController::parse(
      R"({"default": "Idle", "states": [{"name": "Idle"},
          {"name": "Line", "length": 1, "tracks": [{"path": "", "property": "position.x", "keys": [[0, -100], [1, 100]]}]}]})",
      &err);
  ASSERT_TRUE(c) << err;
  auto* o = e->world().create("Line");
  // The y is set before the controller, so any write to the whole position would show as a lost
  // 42.
  o->setLocalPosition({0, 42, 0});
  auto* a = o->addComponent<eng::Animator>();
  a->setController(c);
  EXPECT_EQ(o->localPosition(), eng::Vec3(0, 42, 0)) << "the default state moves nothing";
  a->play("Line");
  frames(*e, 30, 1.f / 60);
  // Halfway through 1 s the value is midway between -100 and 100. It moves 200 units a second, so
  // the tolerance of 0.5 allows 2.5 ms.
  EXPECT_NEAR(o->localPosition().x, 0, 0.5f);
  // Compared exactly, since a track for one axis must leave the others as they were and not
  // rewrite them.
  EXPECT_EQ(o->localPosition().y, 42);
}

TEST(Audio, MixerPlaysVoicesFromTheirPositionsWithTheirVolume) {
  auto e = makeEngine();
  ASSERT_TRUE(e->loadSceneNow("Fixture"));
  auto* src = e->world().find("Animal")->getComponent<eng::AudioSource>();
  auto clip = eng::AudioClip::load("sfx/tone");
  ASSERT_TRUE(clip && clip->sampleRate > 0);
  // Room for 256 stereo frames, two floats for each.
  std::vector<float> out(2 * 256);
  auto peak = [&] {
    // Mixes at the clip's own rate, so no conversion changes the peak. Mixing does not move the
    // voices on; engine frames do, so repeated calls read the same stretch of sound.
    e->audio().mix(out.data(), 256, clip->sampleRate);
    float p = 0;
    for (float v : out) p = std::max(p, std::abs(v));
    return p;
  };
  EXPECT_EQ(peak(), 0.f) << "nothing plays yet";
  src->playOneShot(clip);
  const float full = peak();
  EXPECT_GT(full, 0.1f);
  src->setVolume(0.5f);
  // The volume acts on a voice that is already playing, not just on those started later.
  EXPECT_NEAR(peak(), full * 0.5f, 1e-4f);
  src->playOneShot(clip);  // a second voice from the start adds to the first
  // No frame has passed, so both voices stand at the start of the clip, and two halves add up to
  // the full peak.
  EXPECT_NEAR(peak(), full, 1e-4f);
  // Sixty frames of 0.05 s are 3 s, after which finished voices must add nothing to the mix.
  frames(*e, 60, 0.05f);  // long past the clip's end
  EXPECT_EQ(peak(), 0.f);
}
