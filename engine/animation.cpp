/*
 * Animates scene objects in two ways. ClipPlayer blends weighted clip layers into one pose per
 * object, while Animator runs one controller state at a time and writes its tracks to object
 * properties. advanceAnimation steps the enabled players; their advance moves the clocks and calls
 * apply, which wraps the time, samples the keys and writes the result. Animator keeps a raw
 * pointer into its controller's states, so the two must change together.
 */
#include "engine/animation.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "engine/fields.h"
#include "engine/resources.h"
#include "engine/trace.h"
#include "engine/ui.h"

namespace eng {

namespace {

// Keys must be non-empty and sorted by time. Times outside their range return the first or last
// value, so the search below finds a later key that also has a predecessor. With keys at 0 and 2
// seconds, t = 0.5 gives u = 0.25.
template <class T, class Lerp>
T sample(const std::vector<Keyframe<T>>& keys, float t, Lerp lerp) {
  if (keys.size() == 1 || t <= keys.front().time) return keys.front().value;
  if (t >= keys.back().time) return keys.back().value;
  auto it = std::upper_bound(keys.begin(), keys.end(), t, [](float v, const auto& k) { return v < k.time; });
  const auto& b = *it;
  const auto& a = *(it - 1);
  const float span = b.time - a.time;
  return lerp(a.value, b.value, span > 0 ? (t - a.time) / span : 0.f);
}

Vec3 lerp3(const Vec3& a, const Vec3& b, float u) { return a + (b - a) * u; }
Quat slerpQ(const Quat& a, const Quat& b, float u) { return glm::slerp(a, b, u); }
Vec4 lerp4(const Vec4& a, const Vec4& b, float u) { return a + (b - a) * u; }

// On a 2 second length, time 5 becomes 1 when looping and 2 when not. The length check also keeps
// fmod from a zero divisor.
float wrapTime(float t, float length, bool loop) {
  if (length <= 0) return 0;
  return loop ? std::fmod(t, length) : std::min(t, length);
}

}  // namespace

// ---- ClipPlayer ------------------------------------------------------------------

void ClipPlayer::addClip(std::shared_ptr<const AnimationClip> c) { clips_[c->name] = std::move(c); }

const AnimationClip* ClipPlayer::clip(const std::string& name) const {
  auto it = clips_.find(name);
  return it == clips_.end() ? nullptr : it->second.get();
}

std::vector<std::string> ClipPlayer::clipNames() const {
  std::vector<std::string> n;
  for (auto& [k, v] : clips_) n.push_back(k);
  return n;
}

// Replaces all layers with this clip at full weight and poses the model at time 0 without waiting
// for advance. An unknown name leaves the current layers playing.
bool ClipPlayer::play(const std::string& name) {
  auto it = clips_.find(name);
  if (it == clips_.end()) return false;
  trace::emit("clip", {{"object", object().path()}, {"clip", name}});
  layers_.clear();
  layers_.push_back({it->second, 0, 1, 1, 0, wrapMode == WrapMode::Default ? WrapMode::Once : wrapMode});
  apply();
  return true;
}

bool ClipPlayer::crossFade(const std::string& name, float fade) {
  auto it = clips_.find(name);
  if (it == clips_.end()) return false;
  trace::emit("clip", {{"object", object().path()}, {"clip", name}});
  // Weight change per second: a fade of 0.5 gives 2, so going from 0 to 1 takes half a second.
  const float speed = fade > 0 ? 1 / fade : 1e9f;
  // The clip already playing keeps its time; the others fade out.
  std::erase_if(layers_, [&](const Layer& l) { return l.clip->name == name && l.weight <= 0; });
  for (Layer& l : layers_) {
    l.target = 0;
    l.fadeSpeed = speed;
  }
  auto same = std::find_if(layers_.begin(), layers_.end(), [&](const Layer& l) { return l.clip->name == name; });
  Layer layer{it->second, 0,     layers_.empty() ? 1.f : 0.f,
              1,          speed, wrapMode == WrapMode::Default ? WrapMode::Once : wrapMode};
  if (same != layers_.end()) {
    // Copying the old layer keeps its time and weight, so a clip called back while fading out
    // rises from there instead of restarting.
    layer = *same;
    layer.target = 1;
    layer.wrap = wrapMode == WrapMode::Default ? same->wrap : wrapMode;
    layers_.erase(same);
  }
  layers_.push_back(layer);
  return true;
}

// A clip that is fading out has target 0 and no longer counts here, though the overload without a
// name still sees its layer.
bool ClipPlayer::isPlaying(const std::string& name) const {
  return std::any_of(layers_.begin(), layers_.end(),
                     [&](const Layer& l) { return l.clip->name == name && l.target > 0; });
}

void ClipPlayer::stop() { layers_.clear(); }

void ClipPlayer::advance(float dt) {
  if (layers_.empty()) return;
  for (Layer& l : layers_) {
    l.time += dt;
    // Limited to the target so a long step cannot overshoot: 0.9 at speed 5 with dt 0.1 stops at
    // 1, not 1.4.
    if (l.weight < l.target) l.weight = std::min(l.target, l.weight + l.fadeSpeed * dt);
    else if (l.weight > l.target) l.weight = std::max(l.target, l.weight - l.fadeSpeed * dt);
  }
  // Must run before the removal below, so that a Once clip passing its end in this step still
  // writes its final pose. ClampForever layers are not removed at their end and keep writing
  // theirs.
  apply();
  std::erase_if(layers_, [](const Layer& l) {
    const bool ended = (l.wrap == WrapMode::Once) && l.time >= l.clip->length;
    return ended || (l.target == 0 && l.weight <= 0);
  });
}

// Remembers the object found for a name. An empty entry, such as one left by an earlier miss, is
// searched for again, so a node added later is still found.
Object* ClipPlayer::node(const std::string& name) {
  auto it = nodes_.find(name);
  if (it != nodes_.end() && it->second) return it->second.get();
  Object* o = object().name() == name ? &object() : object().findDescendant(name);
  nodes_[name] = o;
  return o;
}

void ClipPlayer::apply() {
  struct Pose {
    Vec3 p;
    Quat r;
    Vec3 s;
    float w = 0;
  };
  std::map<Object*, Pose> poses;
  for (const Layer& l : layers_) {
    if (l.weight <= 0) continue;
    const float t = wrapTime(l.time, l.clip->length, l.wrap == WrapMode::Loop);
    for (const auto& ch : l.clip->channels) {
      Object* o = node(ch.node);
      if (!o) continue;
      // Starting from the object's present transform lets a part without keys keep its value.
      auto [it, fresh] = poses.try_emplace(o, Pose{o->localPosition(), o->localRotation(), o->localScale(), 0});
      Pose& pose = it->second;
      const float total = pose.w + l.weight;
      // Running weighted average: the first layer on an object sets the pose whole, and later ones
      // take their share of the total. Weights 0.7 then 0.3 give u = 0.3. A lone layer at 0.4
      // still sets the full pose.
      const float u = fresh || pose.w <= 0 ? 1.f : l.weight / total;
      if (!ch.position.empty()) pose.p = lerp3(pose.p, sample(ch.position, t, lerp3), u);
      if (!ch.rotation.empty()) pose.r = glm::slerp(pose.r, sample(ch.rotation, t, slerpQ), u);
      if (!ch.scale.empty()) pose.s = lerp3(pose.s, sample(ch.scale, t, lerp3), u);
      pose.w = std::min(1.f, total);
    }
  }
  for (auto& [o, pose] : poses) {
    o->setLocalPosition(pose.p);
    o->setLocalRotation(glm::normalize(pose.r));
    o->setLocalScale(pose.s);
  }
}

// ---- AnimatorController ----------------------------------------------------------

const AnimatorController::State* AnimatorController::state(const std::string& name) const {
  for (const State& s : states)
    if (s.name == name) return &s;
  return nullptr;
}

// Exceptions from the JSON library and those thrown here end in the same catch, so a caller gets a
// complete controller or nullptr, never a half-read one.
std::shared_ptr<AnimatorController> AnimatorController::parse(const std::string& text, std::string* error) {
  using nlohmann::json;
  static const std::map<std::string, Property> props = {
      {"position", Property::Position},    {"rotation", Property::Rotation},    {"scale", Property::Scale},
      {"color", Property::Color},          {"alpha", Property::Alpha},          {"active", Property::Active},
      {"position.x", Property::PositionX}, {"position.y", Property::PositionY}, {"position.z", Property::PositionZ}};
  try {
    const json j = json::parse(text);
    auto c = std::make_shared<AnimatorController>();
    c->defaultState = j.value("default", std::string());
    for (const json& s : j.at("states")) {
      State st;
      st.name = s.at("name").get<std::string>();
      st.loop = s.value("loop", false);
      st.next = s.value("next", std::string());
      for (const json& t : s.value("tracks", json::array())) {
        Track tr;
        tr.path = t.value("path", std::string());
        const std::string p = t.at("property").get<std::string>();
        auto it = props.find(p);
        if (it == props.end()) throw std::runtime_error("state " + st.name + ": unknown property " + p);
        tr.property = it->second;
        for (const json& k : t.at("keys")) {
          // A key is an array of a time and up to four numbers; missing ones stay 0 and extra ones
          // are ignored. [0.5, 1, 2] becomes time 0.5 with value (1, 2, 0, 0).
          Vec4 v(0);
          for (std::size_t i = 1; i < k.size() && i <= 4; ++i) v[int(i - 1)] = k[i].get<float>();
          tr.keys.push_back({k.at(0).get<float>(), v});
        }
        if (tr.keys.empty()) throw std::runtime_error("state " + st.name + ": a track has no keys");
        // Both sample and the length taken from the last key rely on this order.
        std::sort(tr.keys.begin(), tr.keys.end(), [](auto& a, auto& b) { return a.time < b.time; });
        st.length = std::max(st.length, tr.keys.back().time);
        st.tracks.push_back(std::move(tr));
      }
      // An explicit length wins over the last key time: a longer one holds the final values, a
      // shorter one cuts the keys off.
      st.length = s.value("length", st.length);
      c->states.push_back(std::move(st));
    }
    if (c->defaultState.empty() && !c->states.empty()) c->defaultState = c->states.front().name;
    return c;
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    return nullptr;
  }
}

std::shared_ptr<AnimatorController> AnimatorController::load(const std::string& path) {
  return Resources::cached<AnimatorController>(path, [&]() -> std::shared_ptr<AnimatorController> {
    auto file = Resources::locate(path, {".controller"});
    if (!file) return nullptr;
    std::string body;
    {
      std::FILE* f = std::fopen(file->c_str(), "rb");
      if (!f) return nullptr;
      char buf[4096];
      std::size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) body.append(buf, n);
      std::fclose(f);
    }
    std::string err;
    auto c = parse(body, &err);
    if (!c) {
      Resources::reportBroken(*file, err);
      return nullptr;
    }
    c->path = path;
    return c;
  });
}

