/*
 * A find clears the static panel flags of both scenes, even when the target has no model, then
 * loops the idle clip; a loss resets the model's rotation and stops playback.
 */
#include "ar/simple_image_target_behaviour.h"

#include "ar/scene4d.h"
#include "ar/scene_test4d.h"
#include "core/custom_var.h"
#include "engine/animation.h"
#include "engine/log.h"

void SimpleImageTargetBehaviour::OnFoundCustom() {
  eng::log("[CUSTOM] ONFOUND");
  Scene4D::statePanelInfo = 0;
  SceneTest4D::statePanelInfo = 0;
  if (!obj) return;
  if (auto* anim = obj->getComponent<eng::ClipPlayer>()) {
    anim->wrapMode = eng::WrapMode::Loop;
    anim->play(CustomVar::selectedObjek4D == CustomVar::HEWAN ? "01_Idle" : "Idle");
  }
}

void SimpleImageTargetBehaviour::OnLostCustom() {
  eng::log("[CUSTOM] ONLOST");
  if (!obj) {
    eng::log("NO OBJECT");
    return;
  }
  // Identity comes first because rotate adds to the current rotation; without it each loss would
  // turn the model further by MODEL_TURN.
  obj->setRotation(eng::Quat(1, 0, 0, 0));
  obj->rotate(Scene4D::MODEL_TURN);
  if (auto* anim = obj->getComponent<eng::ClipPlayer>()) anim->stop();
}

ENG_REGISTER(SimpleImageTargetBehaviour);
