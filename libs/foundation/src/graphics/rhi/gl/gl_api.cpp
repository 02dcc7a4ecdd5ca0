#include "graphics/rhi/gl/gl_api.h"

namespace gfx::gl {

bool Api::load(ProcLoader loader, const char** missing) {
#define KV_GL_LOAD(type, name)                                                                               \
    name = reinterpret_cast<type>(loader("gl" #name));                                                       \
    if (name == nullptr) {                                                                                   \
        *missing = "gl" #name;                                                                               \
        return false;                                                                                        \
    }
    KV_GL_FUNCTIONS(KV_GL_LOAD)
#undef KV_GL_LOAD
    return true;
}

} // namespace gfx::gl