// ---- Animator --------------------------------------------------------------------

void Animator::declare(Fields& f) {
  std::shared_ptr<AnimatorController> c;
  f("controller", c);
  if (c) controller_ = c;
}

// A state entered before waking is kept; the default starts only if there was none.
void Animator::awake() {
  if (controller_ && current_.empty()) enter(controller_->defaultState, 0);
}

void Animator::setController(std::shared_ptr<const AnimatorController> c) {
  controller_ = c ? std::make_shared<AnimatorController>(*c) : nullptr;
  current_.clear();
  // The old pointer leads into the controller just replaced. If the new default state is not
  // found, enter returns early and this null keeps the animator idle.
  state_ = nullptr;
  if (controller_) enter(controller_->defaultState, 0);
}

void Animator::play(const std::string& state) {
  trace::emit("animator", {{"object", object().path()}, {"state", state}});
  enter(state, 0);
}

// The duration is a fraction of the target state's length: 0.25 into a 2 second state fades for
// 0.5 seconds.
void Animator::crossFade(const std::string& state, float normalizedDuration) {
  trace::emit("animator", {{"object", object().path()}, {"state", state}});
  const auto* s = controller_ ? controller_->state(state) : nullptr;
  enter(state, s ? normalizedDuration * s->length : 0);
}

