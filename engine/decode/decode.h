#pragma once
// All resource decoders: pictures, sounds, models.

#include "engine/decode/audio.h"
#include "engine/decode/image.h"
#include "engine/decode/model.h"
