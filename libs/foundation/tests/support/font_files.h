#pragma once

#include <cstdint>
#include <fstream>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace testing_support {

// The bytes of a file (empty when it cannot be read).
inline std::vector<std::uint8_t> readFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::vector<std::uint8_t> bytes(in ? static_cast<std::size_t>(in.tellg()) : 0);
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

#ifdef KV_FONT_DIR
// A font of the application's data folder, by file name ("VarnethSans-Regular.ttf").
inline std::vector<std::uint8_t> readAppFont(const std::string& fileName) {
    return readFileBytes(std::string(KV_FONT_DIR) + "/" + fileName);
}

// The same bytes, read once per process and kept until it ends: the CJK collections are 20 MB, which
// fixtures setting up every case would otherwise read and copy again each time.
inline std::span<const std::uint8_t> sharedAppFont(const std::string& fileName) {
    static std::mutex mutex;
    static std::map<std::string, std::vector<std::uint8_t>> fonts;
    const std::lock_guard lock(mutex);
    auto it = fonts.find(fileName);
    if (it == fonts.end()) {
        it = fonts.emplace(fileName, readAppFont(fileName)).first;
    }
    return it->second;
}
#endif

} // namespace testing_support