// Not wrapped: 5 seconds into a 2 second loop gives 2.5.
float Animator::normalizedTime() const { return state_ && state_->length > 0 ? time_ / state_->length : 0; }

namespace {
Object* trackTarget(Object& root, const std::string& path) { return path.empty() ? &root : root.find(path); }

// Single-number properties travel in x, matching writeProperty and the first number after a key's
// time. Without a Graphic, colour and alpha read as 1.
Vec4 readProperty(Object& o, AnimatorController::Property p) {
  using P = AnimatorController::Property;
  Graphic* g = o.getComponent<Graphic>();
  switch (p) {
    case P::Position: return Vec4(o.localPosition(), 0);
    case P::Rotation: return Vec4(o.localEulerAngles(), 0);
    case P::Scale: return Vec4(o.localScale(), 0);
    case P::Color: return g ? Vec4(g->color.r, g->color.g, g->color.b, g->color.a) : Vec4(1);
    case P::Alpha: return Vec4(g ? g->color.a : 1, 0, 0, 0);
    case P::Active: return Vec4(o.activeSelf() ? 1 : 0, 0, 0, 0);
    case P::PositionX: return Vec4(o.localPosition().x, 0, 0, 0);
    case P::PositionY: return Vec4(o.localPosition().y, 0, 0, 0);
    case P::PositionZ: return Vec4(o.localPosition().z, 0, 0, 0);
  }
  return Vec4(0);
}

void writeProperty(Object& o, AnimatorController::Property p, const Vec4& v) {
  using P = AnimatorController::Property;
  Graphic* g = o.getComponent<Graphic>();
  switch (p) {
    case P::Position: o.setLocalPosition(Vec3(v)); break;
    case P::Rotation: o.setLocalEulerAngles(Vec3(v)); break;
    case P::Scale: o.setLocalScale(Vec3(v)); break;
    case P::Color:
      if (g) g->color = {v.x, v.y, v.z, v.w};
      break;
    case P::Alpha:
      if (g) g->color.a = v.x;
      break;
    case P::Active: o.setActive(v.x > 0.5f); break;
    case P::PositionX:
    case P::PositionY:
    case P::PositionZ: {
      Vec3 pos = o.localPosition();
      // The axis index is an enum distance, PositionY giving 1, so these three enumerators must
      // stay consecutive and in order.
      pos[int(p) - int(P::PositionX)] = v.x;
      o.setLocalPosition(pos);
      break;
    }
  }
}
}  // namespace

