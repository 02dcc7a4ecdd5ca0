#pragma once

// Linked programs shared by the pipeline states whose stages have the same source. The variants of a shader
// differ only in fixed-function state (blend, depth, stencil, input layout), which the pipeline state keeps
// itself; a software driver holds about a megabyte and a half for every linked copy. Private to the
// backend; used under the device mutex on the device's thread.

#include "graphics/rhi/gl/gl_api.h"

#include <cstdint>
#include <string>
#include <vector>

namespace gfx::gl {

class GLProgramCache {
public:
    // The program linked from the stages this key names, with one user more; 0 when there is none yet.
    GLuint take(const std::string& key);
    // A newly linked program under its key, with one user.
    void add(std::string key, GLuint program);
    // One user fewer; true when that was the last one (the caller then deletes the program) or the program
    // is not in the cache.
    [[nodiscard]] bool release(GLuint program);

    std::size_t size() const { return entries_.size(); }

private:
    struct Entry {
        std::string key;
        GLuint program = 0;
        std::uint32_t users = 0;
    };
    std::vector<Entry> entries_;
};

} // namespace gfx::gl
