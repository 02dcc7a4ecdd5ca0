#pragma once
// Writes the player page "Video-Player.html" of a batch of local exports once the batch is complete: the
// template (XHTML read with rapidxml) gets one group per camera and one copy of its video template element
// per finished export, with names, times, fisheye parameters and the list of the export's files. Camera names
// and file names are outside text: they reach the page only as escaped element text.
//
// Threads: main thread only (the device export manager forwards its listener events).
#include "utils/memory.h"
#include "video/export/local_export_records.h"

#include <cstdint>

namespace video {

// Writes `seconds` (since 2000-01-01) as text into `out` (`capacity` UTF-16 units, terminated).
using ExportTimeFormatter = void (*)(void* user, uint32_t seconds, char16_t* out, uint32_t capacity);

class LocalExport_Html5PlaylistGenerator : public utils::HeapObject {
public:
    ~LocalExport_Html5PlaylistGenerator() override = default;
    virtual void handleExportEvent(const ExportEvent& event) = 0;

protected:
    using utils::HeapObject::HeapObject;
};

// `formatter` may be null (times are left empty).
LocalExport_Html5PlaylistGenerator*
createHtml5PlaylistGenerator(utils::IHeap* heap, ExportTimeFormatter formatter, void* formatterUser);

} // namespace video
