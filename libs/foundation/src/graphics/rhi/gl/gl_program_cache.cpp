#include "graphics/rhi/gl/gl_program_cache.h"

#include <algorithm>
#include <utility>

namespace gfx::gl {

GLuint GLProgramCache::take(const std::string& key) {
    for (Entry& entry : entries_) {
        if (entry.key == key) {
            ++entry.users;
            return entry.program;
        }
    }
    return 0;
}

void GLProgramCache::add(std::string key, GLuint program) {
    entries_.push_back({std::move(key), program, 1});
}

bool GLProgramCache::release(GLuint program) {
    const auto entry = std::find_if(entries_.begin(), entries_.end(),
                                    [program](const Entry& e) { return e.program == program; });
    if (entry == entries_.end()) {
        return true;
    }
    if (--entry->users > 0) {
        return false;
    }
    *entry = std::move(entries_.back());
    entries_.pop_back();
    return true;
}

} // namespace gfx::gl
