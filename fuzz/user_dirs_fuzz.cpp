// user-dirs.dirs is the user's own file, edited by hand as often as by tools. Any text gives either no
// folder or an absolute one without a trailing slash.
#include "io/user_dirs.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const char* home : {"/home/installer", ""}) {
        const std::string folder = io::findUserDir(text, "XDG_DOCUMENTS_DIR", home);
        if (!folder.empty() && (folder[0] != '/' || (folder.size() > 1 && folder.back() == '/'))) {
            std::abort();
        }
    }
    return 0;
}
