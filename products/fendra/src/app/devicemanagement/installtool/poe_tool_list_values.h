#pragma once
// What the settings view's list of installation tools shows, read from the tool manager by the view's owner:
// the view draws these values and keeps no link to the tools.

#include <cstdint>
#include <string>
#include <vector>

namespace devicemanagement {

class IPoeDataSource;

struct PoeToolListValues {
    // The tools' display names in the manager's order; a pick is handed back as the index into them.
    std::vector<std::u16string> names;
    // The index of the selected tool; -1 for none.
    std::int32_t selected = -1;
};

// `source` may be null: no tools then.
PoeToolListValues readPoeToolList(const IPoeDataSource* source);

} // namespace devicemanagement
