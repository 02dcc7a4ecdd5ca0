// The events of an inotify read, taken apart without trusting their lengths: every name handed on lies
// inside the buffer and holds no NUL.
#include "io/inotify_events.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

struct Bounds {
    const char* begin;
    const char* end;
};

void check(void* context, const io::InotifyEvent& event) {
    const auto* bounds = static_cast<const Bounds*>(context);
    if (!event.name.empty() &&
        (event.name.data() < bounds->begin || event.name.data() + event.name.size() > bounds->end)) {
        std::abort();
    }
    if (event.name.find('\0') != std::string_view::npos) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // An exact-size copy, so that a read past the end is caught.
    const std::vector<char> buffer(data, data + size);
    Bounds bounds{buffer.data(), buffer.data() + buffer.size()};
    io::readInotifyEvents(buffer.data(), buffer.size(), check, &bounds);
    return 0;
}
