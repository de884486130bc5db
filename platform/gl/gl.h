// The GL entry points the renderer draws with: OpenGL 3.3 core on the desktop, OpenGL ES
// 3.0 (WebGL 2) in the browser. Both export every function they have, so we link against
// them directly instead of carrying a generated loader.
#pragma once

#ifdef __EMSCRIPTEN__
#include <GLES3/gl3.h>
#else
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>
#endif

namespace gl {

// The first lines of every shader: the language version, and under ES the precisions it
// leaves to the shader.
#ifdef __EMSCRIPTEN__
inline constexpr const char* shaderPrelude = "#version 300 es\nprecision highp float;\nprecision highp int;\n";
#else
inline constexpr const char* shaderPrelude = "#version 330 core\n";
#endif

}  // namespace gl
