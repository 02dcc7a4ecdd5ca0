#pragma once

#include "io/io_manager.h"
#include "utils/memory.h"
#include "utils/string.h"

#include <dirent.h>

namespace io {

// A folder listing over readdir. Entries are described as they are on disk: a symbolic link is not a
// folder, whatever it points to.
class IOPathEnumeratorLinux final : public utils::HeapObject, public IOPathEnumerator {
public:
    IOPathEnumeratorLinux(utils::IHeap* heap, const char* folderPath);
    ~IOPathEnumeratorLinux() override;

    bool next() override;
    const char* name() const override { return name_.c_str(); }
    bool hasExtension(const char* extension) const override;
    bool getInfo(DirectoryEntryInfo* info) const override;

private:
    bool readEntry();

    DIR* directory_ = nullptr;
    bool firstCall_ = true;
    bool firstLoaded_ = false;
    utils::InlineString<127> name_;
};

} // namespace io
