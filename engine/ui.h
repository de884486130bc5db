// 2D interface elements. A canvas lays out its elements in a reference space of
// 1366 x 768 units scaled to the screen; x right, y up, z into the screen.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/component_registry.h"
#include "engine/math.h"
#include "engine/object.h"
#include "engine/render.h"

namespace eng {

class Camera;

// Keeps its object's position as an anchored position, so that anchors follow the
// parent's size.
class RectTransform : public Component {
 public:
  ENG_TYPE(RectTransform)
  Vec2 anchorMin{0.5f}, anchorMax{0.5f}, pivot{0.5f};
  Vec2 sizeDelta{100, 100};
  Vec2 anchoredPosition{0};

  void declare(Fields& f) override;
  Vec2 size() const;  // the rect's size in canvas units
  Vec2 parentSize() const;
  // The anchor point (at this pivot) in the parent's space, relative to the parent's pivot.
  Vec2 anchorReference() const;
  // Corners in world space: bottom-left, top-left, top-right, bottom-right.
  void worldCorners(Vec3 out[4]) const;

  const Placement* placement() const override { return &placement_; }

 protected:
  void attached() override;
  void detached() override;

 private:
  // A member rather than a second base, so that casts over components stay cheap.
  struct Anchored final : Placement {
    explicit Anchored(RectTransform& r) : rect(r) {}
    Vec3 localPosition(const Vec3& kept) const override;
    void setLocalPosition(const Vec3& p) override;
    RectTransform& rect;
  } placement_{*this};
};

// A root canvas places its object over the screen, or before its camera.
class Canvas : public Component {
 public:
  ENG_TYPE(Canvas)
  static constexpr float ReferenceWidth = 1366, ReferenceHeight = 768;
  enum class Mode { Overlay, Camera };
  Mode mode = Mode::Overlay;
  Ref<Camera> camera;         // Camera mode: the canvas stands in front of this camera
  float planeDistance = 100;  // world units in front of the camera
  int sortOrder = 0;

  void declare(Fields& f) override;
  bool isRoot() const;
  float scaleFactor() const;     // screen pixels per canvas unit
  Vec2 size() const;             // canvas units covering the screen
  Mat4 screenPlacement() const;  // canvas units to world space
  const Placement* placement() const override { return &placement_; }
  // Screen pixels (origin bottom-left) of a world point on this canvas.
  Vec2 toScreen(const Vec3& world) const;

 private:
  struct OnScreen final : Placement {
    explicit OnScreen(const Canvas& c) : canvas(c) {}
    std::optional<Mat4> localMatrix() const override;  // the screen placement, when root
    const Canvas& canvas;
  } placement_{*this};
};

class Graphic : public Component {
 public:
  Color color;
  bool raycastTarget = true;
  void setColor(const Color& c) { color = c; }
};

class Image : public Graphic {
 public:
  ENG_TYPE(Image)
  std::shared_ptr<Sprite> sprite;
  bool preserveAspect = false;  // the sprite's shape fits inside the rect
  bool cover = false;           // the sprite's shape fills the rect; what overflows is cut off
  void declare(Fields& f) override;
  void setNativeSize();
};

class Text : public Graphic {
 public:
  ENG_TYPE(Text)
  enum class Align { Left, Center, Right };
  float fontSize = 32;
  Align align = Align::Center;
  bool bold = false;
  void declare(Fields& f) override;
  const std::string& text() const { return text_; }
  void setText(const std::string& t);

 private:
  std::string text_;
};

// Base of elements that take pointer presses.
class Selectable : public Component {
 public:
  bool interactable = true;
  // Clicks only for a press that had the screen to itself: one that another finger or the
  // mouse shared at any moment does nothing (a hand laid over several buttons).
  bool onePointer = false;
  Ref<Graphic> targetGraphic;
  enum class Transition { None, ColorTint };
  Transition transition = Transition::ColorTint;
  Color normalColor{1, 1, 1, 1}, pressedColor{0.78f, 0.78f, 0.78f, 1};
  bool pressed() const { return pressed_; }
  void declare(Fields& f) override;

  // Called by the pointer dispatch.
  virtual void pointerDown() { pressed_ = true; }
  virtual void pointerUp() { pressed_ = false; }
  virtual void click() {}

 protected:
  void attached() override;

 private:
  bool pressed_ = false;
};

class Button : public Selectable {
 public:
  ENG_TYPE(Button)
  void onClick(std::function<void()> f) { clicks_.push_back(std::move(f)); }
  void removeAllListeners() { clicks_.clear(); }
  void click() override;

 private:
  std::vector<std::function<void()>> clicks_;
};

// Press and release handlers without a button (the release fires for a press that began
// here, wherever it ends).
class PointerHandlers : public Component {
 public:
  ENG_TYPE(PointerHandlers)
  std::vector<std::function<void(Vec2)>> onDown, onUp;
};

class Toggle : public Selectable {
 public:
  ENG_TYPE(Toggle)
  Ref<Graphic> graphic;  // the check mark
  void declare(Fields& f) override;
  bool isOn() const { return on_; }
  void setIsOn(bool on);
  void onValueChanged(std::function<void(bool)> f) { changed_.push_back(std::move(f)); }
  void click() override { setIsOn(!on_); }

 private:
  bool on_ = false;
  std::vector<std::function<void(bool)>> changed_;
};

// A viewport that clips and scrolls its content by dragging.
class ScrollRect : public Component {
 public:
  ENG_TYPE(ScrollRect)
  Ref<Object> content;
  Ref<Object> viewport;  // defaults to this object
  bool horizontal = false, vertical = true;
  void declare(Fields& f) override;
  void scrollBy(Vec2 canvasUnits);
  void clampContent();
  // Scrolls so the element's rect lies inside the viewport.
  void scrollIntoView(Object& element);
  Object& viewportObject() { return viewport ? *viewport : object(); }
};

// Arranges its direct active children in a grid, top-left first, rows then columns, and
// sizes its own rect to fit them.
class GridLayout : public Component {
 public:
  ENG_TYPE(GridLayout)
  Vec2 cellSize{100, 100};
  Vec2 spacing{0, 0};
  float paddingLeft = 0, paddingRight = 0, paddingTop = 0, paddingBottom = 0;
  int columns = 0;  // 0: as many as fit the width
  bool fitHeight = true;
  void declare(Fields& f) override;
  void arrange();
};

// Layout, hit testing and pointer dispatch for every canvas of the world.
class Input;
class UISystem {
 public:
  void layout(World& w);
  // The top-most raycast-target element under the screen point, or null.
  Graphic* hitTest(World& w, Vec2 screen);
  void dispatch(World& w, const Input& in);
  // Screen centre of a UI element's rect; nullopt when not on a canvas.
  static std::optional<Vec2> screenCenter(Object& element);
  static Canvas* canvasOf(const Object& o);

 private:
  struct Press {
    int pointer;  // finger id, or -1 for the mouse
    Ref<Object> target;
    Ref<ScrollRect> scroll;
    Vec2 start;
    bool dragging = false;
    bool crowded = false;  // another pointer was down at some moment of this press
  };
  void press(World& w, int pointer, Vec2 pos);
  void move(int pointer, Vec2 pos, Vec2 delta);
  void release(World& w, int pointer, Vec2 pos);
  std::vector<Press> presses_;
};

}  // namespace eng
