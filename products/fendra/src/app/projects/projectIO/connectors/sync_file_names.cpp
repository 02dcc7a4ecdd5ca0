#include "projects/projectIO/connectors/sync_file_names.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr std::int32_t kSyncNameTypeOrder[] = {SFT_Project, SFT_DeviceData, SFT_Database, SFT_Snapshot,
                                               SFT_CalibrationProject};

std::string syncNamesUuidText(const sys::uuid_t& id) {
    char text[sys::kUUIDTextSize];
    sys::formatUUID(text, id, 0);
    return text;
}

bool syncNamesIsHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Exactly the 8-4-4-4-12 text of a UUID.
bool syncNamesParseUuid(const std::string& text, sys::uuid_t& out) {
    if (text.size() != 36) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != '-' : !syncNamesIsHex(text[i])) {
            return false;
        }
    }
    sys::uuid_t parsed{};
    sys::parseUUID(&parsed, text.c_str());
    out = parsed;
    return true;
}

bool syncNamesParseIndex(const std::string& text, std::int32_t& out) {
    if (text.empty() || text.size() > 2) {
        return false;
    }
    std::int32_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + (c - '0');
    }
    out = value;
    return true;
}

std::vector<std::string> syncNamesSplit(const std::string& path) {
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t slash = path.find('/', start);
        const std::size_t end = slash == std::string::npos ? path.size() : slash;
        if (end > start) {
            names.push_back(path.substr(start, end - start));
        }
        if (slash == std::string::npos) {
            break;
        }
        start = slash + 1;
    }
    return names;
}

} // namespace

std::int32_t syncFileTypeOfName(const SyncLayout& layout, const std::string& name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || name.find('(') != std::string::npos) {
        return SFT_NotSupported;
    }
    const std::string extension = name.substr(dot + 1);
    for (const std::int32_t type : kSyncNameTypeOrder) {
        if (extension == layout.extensions[type - 1]) {
            return type;
        }
    }
    return SFT_NotSupported;
}

std::string syncFileNameText(const SyncLayout& layout, const SyncFileName& name) {
    if (name.fileType < SFT_Project || name.fileType > SFT_Snapshot) {
        return {};
    }
    std::string text = syncNamesUuidText(name.item);
    if (name.fileType == SFT_CalibrationProject || name.fileType == SFT_Snapshot) {
        if (name.index < 0 || name.index > kSyncMaxFileIndex) {
            return {};
        }
        text += "_" + std::to_string(name.index);
    }
    return text + "." + layout.extensions[name.fileType - 1];
}

std::string syncProjectFolderName(const SyncLayout& layout, const sys::uuid_t& project) {
    return syncNamesUuidText(project) + "." + layout.projectFolderExtension + "/";
}

bool isSyncProjectFolderName(const SyncLayout& layout, const std::string& name, sys::uuid_t* project) {
    std::string folder = name;
    if (!folder.empty() && folder.back() == '/') {
        folder.pop_back();
    }
    const std::string suffix = "." + layout.projectFolderExtension;
    if (folder.size() != 36 + suffix.size() || folder.compare(36, suffix.size(), suffix) != 0) {
        return false;
    }
    sys::uuid_t parsed{};
    if (!syncNamesParseUuid(folder.substr(0, 36), parsed) || !sys::isValidUUID(parsed)) {
        return false;
    }
    if (project != nullptr) {
        *project = parsed;
    }
    return true;
}

SyncFileName syncFileNameOfPath(const SyncLayout& layout, const std::string& path, bool inDownloads) {
    SyncFileName name;
    const std::vector<std::string> names = syncNamesSplit(path);
    if (names.empty() || path.back() == '/') {
        return name;
    }
    const std::string& file = names.back();
    const std::int32_t type = syncFileTypeOfName(layout, file);
    if (type == SFT_NotSupported) {
        return name;
    }
    // The project folder: right above the file, or above ".tmp/Downloads/" for a downloaded file.
    const std::size_t above = inDownloads ? 4 : 2;
    if (names.size() < above) {
        return name;
    }
    if (inDownloads && (names[names.size() - 3] + "/" != layout.tempFolder ||
                        names[names.size() - 2] + "/" != layout.downloadsFolder)) {
        return name;
    }
    sys::uuid_t project{};
    if (!isSyncProjectFolderName(layout, names[names.size() - above], &project)) {
        return name;
    }
    std::string base = file.substr(0, file.find('.'));
    std::int32_t index = 0;
    if (type == SFT_CalibrationProject || type == SFT_Snapshot) {
        // Without "_" the index is 0.
        const std::size_t underscore = base.rfind('_');
        if (underscore != std::string::npos) {
            if (!syncNamesParseIndex(base.substr(underscore + 1), index)) {
                return name;
            }
            base.resize(underscore);
        }
    }
    sys::uuid_t item{};
    // The whole name must be the sync's own form: "<UUID>[_<index>].<ext>".
    if (!syncNamesParseUuid(base, item) || file.find('.') != file.rfind('.')) {
        return name;
    }
    name.item = item;
    name.project = project;
    name.fileType = type;
    name.index = index;
    return name;
}

std::string syncLocalPathOfFile(const SyncLayout& layout, const SyncFileName& name, bool shared,
                                bool inDownloads) {
    const std::string file = syncFileNameText(layout, name);
    if (file.empty() || !sys::isValidUUID(name.project)) {
        return {};
    }
    std::string path = layout.localRoot;
    if (shared) {
        path += layout.sharedProjectsFolder + "/";
    }
    path += syncProjectFolderName(layout, name.project);
    if (inDownloads) {
        path += layout.tempFolder + layout.downloadsFolder;
    }
    return path + file;
}
