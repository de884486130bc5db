// OpenGL 3.3 core entry points. The system's libGL exports every core function, so we
// link against it directly instead of carrying a generated loader.
#pragma once

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>
