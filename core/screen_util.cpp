/*
 * Plays one shared press sound, staying silent when audio is missing.
 */
#include "core/screen_util.h"

#include "engine/audio.h"

namespace core {
void sTouch(eng::AudioSource* source) {
  if (!source) return;
  if (auto clip = eng::AudioClip::load("sfx/touch")) source->playOneShot(clip);
}
}  // namespace core
