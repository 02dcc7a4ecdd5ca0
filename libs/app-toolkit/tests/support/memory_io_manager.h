#pragma once

// An IO manager whose data folder (the resources location) is a table of files in memory; it records every
// path asked for there. Everything else maps real files or does nothing.

#include "io/io_manager.h"
#include "utils/string.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace testing_support {

class MemoryIOManager final : public io::IOManager {
public:
    std::map<std::string, std::vector<std::uint8_t>> resources;
    std::vector<std::string> requested;

    io::MappedFile mapFileInLocation(std::int32_t kind, const char* relativePath, std::uint32_t,
                                     std::uint64_t, std::uint64_t) override {
        io::MappedFile out;
        if (kind != io::kLocationResources) {
            return out;
        }
        requested.emplace_back(relativePath);
        auto it = resources.find(relativePath);
        if (it != resources.end() && !it->second.empty()) {
            out.data = it->second.data();
            out.length = it->second.size();
        }
        return out;
    }
    void unmapFile(io::MappedFile* mapped) override {
        if (mapped->mapping.viewBase != nullptr) {
            io::IOManager::unmapFile(mapped);
        }
        *mapped = io::MappedFile{};
    }

    const char16_t* getLocationPathW(std::int32_t) const override { return nullptr; }
    const char* getLocationPath(std::int32_t) const override { return nullptr; }
    bool pathInLocationW(std::int32_t, const char16_t*, utils::WString&) const override { return false; }
    bool pathInLocation(std::int32_t, const char*, utils::String&) const override { return false; }
    io::IOPathEnumerator* createPathEnumerator(const char*) override { return nullptr; }
    void destroyPathEnumerator(io::IOPathEnumerator*) override {}
    bool deleteFileAtPath(const char*) override { return false; }
    bool copyFileAtPath(const char*, const char*) override { return false; }
    bool moveFileAtPath(const char*, const char*) override { return false; }
    std::int32_t createDirectory(const char*) override { return io::IOR_Failed; }
    bool isDirectory(const char*) override { return false; }
    bool removeDirectory(const char*) override { return false; }
    bool deleteDirectory(const char*) override { return false; }
    bool copyDirectory(const char*, const char*) override { return false; }
    bool moveDirectory(const char*, const char*) override { return false; }
    std::int64_t freeDiskSpace(const char*) override { return -1; }
};

} // namespace testing_support
