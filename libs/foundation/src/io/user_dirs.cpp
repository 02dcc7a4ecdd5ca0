#include "user_dirs.h"

namespace io {

namespace {

// The value of one line "KEY="value"" for the key, or nothing.
bool valueOfLine(std::string_view line, std::string_view key, std::string_view& value) {
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    if (line.size() < key.size() + 3 || line.substr(0, key.size()) != key || line[key.size()] != '=' ||
        line[key.size() + 1] != '"' || line.back() != '"') {
        return false;
    }
    value = line.substr(key.size() + 2, line.size() - key.size() - 3);
    return true;
}

} // namespace

std::string findUserDir(std::string_view text, std::string_view key, const std::string& home) {
    std::string result;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        std::string_view value;
        if (!valueOfLine(line, key, value)) {
            continue;
        }
        std::string folder;
        if (value.substr(0, 5) == "$HOME" && !home.empty()) {
            folder = home + std::string(value.substr(5));
        } else {
            folder = std::string(value);
        }
        if (folder.empty() || folder[0] != '/') {
            continue;
        }
        while (folder.size() > 1 && folder.back() == '/') {
            folder.pop_back();
        }
        result = std::move(folder);
    }
    return result;
}

} // namespace io
