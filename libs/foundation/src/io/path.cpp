#include "io/path.h"

#include <cstring>

namespace io {

namespace {

bool isAsciiLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

} // namespace

Path::Path(utils::IHeap* heap) : text_(heap), components_(heap, 8) {}

Path::Path(const char* text, std::int32_t kind, utils::IHeap* heap) : Path(heap) {
    set(text, kind);
}

Path::Path(const Path& other) : Path(other.heap()) {
    copyFrom(other);
}

Path& Path::operator=(const Path& other) {
    if (&other != this) {
        copyFrom(other);
    }
    return *this;
}

void Path::copyFrom(const Path& other) {
    components_.clear();
    if (!components_.reserve(other.components_.size())) {
        return;
    }
    for (const Component& entry : other.components_) {
        components_.pushBack(entry);
    }
    text_.assign(other.text_);
    kind_ = other.kind_;
    relative_ = other.relative_;
}

bool Path::set(const char* text, std::int32_t kind) {
    components_.clear();
    kind_ = kind;
    relative_ = 1;

    // assign copies overlapping text correctly, so a path may be set from its own text.
    text_.assign(text != nullptr ? text : "");
    char* chars = text_.data();
    for (std::int32_t i = 0; i < text_.length(); ++i) {
        if (chars[i] == '\\') {
            chars[i] = '/';
        }
    }
    if (text_.empty()) {
        return true;
    }
    if (kind == kDirectory && text_.c_str()[text_.length() - 1] != '/') {
        text_.append('/');
    }

    split(0);

    const char* result = text_.c_str();
    if (result[0] == '/' || (isAsciiLetter(result[0]) && result[1] == ':')) {
        relative_ = 0;
    }
    return true;
}

// Adds the components of the text from `from` to its end.
void Path::split(std::int32_t from) {
    const char* chars = text_.c_str();
    const std::int32_t length = text_.length();
    std::int32_t start = from;
    for (std::int32_t i = from; i < length; ++i) {
        if (chars[i] == '/') {
            components_.pushBack(Component{start, i + 1 - start});
            start = i + 1;
        }
    }
    if (start < length) {
        components_.pushBack(Component{start, length - start});
    }
}

bool Path::append(const char* text, std::int32_t kind) {
    Path tail(heap());
    tail.set(text, kind);
    if (tail.relative_ == 0) {
        return false;
    }
    const std::int32_t oldLength = text_.length();
    if (!components_.reserve(components_.size() + tail.components_.size())) {
        return false;
    }
    text_.append(tail.text_);
    for (const Component& entry : tail.components_) {
        components_.pushBack(Component{entry.offset + oldLength, entry.length});
    }
    return true;
}

bool Path::operator==(const Path& other) const {
    return text_.length() == other.text_.length() && kind_ == other.kind_ &&
           components_.size() == other.components_.size() &&
           std::memcmp(text_.c_str(), other.text_.c_str(), static_cast<std::size_t>(text_.length())) == 0;
}

const char* Path::fileName() const {
    if (kind_ == kDirectory || components_.empty()) {
        return nullptr;
    }
    return text_.c_str() + components_.data()[components_.size() - 1].offset;
}

const char* Path::extension() const {
    const char* name = fileName();
    if (name == nullptr) {
        return nullptr;
    }
    const char* dot = std::strrchr(name, '.');
    return dot != nullptr ? dot + 1 : nullptr;
}

bool Path::baseName(char* buffer, std::int32_t size) const {
    const char* name = fileName();
    if (name == nullptr) {
        return false;
    }
    const char* dot = std::strchr(name, '.');
    const auto length = static_cast<std::int32_t>(dot != nullptr ? dot - name : std::strlen(name));
    if (buffer == nullptr || length + 1 > size) {
        return false;
    }
    std::memcpy(buffer, name, static_cast<std::size_t>(length));
    buffer[length] = 0;
    return true;
}

bool Path::resolveIndex(std::int32_t index, std::size_t* resolved) const {
    const std::size_t count = components_.size();
    if (index == -1 && count != 0) {
        *resolved = count - 1;
        return true;
    }
    if (index < 0 || static_cast<std::size_t>(index) >= count) {
        return false;
    }
    *resolved = static_cast<std::size_t>(index);
    return true;
}

bool Path::component(std::int32_t index, char* buffer, std::int32_t size) const {
    std::size_t at = 0;
    if (!resolveIndex(index, &at)) {
        return false;
    }
    const Component entry = components_.data()[at];
    if (buffer == nullptr || entry.length + 1 > size) {
        return false;
    }
    std::memcpy(buffer, text_.c_str() + entry.offset, static_cast<std::size_t>(entry.length));
    buffer[entry.length] = 0;
    return true;
}

bool Path::componentString(std::int32_t index, utils::String& out) const {
    std::size_t at = 0;
    if (!resolveIndex(index, &at)) {
        return false;
    }
    const Component entry = components_.data()[at];
    out.assign(text_.c_str() + entry.offset, entry.length);
    return true;
}

bool Path::removeComponent(std::int32_t index) {
    std::size_t at = 0;
    if (!resolveIndex(index, &at)) {
        return false;
    }
    const Component removed = components_.data()[at];
    text_.erase(removed.offset, removed.offset + removed.length);
    components_.erase(at);
    for (std::size_t i = at; i < components_.size(); ++i) {
        components_.data()[i].offset -= removed.length;
    }
    return true;
}

bool Path::parentPath(Path& out) const {
    if (components_.size() < 2) {
        return false;
    }
    out = *this;
    out.removeComponent(-1);
    return true;
}

bool Path::directoryPath(Path& out) const {
    if (components_.empty()) {
        return false;
    }
    out = *this;
    if (kind_ != kDirectory) {
        out.removeComponent(-1);
    }
    return true;
}

} // namespace io