// Switches state and writes its first values at once. With an unknown name or no controller it
// changes nothing, and the running state goes on.
void Animator::enter(const std::string& state, float fadeSeconds) {
  const auto* s = controller_ ? controller_->state(state) : nullptr;
  if (!s) return;
  from_.clear();
  // Start values are captured before the new state writes anything. A track whose object is not
  // found gets no entry, and apply then uses its sampled value unblended.
  if (fadeSeconds > 0)
    for (const auto& t : s->tracks)
      if (Object* o = trackTarget(object(), t.path)) from_[{t.path, int(t.property)}] = readProperty(*o, t.property);
  current_ = state;
  state_ = s;
  time_ = 0;
  fade_ = fadeSeconds;
  fadeTime_ = 0;
  apply();
}

void Animator::advance(float dt) {
  if (!state_) return;
  // A state that has played out holds its last values without writing them again, so
  // that code may move what it animated afterwards.
  const bool over = !state_->loop && time_ >= state_->length && fadeTime_ >= fade_;
  // The test above used the old clocks, so the step that crosses the end still writes: at length
  // 1, going from 0.8 to 1.2 applies the values at 1, and the next step writes nothing.
  time_ += dt;
  fadeTime_ += dt;
  if (!over) apply();
  // Moving on waits for the fade as well as the length. Time past the end is dropped, because
  // enter starts the next state at 0.
  if (!state_->loop && !state_->next.empty() && time_ >= state_->length && fadeTime_ >= fade_) {
    const std::string next = state_->next;
    trace::emit("animator", {{"object", object().path()}, {"state", next}});
    enter(next, 0);
  }
}

void Animator::apply() {
  if (!state_) return;
  const float t = wrapTime(time_, state_->length, state_->loop);
  const float u = fade_ > 0 ? clamp01(fadeTime_ / fade_) : 1.f;
  for (const auto& tr : state_->tracks) {
    Object* o = trackTarget(object(), tr.path);
    if (!o) continue;
    Vec4 v = sample(tr.keys, t, lerp4);
    // Being on or off cannot be blended, so this skips the cross-fade and follows the new state
    // from its first step. Between keys 0 and 1 it turns on just after the midpoint.
    if (tr.property == AnimatorController::Property::Active) v.x = v.x > 0.5f ? 1.f : 0.f;
    else if (u < 1)
      if (auto it = from_.find({tr.path, int(tr.property)}); it != from_.end()) v = lerp4(it->second, v, u);
    writeProperty(*o, tr.property, v);
  }
}

// Animators run after clip players, so where both write the same property the animator's value
// stands. A disabled player's clock stands still.
void advanceAnimation(World& w, float dt) {
  for (ClipPlayer* c : w.members<ClipPlayer>())
    if (c->enabled()) c->advance(dt);
  for (Animator* a : w.members<Animator>())
    if (a->enabled()) a->advance(dt);
}

}  // namespace eng
