#include "io/io_manager.h"

#include "io/file.h"

namespace io {

OpenFile IOManager::openFile(const char* path, std::uint32_t flags) {
    const bool read = (flags & kIOFlagRead) != 0;
    const bool write = (flags & kIOFlagWrite) != 0;
    if (!read && !write) {
        return {};
    }
    OpenFile result;
    result.file = fileOpen(path, read && write ? "rb+" : read ? "rb" : "wb");
    if (result.file == nullptr) {
        return {};
    }
    if (fileSeek(result.file, 0, 2) == 0) {
        const std::int64_t size = fileTell(result.file);
        result.size = size > 0 ? static_cast<std::uint64_t>(size) : 0;
    }
    fileSeek(result.file, 0, 0);
    return result;
}

OpenFile IOManager::openFileInLocation(std::int32_t kind, const char* relativePath, std::uint32_t flags) {
    utils::InlineString<255> path;
    if (!pathInLocation(kind, relativePath, path)) {
        return {};
    }
    return openFile(path.c_str(), flags);
}

void IOManager::closeFile(OpenFile* file) {
    if (file == nullptr) {
        return;
    }
    if (file->file != nullptr) {
        std::fclose(file->file);
    }
    *file = OpenFile{};
}

MappedFile IOManager::mapFile(const char* path, std::uint32_t flags, std::uint64_t offset,
                              std::uint64_t length) {
    std::uint32_t access = 0;
    if ((flags & kIOFlagRead) != 0) {
        access |= kMapAccessRead | kMapShareRead;
    }
    if ((flags & kIOFlagWrite) != 0) {
        access |= kMapAccessWrite | kMapShareWrite;
    }
    MappedFile result;
    if (access == 0 || mapFileAtPath(&result.mapping, path, offset, length, access) != 0) {
        return {};
    }
    result.data = result.mapping.data;
    result.length =
        result.mapping.viewLength -
        static_cast<std::uint64_t>(result.mapping.data - static_cast<std::uint8_t*>(result.mapping.viewBase));
    return result;
}

MappedFile IOManager::mapFileInLocation(std::int32_t kind, const char* relativePath, std::uint32_t flags,
                                        std::uint64_t offset, std::uint64_t length) {
    utils::InlineString<255> path;
    if (!pathInLocation(kind, relativePath, path)) {
        return {};
    }
    return mapFile(path.c_str(), flags, offset, length);
}

void IOManager::unmapFile(MappedFile* mapped) {
    if (mapped == nullptr) {
        return;
    }
    closeMapping(&mapped->mapping);
    *mapped = MappedFile{};
}

IOWatch* IOManager::watchPath(const char*, const IOWatchListener&) {
    return nullptr;
}

void IOManager::unwatchPath(IOWatch*) {}

void IOManager::normalizePathW(const char16_t* path, utils::WString& out) {
    out.assign(path);
}

void IOManager::normalizePath(const char* path, utils::String& out) {
    out.assign(path);
}

std::uint64_t readOpenedFile(const OpenFile& file, void* buffer, std::uint64_t size) {
    if (file.file == nullptr) {
        return 0;
    }
    const std::uint64_t wanted = size < file.size ? size : file.size;
    return wanted != 0 ? std::fread(buffer, 1, wanted, file.file) : 0;
}

} // namespace io
