#pragma once

#include "io/io_fwd.h"
#include "sys/thread_checker.h"
#include "sys/uuid.h"

#include <array>
#include <cstddef>
#include <vector>

// Remembered dialog decisions ("Do not show again", "Remember my decision") under 16-byte keys, each with a
// short value text (at most 32 bytes). Kept inside "user.settings" as the container "cbdd": the record
// "ddke" holds the keys (16 bytes each) and "ddva" the values (33 bytes each, NUL-padded), both arrays with
// their element count as the extra word. Files of older versions may carry decisions as "deke"/"deva"
// (keys and decision codes 1 OK, 2 Cancel), which are merged in on reading.
//
// Thread: main thread only.

namespace app {

class SettingsDictionary {
public:
    static constexpr std::size_t kValueSize = 33; // 32 bytes and a terminator
    // More entries than this in a file are taken as damage, not as decisions.
    static constexpr std::uint32_t kMaxEntries = 4096;

    struct Found {
        bool found = false;
        const char* value = nullptr; // null when the stored text is empty
    };

    Found find(const sys::uuid_t& key) const;
    // Stores at most the first 32 bytes of the text; null or empty stores the empty text.
    void set(const sys::uuid_t& key, const char* value);
    // The last entry takes the removed one's place.
    void remove(const sys::uuid_t& key);
    void clear();
    bool isEmpty() const { return keys_.empty(); }
    std::size_t size() const { return keys_.size(); }
    const sys::uuid_t& keyAt(std::size_t index) const { return keys_[index]; }

    // Inside the container "cbdd" (the caller enters it). read is true only when "ddva" was read; on any
    // failure both arrays end with the same length.
    bool read(io::Unarchiver& archive);
    bool write(io::Archiver& archive) const;

private:
    using Value = std::array<char, kValueSize>;

    std::ptrdiff_t indexOf(const sys::uuid_t& key) const;
    void mergeLegacy(io::Unarchiver& archive);

    std::vector<sys::uuid_t> keys_;
    std::vector<Value> values_;
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls and tasks arrive
};

} // namespace app
