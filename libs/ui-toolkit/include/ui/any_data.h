#pragma once

// The payload handed along with a transition (a controller being shown, a modal presentation): screens
// derive their own records from it, for example the file or URL to import. The toolkit hands it on by
// pointer and never looks inside; the caller keeps it alive for the duration of the call.

namespace ui {

class AnyData {
public:
    virtual ~AnyData() = default;
};

} // namespace ui
