/*
 * Works out where interface elements lie and turns pointer input into presses, clicks and
 * scrolling. Rect sizes are not cached: each is computed on request through the parent chain, up
 * to the root canvas, which takes its size from the screen. Hit testing gathers raycast targets in
 * drawing order as screen quads and searches them from the end. dispatch() routes touches to
 * press, move and release, which share the list of presses still down. Grids place their children
 * only when layout() runs, so it has to come before hit testing once their contents have changed.
 */
#include "engine/ui.h"

#include <algorithm>
#include <cmath>

#include "engine/camera.h"
#include "engine/fields.h"
#include "engine/input.h"
#include "engine/screen.h"
#include "engine/trace.h"

namespace eng {

// ---- RectTransform ---------------------------------------------------------------

void RectTransform::declare(Fields& f) {
  f("anchorMin", anchorMin);
  f("anchorMax", anchorMax);
  f("pivot", pivot);
  f("size", sizeDelta);
  f("anchoredPosition", anchoredPosition);
}

// Zero without a parent rect, which makes size() fall back to the plain sizeDelta.
Vec2 RectTransform::parentSize() const {
  Object* p = object().parent();
  return p && p->rect() ? p->rect()->size() : Vec2(0);
}

// A root canvas ignores its own anchors and sizeDelta. Elsewhere sizeDelta is added to the part of
// the parent that the anchors span: a parent 400 wide with anchors 0.25 to 0.75 and a sizeDelta of
// 20 gives 400 * 0.5 + 20 = 220.
Vec2 RectTransform::size() const {
  if (auto* c = object().getComponent<Canvas>(); c && c->isRoot()) return c->size();
  return parentSize() * (anchorMax - anchorMin) + sizeDelta;
}

// With stretched anchors the pivot picks the point between them. For a parent 200 wide with pivot
// 0.5, anchors 0 to 1 and an own pivot of 0 give (0 - 0.5) * 200 = -100, the parent's left edge.
Vec2 RectTransform::anchorReference() const {
  Object* p = object().parent();
  if (!p || !p->rect()) return Vec2(0);
  const Vec2 ps = p->rect()->size();
  const Vec2 anchor = anchorMin + (anchorMax - anchorMin) * pivot;
  return (anchor - p->rect()->pivot) * ps;
}

// The latest rect transform of an object places it, as the object's rect().
void RectTransform::attached() {
  object().rect_ = this;
  object().positioner_ = &placement_;
}

void RectTransform::detached() {
  // An older transform that leaves must not unhook the later one that has taken over the object.
  if (object().rect_ != this) return;
  object().rect_ = nullptr;
  object().positioner_ = nullptr;
}

Vec3 RectTransform::Anchored::localPosition(const Vec3& kept) const {
  const Vec2 p = rect.anchorReference() + rect.anchoredPosition;
  return {p.x, p.y, kept.z};
}

// Inverse of localPosition(): taking the anchor reference off again makes x and y read back as
// they were set. No z is stored here.
void RectTransform::Anchored::setLocalPosition(const Vec3& p) {
  rect.anchoredPosition = Vec2(p) - rect.anchorReference();
}

void RectTransform::worldCorners(Vec3 out[4]) const {
  const Vec2 s = size();
  // The local origin is the pivot, so a width of 100 with pivot 0.25 runs from -25 to 75.
  const Vec2 lo = -pivot * s, hi = (Vec2(1) - pivot) * s;
  const Mat4 m = object().worldMatrix();
  const Vec2 c[4] = {{lo.x, lo.y}, {lo.x, hi.y}, {hi.x, hi.y}, {hi.x, lo.y}};
  for (int i = 0; i < 4; ++i) out[i] = Vec3(m * Vec4(c[i], 0, 1));
}

// ---- Canvas ----------------------------------------------------------------------

void Canvas::declare(Fields& f) {
  // The enum travels as a string that f may replace; any value other than "camera" ends as
  // Overlay.
  std::string m = mode == Mode::Camera ? "camera" : "overlay";
  f("mode", m);
  mode = m == "camera" ? Mode::Camera : Mode::Overlay;
  f("camera", camera);
  f("planeDistance", planeDistance);
  f("sortOrder", sortOrder);
}

bool Canvas::isRoot() const {
  for (Object* p = object().parent(); p; p = p->parent())
    if (p->getComponent<Canvas>()) return false;
  return true;
}

// The smaller ratio wins, so the whole reference area fits. A screen of 2732 x 768 gives min(2, 1)
// = 1, and size() then reports 2732 x 768 units: the spare room widens the canvas rather than
// stretching its elements.
float Canvas::scaleFactor() const {
  return std::min(Screen::width() / ReferenceWidth, Screen::height() / ReferenceHeight);
}

Vec2 Canvas::size() const {
  const float s = scaleFactor();
  return Vec2(Screen::width(), Screen::height()) / s;
}

Mat4 Canvas::screenPlacement() const {
  // Camera mode without a camera falls through to the overlay placement.
  if (mode == Mode::Camera && camera) {
    const Camera& cam = *camera;
    // Height of the camera's view at the canvas plane. Divided by the canvas height it gives world
    // units per canvas unit: an orthographicSize of 5 shows 10 units, so 768 canvas units get k =
    // 10 / 768, about 0.013.
    const float viewHeight =
        cam.orthographic ? 2 * cam.orthographicSize : 2 * planeDistance * std::tan(glm::radians(cam.fieldOfView) / 2);
    const float k = viewHeight / size().y;
    Mat4 m = cam.object().worldMatrix();
    // Drop the camera's own scale so canvas units stay uniform.
    m[0] = glm::normalize(m[0]);
    m[1] = glm::normalize(m[1]);
    m[2] = glm::normalize(m[2]);
    m = glm::translate(m, Vec3(0, 0, -planeDistance));
    // The camera looks along its negative z while canvas z points into the screen, hence the
    // negative z scale.
    return glm::scale(m, Vec3(k, k, -k));
  }
  const float s = scaleFactor();
  // In overlay mode world units are screen pixels, with the canvas origin at the middle of the
  // screen. toScreen() relies on this when it merely drops z.
  Mat4 m = glm::translate(Mat4(1), Vec3(Screen::width() / 2.f, Screen::height() / 2.f, 0));
  return glm::scale(m, Vec3(s, s, -s));
}

std::optional<Mat4> Canvas::OnScreen::localMatrix() const {
  if (!canvas.isRoot()) return std::nullopt;
  return canvas.screenPlacement();
}

Vec2 Canvas::toScreen(const Vec3& world) const {
  if (mode == Mode::Camera && camera) return Vec2(camera->worldToScreenPoint(world));
  return Vec2(world);
}

// ---- Graphics --------------------------------------------------------------------

void Image::declare(Fields& f) {
  f("sprite", sprite);
  f("color", color);
  f("raycastTarget", raycastTarget);
  f("preserveAspect", preserveAspect);
  f("cover", cover);
  // Acts as a one-time command: it starts false on each call and is not kept. It must come after
  // "sprite", whose dimensions it reads.
  bool native = false;
  f("nativeSize", native);
  if (native) setNativeSize();
}

void Image::setNativeSize() {
  if (!sprite) return;
  // Sets sizeDelta, so the rect gets exactly the sprite's size only while its anchors coincide.
  if (auto* r = object().rect()) r->sizeDelta = Vec2(sprite->width, sprite->height);
}

void Text::declare(Fields& f) {
  // Bound straight to the field, so text arriving this way emits no trace event, unlike setText().
  f("text", text_);
  f("color", color);
  f("fontSize", fontSize);
  f("bold", bold);
  f("raycastTarget", raycastTarget);
  std::string a = align == Align::Left ? "left" : align == Align::Right ? "right" : "center";
  f("align", a);
  align = a == "left" ? Align::Left : a == "right" ? Align::Right : Align::Center;
}

void Text::setText(const std::string& t) {
  // Code may set the same text every frame; only a real change reaches the trace.
  if (t == text_) return;
  text_ = t;
  trace::emit("text", {{"object", object().path()}, {"text", t}});
}

// ---- Selectables -----------------------------------------------------------------

void Selectable::declare(Fields& f) {
  f("interactable", interactable);
  f("onePointer", onePointer);
  f("targetGraphic", targetGraphic);
  std::string t = transition == Transition::None ? "none" : "colorTint";
  f("transition", t);
  // Only "none" turns the tint off; any other string selects ColorTint.
  transition = t == "none" ? Transition::None : Transition::ColorTint;
  f("pressedColor", pressedColor);
}

void Selectable::attached() {
  // A target that is already set wins over the graphic found on the same object.
  if (!targetGraphic) targetGraphic = object().getComponent<Graphic>();
}

void Button::click() {
  if (!interactable) return;
  // Because the copy is what runs, a handler added during a click first runs at the next click,
  // and one removed during it still runs this time.
  auto handlers = clicks_;  // a handler may change the list
  for (auto& h : handlers) h();
}

void Toggle::declare(Fields& f) {
  Selectable::declare(f);
  f("graphic", graphic);
  // Writes the state directly, so the change handlers do not run for a declared value.
  f("isOn", on_);
}

void Toggle::setIsOn(bool on) {
  if (on == on_) return;
  // Stored before the handlers run, so a handler that sets the same value again returns at the
  // check above instead of recursing.
  on_ = on;
  auto handlers = changed_;
  for (auto& h : handlers) h(on);
}

// ---- ScrollRect ------------------------------------------------------------------

void ScrollRect::declare(Fields& f) {
  f("content", content);
  f("viewport", viewport);
  f("horizontal", horizontal);
  f("vertical", vertical);
}

void ScrollRect::scrollBy(Vec2 d) {
  if (!content) return;
  if (!horizontal) d.x = 0;
  if (!vertical) d.y = 0;
  content->setLocalPosition(content->localPosition() + Vec3(d, 0));
  // Clamping covers both axes, so content is also brought back into range along an axis that does
  // not scroll.
  clampContent();
}

// Compares the content's local position with the viewport's edges as if both were in one space, so
// the content should be a direct, unscaled and unrotated child of the viewport.
void ScrollRect::clampContent() {
  if (!content || !content->rect() || !viewportObject().rect()) return;
  RectTransform& v = *viewportObject().rect();
  RectTransform& c = *content->rect();
  const Vec2 vs = v.size(), cs = c.size();
  Vec3 p = content->localPosition();
  // Returns the position that leaves no gap at either viewport edge. With a viewport of 300 and
  // content of 500, both with pivot 0.5, the viewport spans -150 to 150; at pos 130 the content's
  // low edge is at -120, so pos drops by 30 to 100.
  auto clampAxis = [](float pos, float cPivot, float cSize, float vPivot, float vSize, bool alignHigh) {
    const float vLo = -vPivot * vSize, vHi = (1 - vPivot) * vSize;
    float lo = pos - cPivot * cSize, hi = pos + (1 - cPivot) * cSize;
    // Content that fits does not scroll: it is pinned to the left edge on x and to the top edge on
    // y.
    if (cSize <= vSize) return alignHigh ? pos + (vHi - hi) : pos + (vLo - lo);
    if (hi < vHi) pos += vHi - hi;
    else if (lo > vLo) pos -= lo - vLo;
    return pos;
  };
  p.x = clampAxis(p.x, c.pivot.x, cs.x, v.pivot.x, vs.x, false);
  p.y = clampAxis(p.y, c.pivot.y, cs.y, v.pivot.y, vs.y, true);
  content->setLocalPosition(p);
}

void ScrollRect::scrollIntoView(Object& element) {
  if (!content || !element.rect() || !viewportObject().rect()) return;
  Vec3 corners[4];
  element.rect()->worldCorners(corners);
  // Going through world space lets the element sit at any depth below the content; the box around
  // its four corners is what gets compared.
  const Mat4 toViewport = glm::inverse(viewportObject().worldMatrix());
  Vec2 lo(1e30f), hi(-1e30f);
  for (auto& w : corners) {
    const Vec2 l = Vec2(toViewport * Vec4(w, 1));
    lo = glm::min(lo, l);
    hi = glm::max(hi, l);
  }
  RectTransform& v = *viewportObject().rect();
  const Vec2 vLo = -v.pivot * v.size(), vHi = (Vec2(1) - v.pivot) * v.size();
  Vec2 d(0);
  for (int a = 0; a < 2; ++a) {
    // The upper or right edge is tested first, so an element larger than the viewport and sticking
    // out on both sides is aligned by that edge. With a viewport of -150 to 150, an element from
    // -200 to -120 moves by +50.
    if (hi[a] > vHi[a]) d[a] = vHi[a] - hi[a];
    else if (lo[a] < vLo[a]) d[a] = vLo[a] - lo[a];
  }
  scrollBy(d);
}

// ---- GridLayout ------------------------------------------------------------------

void GridLayout::declare(Fields& f) {
  f("cellSize", cellSize);
  f("spacing", spacing);
  f("paddingLeft", paddingLeft);
  f("paddingRight", paddingRight);
  f("paddingTop", paddingTop);
  f("paddingBottom", paddingBottom);
  f("columns", columns);
  f("fitHeight", fitHeight);
}

void GridLayout::arrange() {
  RectTransform* own = object().rect();
  if (!own) return;
  std::vector<Object*> items;
  // Skipped children take no cell, so the remaining ones close up.
  for (std::size_t i = 0; i < object().childCount(); ++i)
    if (Object* c = object().child(i); c->activeSelf() && !c->destroyed() && c->rect()) items.push_back(c);
  const float width = own->size().x;
  int cols = columns;
  if (cols <= 0) {
    // A step of 0 or less, or a width of very many cells, fits no sensible count: 1 to 100,000.
    const float step = cellSize.x + spacing.x;
    // The last column needs no gap after it, so one spacing is added to the width. Cells of 100
    // with spacing 10 in a width of 540 give 550 / 110 = 5 columns, which fill 5 * 100 + 4 * 10 =
    // 540.
    const float fit = step > 0 ? std::floor((width - paddingLeft - paddingRight + spacing.x) / step) : 1;
    cols = fit >= 1 ? int(std::min(fit, 100000.f)) : 1;  // NaN fails the test
  }
  for (std::size_t i = 0; i < items.size(); ++i) {
    RectTransform& r = *items[i]->rect();
    const int row = int(i) / cols, col = int(i) % cols;
    // Anchoring to the top-left corner makes positions independent of the grid's height, which may
    // change below. The pivot terms cancel each child's own pivot: item 5 of 4 columns is row 1,
    // column 1, and with cells of 100, spacing 10, no padding and pivot 0.5 it lands at (160,
    // -160).
    r.anchorMin = r.anchorMax = Vec2(0, 1);
    r.sizeDelta = cellSize;
    r.anchoredPosition = Vec2(paddingLeft + col * (cellSize.x + spacing.x) + r.pivot.x * cellSize.x,
                              -(paddingTop + row * (cellSize.y + spacing.y) + (1 - r.pivot.y) * cellSize.y));
  }
  if (fitHeight) {
    // Rounds up: 9 items in 4 columns make (9 + 3) / 4 = 3 rows. No items make 0 rows, and the max
    // below keeps the spacing from counting as -1 gaps.
    const int rows = (int(items.size()) + cols - 1) / cols;
    const float h = paddingTop + paddingBottom + rows * cellSize.y + std::max(0, rows - 1) * spacing.y;
    // Solves size() for sizeDelta, so that the resulting height is h even when the anchors stretch
    // with the parent.
    own->sizeDelta.y = h - own->parentSize().y * (own->anchorMax.y - own->anchorMin.y);
  }
}

// ---- UISystem --------------------------------------------------------------------

Canvas* UISystem::canvasOf(const Object& o) {
  Canvas* found = nullptr;
  for (const Object* p = &o; p; p = p->parent())
    if (auto* c = p->getComponent<Canvas>()) found = c;
  return found;
}

namespace {

struct Quad {
  Vec2 p[4];
  // A point is inside a convex quad when it lies on the same side of each edge. Comparing signs
  // with each other, not with a fixed one, accepts either winding, and a point on an edge line
  // counts as neither side. For a square from 0 to 10, (15, 5) gives -1 at the left edge but +1 at
  // the right one, so it is outside.
  bool contains(Vec2 q) const {
    if (!std::isfinite(q.x) || !std::isfinite(q.y)) return false;  // NaN would pass every edge test
    int sign = 0;
    for (int i = 0; i < 4; ++i) {
      const Vec2 a = p[i], b = p[(i + 1) % 4];
      const float cross = (b.x - a.x) * (q.y - a.y) - (b.y - a.y) * (q.x - a.x);
      const int s = cross > 0 ? 1 : (cross < 0 ? -1 : 0);
      if (s == 0) continue;
      if (sign == 0) sign = s;
      else if (s != sign) return false;
    }
    return true;
  }
};

Quad screenQuad(const RectTransform& r, const Canvas& c) {
  Vec3 w[4];
  r.worldCorners(w);
  Quad q;
  for (int i = 0; i < 4; ++i) q.p[i] = c.toScreen(w[i]);
  return q;
}

// Canvases in drawing order: by sort order, then as authored.
std::vector<Canvas*> rootCanvases(World& w) {
  std::vector<Canvas*> all, roots;
  w.findComponents(all);
  for (Canvas* c : all)
    if (c->isRoot() && c->enabled()) roots.push_back(c);
  std::stable_sort(roots.begin(), roots.end(), [](Canvas* a, Canvas* b) { return a->sortOrder < b->sortOrder; });
  return roots;
}

struct Candidate {
  Graphic* g;
  // A copy of the clip stack at this point of the walk, since the shared one is popped again
  // later.
  std::vector<Quad> clips;
  Quad quad;
};

// Visits parents before children and siblings in order, so later entries lie on top. An inactive
// object takes its whole subtree out.
void collect(Object& o, const Canvas& canvas, std::vector<Quad>& clips, std::vector<Candidate>& out) {
  if (!o.activeSelf() || o.destroyed()) return;
  bool clipped = false;
  if (auto* s = o.getComponent<ScrollRect>(); s && s->enabled() && s->viewportObject().rect()) {
    // Pushed before the object's own graphics are gathered, so those are clipped to the viewport
    // too.
    clips.push_back(screenQuad(*s->viewportObject().rect(), canvas));
    clipped = true;
  }
  if (o.rect())
    for (auto& c : o.components())
      if (auto* g = dynamic_cast<Graphic*>(c.get()); g && g->enabled() && g->raycastTarget)
        out.push_back({g, clips, screenQuad(*o.rect(), canvas)});
  for (std::size_t i = 0; i < o.childCount(); ++i) collect(*o.child(i), canvas, clips, out);
  if (clipped) clips.pop_back();
}

template <class F>
Object* handlerAncestor(Object* o, F&& accepts) {
  for (; o; o = o->parent())
    if (accepts(*o)) return o;
  return nullptr;
}

bool takesPointer(Object& o) {
  // Ignores interactable on purpose of the search: a button switched off still ends it, so the
  // press does not pass to an ancestor.
  if (auto* s = o.getComponent<Selectable>(); s && s->enabled()) return true;
  return o.getComponent<PointerHandlers>() != nullptr;
}

}  // namespace

void UISystem::layout(World& w) {
  std::vector<GridLayout*> grids;
  w.findComponents(grids);
  for (GridLayout* g : grids)
    if (g->enabled()) g->arrange();
}

// Takes the last graphic drawn under the point, whether or not anything handles it, so a plain
// raycast target covers the buttons beneath it.
Graphic* UISystem::hitTest(World& w, Vec2 screen) {
  std::vector<Candidate> all;
  for (Canvas* c : rootCanvases(w)) {
    std::vector<Quad> clips;
    collect(c->object(), *c, clips, all);
  }
  for (auto it = all.rbegin(); it != all.rend(); ++it) {
    if (!it->quad.contains(screen)) continue;
    if (std::all_of(it->clips.begin(), it->clips.end(), [&](const Quad& q) { return q.contains(screen); }))
      return it->g;
  }
  return nullptr;
}

std::optional<Vec2> UISystem::screenCenter(Object& element) {
  Canvas* c = canvasOf(element);
  if (!c || !element.rect()) return std::nullopt;
  const Quad q = screenQuad(*element.rect(), *c);
  return (q.p[0] + q.p[1] + q.p[2] + q.p[3]) / 4.f;
}

void UISystem::press(World& w, int pointer, Vec2 pos) {
  Graphic* g = hitTest(w, pos);
  Press p{pointer, nullptr, nullptr, pos};
  // Marks both sides: the new press and those already down. The mark stays after the other pointer
  // lifts, which is what onePointer relies on at release.
  if (!presses_.empty()) {
    p.crowded = true;
    for (Press& other : presses_) other.crowded = true;
  }
  if (g) {
    Object* target = handlerAncestor(&g->object(), takesPointer);
    p.target = target;
    // Looked up apart from the target, so a press on a button inside a list can still turn into a
    // drag.
    if (Object* s = handlerAncestor(&g->object(), [](Object& o) { return o.getComponent<ScrollRect>() != nullptr; }))
      p.scroll = s->getComponent<ScrollRect>();
    if (target) {
      if (auto* sel = target->getComponent<Selectable>(); sel && sel->interactable) sel->pointerDown();
      if (auto* h = target->getComponent<PointerHandlers>()) {
        auto handlers = h->onDown;
        for (auto& f : handlers) f(pos);
      }
    }
  }
  // Kept even when nothing was hit, because it still crowds the presses that follow.
  presses_.push_back(p);
}

void UISystem::move(int pointer, Vec2 pos, Vec2 delta) {
  for (Press& p : presses_) {
    if (p.pointer != pointer || !p.scroll) continue;
    // Up to 10 pixels the finger may wobble and still click. Beyond that the target's pressed
    // state ends, and the first step covers the whole way from the start: after 8 and then 15
    // pixels it scrolls by 15, not 7.
    if (!p.dragging && glm::length(pos - p.start) > 10) {
      p.dragging = true;
      if (p.target)
        if (auto* sel = p.target->getComponent<Selectable>()) sel->pointerUp();
      delta = pos - p.start;
    }
    if (p.dragging) {
      Canvas* c = canvasOf(p.scroll->object());
      const float s = c ? c->scaleFactor() : 1;
      // Pixels to canvas units: at a scale of 2, a drag of 30 pixels scrolls 15 units.
      p.scroll->scrollBy(delta / s);
    }
  }
}

void UISystem::release(World& w, int pointer, Vec2 pos) {
  auto it = std::find_if(presses_.begin(), presses_.end(), [&](const Press& p) { return p.pointer == pointer; });
  if (it == presses_.end()) return;
  // Taken out of the list before any callback runs, so the rest works on a copy.
  Press p = *it;
  presses_.erase(it);
  Object* target = p.target.get();
  if (!target) return;
  auto* sel = target->getComponent<Selectable>();
  if (sel && !p.dragging) sel->pointerUp();
  if (auto* h = target->getComponent<PointerHandlers>()) {
    auto handlers = h->onUp;
    for (auto& f : handlers) f(pos);
  }
  // The onUp handlers above have run even after a drag; a click needs more: no drag, an
  // interactable target, and no crowding if it asks for one pointer.
  if (p.dragging || !sel || !sel->interactable || (p.crowded && sel->onePointer)) return;
  Graphic* g = hitTest(w, pos);
  // The pointer must end over the same target. Resolving the ancestor again lets a press on a
  // button's label and a release on its background count as one click.
  if (g && handlerAncestor(&g->object(), takesPointer) == target) sel->click();
}

void UISystem::dispatch(World& w, const Input& in) {
  for (const Touch& t : in.pointers()) {
    switch (t.phase) {
      case TouchPhase::Began: press(w, t.fingerId, t.position); break;
      case TouchPhase::Moved: move(t.fingerId, t.position, t.deltaPosition); break;
      case TouchPhase::Ended:
      case TouchPhase::Canceled: release(w, t.fingerId, t.position); break;
      default: break;
    }
  }
  // A pointer that went without an end (input cleared) is no longer on the screen.
  std::erase_if(presses_, [&](const Press& p) {
    return std::none_of(in.pointers().begin(), in.pointers().end(),
                        [&](const Touch& t) { return t.fingerId == p.pointer; });
  });
}

}  // namespace eng
