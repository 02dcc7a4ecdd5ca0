#pragma once

#include "io/io_manager.h"

#include <cstdint>

namespace testing_support {

// An IO manager that answers only the free-space question, with a figure the test sets.
class FixedSpaceIOManager final : public io::IOManager {
public:
    std::int64_t freeSpace = std::int64_t{1} << 40;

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
    std::int64_t freeDiskSpace(const char*) override { return freeSpace; }
};

} // namespace testing_support
