#pragma once

#include "utils/array.h"
#include "utils/memory.h"
#include "utils/string.h"

#include <cstdint>

// A file or folder path kept as text with '/' separators plus the list of its components. A component
// includes its trailing '/' when it has one: the file path D:/data/file.txt has the components "D:/",
// "data/" and "file.txt"; the folder path /a/b/ has "/", "a/" and "b/". A folder path always ends with '/'.
// Operations report failure by returning false or null and then leave their outputs untouched.

namespace io {

class Path {
public:
    static constexpr std::int32_t kFile = 0;
    static constexpr std::int32_t kDirectory = 1;

    struct Component {
        std::int32_t offset;
        std::int32_t length;
    };

    // An empty path on the default heap; kind and relative flag come with the first set().
    Path() : Path(nullptr) {}
    // Component storage beyond the inline room is taken from `heap` (defaultHeap() when null).
    explicit Path(utils::IHeap* heap);
    Path(const char* text, std::int32_t kind, utils::IHeap* heap = nullptr);
    Path(const Path& other);
    Path& operator=(const Path& other);
    ~Path() = default;

    // Replaces the path; '\' becomes '/'. Accepts any text.
    bool set(const char* text, std::int32_t kind);
    // Joins a relative text to this path (no separator is inserted: this path is expected to end with
    // '/'). False, with this path unchanged, when the text is absolute. This path's kind does not change.
    bool append(const char* text, std::int32_t kind);

    const char* c_str() const { return text_.c_str(); }
    std::int32_t length() const { return text_.length(); }
    std::int32_t kind() const { return kind_; }
    bool isFile() const { return kind_ == kFile; }
    bool isDirectory() const { return kind_ == kDirectory; }
    bool isEmpty() const { return components_.empty() || text_.empty(); }
    // Neither begins with '/' nor with a drive letter and ':'.
    bool isRelative() const { return relative_ != 0; }
    std::int32_t componentCount() const { return static_cast<std::int32_t>(components_.size()); }

    // Text, kind and components; the relative flag is not compared.
    bool operator==(const Path& other) const;
    bool operator!=(const Path& other) const { return !(*this == other); }

    // The last component of a file path; null for a folder path or an empty path.
    const char* fileName() const;
    // After the last '.' of the file name; null for a folder path, an empty path or a name without '.'.
    const char* extension() const;
    // The file name up to its first '.'; false for a folder path or when name and terminator do not fit.
    bool baseName(char* buffer, std::int32_t size) const;

    // Component `index` (-1 = the last) with its trailing '/' if any.
    bool component(std::int32_t index, char* buffer, std::int32_t size) const;
    bool componentString(std::int32_t index, utils::String& out) const;
    // Removes component `index` (-1 = the last); the kind does not change.
    bool removeComponent(std::int32_t index);

    // This path without its last component; false with fewer than two components.
    bool parentPath(Path& out) const;
    // A folder path whole, a file path without its last component (the copy keeps kind file).
    bool directoryPath(Path& out) const;

    utils::IHeap* heap() const { return components_.heap(); }

private:
    static constexpr std::size_t kInlineComponents = 128;

    bool resolveIndex(std::int32_t index, std::size_t* resolved) const;
    void copyFrom(const Path& other);
    void split(std::int32_t from);

    utils::InlineString<255> text_;
    utils::InlineArray<Component, kInlineComponents * sizeof(Component)> components_;
    std::int32_t kind_ = kFile;
    std::uint8_t relative_ = 1;
};

} // namespace io
