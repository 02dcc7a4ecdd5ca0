#include "inotify_events.h"

#include <sys/inotify.h>

#include <cstring>

namespace io {

bool readInotifyEvents(const void* data, std::size_t size, InotifyEventVisitor visit, void* context) {
    const auto* bytes = static_cast<const char*>(data);
    std::size_t offset = 0;
    while (offset < size) {
        inotify_event header;
        if (size - offset < sizeof header) {
            return false;
        }
        // Copied out: the caller's buffer need not be aligned for the header.
        std::memcpy(&header, bytes + offset, sizeof header);
        offset += sizeof header;
        if (header.len > size - offset) {
            return false;
        }
        const char* name = bytes + offset;
        offset += header.len;
        const std::size_t nameLength = ::strnlen(name, header.len);
        visit(context, InotifyEvent{header.wd, header.mask, std::string_view(name, nameLength)});
    }
    return true;
}

} // namespace io
