// The two animation players: a clip player that drives a model's skeleton by node name,
// and a state machine whose controller animates properties of its object and children.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/animation_clip.h"
#include "engine/component_registry.h"
#include "engine/math.h"
#include "engine/object.h"

namespace eng {

// ---- Clip player -----------------------------------------------------------------

enum class WrapMode { Default, Once, Loop, ClampForever };

class ClipPlayer : public Behaviour {
 public:
  ENG_TYPE(ClipPlayer)
  ENG_SYSTEM(ClipPlayer)
  static constexpr float DefaultFade = 0.3f;
  WrapMode wrapMode = WrapMode::Default;

  void addClip(std::shared_ptr<const AnimationClip> c);
  const AnimationClip* clip(const std::string& name) const;
  std::vector<std::string> clipNames() const;
  bool play(const std::string& name);
  bool crossFade(const std::string& name, float fade = DefaultFade);
  bool isPlaying(const std::string& name) const;
  bool isPlaying() const { return !layers_.empty(); }
  void stop();
  void advance(float dt);

 private:
  struct Layer {
    std::shared_ptr<const AnimationClip> clip;
    float time = 0;
    float weight = 1, target = 1, fadeSpeed = 0;
    WrapMode wrap = WrapMode::Once;
  };
  void apply();
  Object* node(const std::string& name);
  std::map<std::string, std::shared_ptr<const AnimationClip>> clips_;
  std::vector<Layer> layers_;  // last is the newest
  std::map<std::string, Ref<Object>> nodes_;
};

// ---- State machine ---------------------------------------------------------------

struct AnimatorController {
  // PositionX/Y/Z move one axis and leave the others as they are.
  enum class Property { Position, Rotation, Scale, Color, Alpha, Active, PositionX, PositionY, PositionZ };
  struct Track {
    std::string path;  // relative to the animated object, "" = itself
    Property property;
    std::vector<Keyframe<Vec4>> keys;
  };
  struct State {
    std::string name;
    float length = 0;
    bool loop = false;
    std::string next;  // a state that does not loop goes on to this one when it has played out
    std::vector<Track> tracks;
  };
  std::string path;
  std::string defaultState;
  std::vector<State> states;
  const State* state(const std::string& name) const;
  static std::shared_ptr<AnimatorController> load(const std::string& path);
  // For tests and code-built controllers; nullptr and an error on bad JSON.
  static std::shared_ptr<AnimatorController> parse(const std::string& json, std::string* error);
};

class Animator : public Behaviour {
 public:
  ENG_TYPE(Animator)
  ENG_SYSTEM(Animator)
  void declare(Fields& f) override;
  void awake() override;

  std::shared_ptr<const AnimatorController> controller() const { return controller_; }
  // A copy is kept per animator; assigning starts the controller's default state.
  void setController(std::shared_ptr<const AnimatorController> c);
  void play(const std::string& state);
  void crossFade(const std::string& state, float normalizedDuration);
  const std::string& currentState() const { return current_; }
  bool isInState(const std::string& s) const { return current_ == s; }
  float normalizedTime() const;
  void advance(float dt);

 private:
  void enter(const std::string& state, float fadeSeconds);
  void apply();
  std::shared_ptr<const AnimatorController> controller_;
  std::string current_;
  const AnimatorController::State* state_ = nullptr;
  float time_ = 0;
  // A cross-fade blends from the values frozen at its start.
  std::map<std::pair<std::string, int>, Vec4> from_;
  float fade_ = 0, fadeTime_ = 0;
};

// Advances every player of the world once per frame.
void advanceAnimation(World& w, float dt);

}  // namespace eng
