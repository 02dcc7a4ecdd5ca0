#include "projects/projectIO/connectors/cloud_file_name.h"

#include "helper/conversion_helpers.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace project {
namespace {

constexpr const char* kExtensions[] = {nullptr, "caproj", "devdata", "snap", "jpg", "db", "calproj"};

bool carriesLine(std::uint32_t fileType) {
    return fileType == CloudFileName::FIT_Snapshot || fileType == CloudFileName::FIT_Jpeg ||
           fileType == CloudFileName::FIT_CalibrationProject;
}

} // namespace

const char* itemFileExtension(std::uint32_t fileType) {
    return fileType >= 1 && fileType <= 6 ? kExtensions[fileType] : nullptr;
}

std::string uuidText(const sys::uuid_t& id) {
    char text[sys::kUUIDTextSize];
    sys::formatUUID(text, id, 0);
    return text;
}

std::string itemFileName(std::uint32_t fileType, const sys::uuid_t& id, std::int32_t line) {
    const char* extension = itemFileExtension(fileType);
    std::string name = uuidText(id);
    if (carriesLine(fileType)) {
        name += "_" + std::to_string(line);
    }
    return name + "." + (extension != nullptr ? extension : "");
}

CloudFileName cloudFileNameFromFilePath(const char* path) {
    CloudFileName result;
    const char* slash = std::strrchr(path, '/');
    std::string name = slash != nullptr ? slash + 1 : path;
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos) {
        return result;
    }
    const std::string extension = name.substr(dot + 1);
    for (std::uint32_t type = 1; type <= 6; ++type) {
        if (extension == kExtensions[type]) {
            result.fileType = type;
        }
    }
    if (result.fileType == CloudFileName::FIT_NotSupported) {
        return result;
    }
    std::string base = name.substr(0, name.find('.'));
    if (result.fileType == CloudFileName::FIT_Snapshot || result.fileType == CloudFileName::FIT_Jpeg) {
        const std::size_t underscore = base.rfind('_');
        if (underscore != std::string::npos) {
            result.index = static_cast<std::int32_t>(std::strtol(base.c_str() + underscore + 1, nullptr, 10));
            base.resize(underscore);
        }
    }
    sys::parseUUID(&result.id, base.c_str());
    return result;
}

bool classifyCloudFile(const io::Path& path, CloudFileName& name) {
    if (!path.isFile()) {
        return false;
    }
    name = cloudFileNameFromFilePath(path.c_str());
    return true;
}

bool makeSnapshotExportFileName(const std::uint8_t (&mac)[6], std::int32_t line, std::string& out) {
    // A negative line names no snapshot; the name itself is the one the helpers give every snapshot file.
    if (line < 0) {
        return false;
    }
    std::string name;
    if (!helper::snapshotFileName(mac, static_cast<std::uint32_t>(line), name)) {
        return false;
    }
    out = std::move(name);
    return true;
}

} // namespace project
