// Small helpers every screen controller shares.
#pragma once

namespace eng {
class AudioSource;
}

namespace core {
// The touch sound: "sfx/touch", loaded at each press, played once on the screen's audio
// source. Nothing when the source or the clip is missing.
void sTouch(eng::AudioSource* source);
}  // namespace core
