/*
 * Defines a null function pointer per entry in the list, and fills them in list order through the
 * caller's resolver; Load must succeed before any of them is called.
 */
#include "platform/engine/render/gl.h"

namespace engine::gl {

#define TARVION_GL_DEFINE(UP, Name) PFNGL##UP##PROC gl##Name = nullptr;
TARVION_GL_FUNCTIONS(TARVION_GL_DEFINE)
#undef TARVION_GL_DEFINE

namespace {
bool g_loaded = false;
}

bool Load(GetProcAddressFn getProc, std::string* missing) {
  // Cleared first, so a reload that stops partway reports not loaded.
  g_loaded = false;
  if (!getProc) return false;
#define TARVION_GL_FETCH(UP, Name)                                   \
  gl##Name = reinterpret_cast<PFNGL##UP##PROC>(getProc("gl" #Name)); \
  if (!gl##Name) {                                                   \
    if (missing) *missing = "gl" #Name;                              \
    return false;                                                    \
  }
  TARVION_GL_FUNCTIONS(TARVION_GL_FETCH)
#undef TARVION_GL_FETCH
  g_loaded = true;
  return true;
}

bool Loaded() {
  return g_loaded;
}

}  // namespace engine::gl
