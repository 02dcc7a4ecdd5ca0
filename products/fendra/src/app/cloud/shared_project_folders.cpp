#include "cloud/shared_project_folders.h"

#include "utils/assert.h"
#include "utils/string.h"

#include <cstring>
#include <string>

namespace {

constexpr int kSharedFoldersTextCapacity = 512;

std::string sharedFoldersComponent(const io::Path& path, std::int32_t index) {
    char buffer[kSharedFoldersTextCapacity];
    if (!path.component(index, buffer, sizeof(buffer))) {
        return {};
    }
    return buffer;
}

std::string sharedFoldersWithoutSlash(std::string text) {
    if (!text.empty() && text.back() == '/') {
        text.pop_back();
    }
    return text;
}

std::string sharedFoldersAsDirectory(const char* text) {
    std::string folder = text != nullptr ? text : "";
    if (folder.empty() || folder.back() != '/') {
        folder += '/';
    }
    return folder;
}

} // namespace

bool localPathToDropboxPath(const io::Path& localPath, const char* remoteProjectFolder, io::Path& out,
                            bool isOwner, bool stripTrailingSlash) {
    const std::string base = isOwner ? sharedFoldersAsDirectory(remoteProjectFolder) : std::string("/");
    if (localPath.isDirectory()) {
        std::string folder = sharedFoldersComponent(localPath, -1);
        if (folder.empty()) {
            return false;
        }
        // A folder path always ends with '/': without it the path is kept as a plain name.
        if (stripTrailingSlash) {
            return out.set((base + sharedFoldersWithoutSlash(folder)).c_str(), io::Path::kFile);
        }
        return out.set((base + folder).c_str(), io::Path::kDirectory);
    }
    const char* fileName = localPath.fileName();
    KV_CHECK(fileName);
    if (localPath.componentCount() < 2) {
        return false;
    }
    const std::string folder =
        sharedFoldersWithoutSlash(sharedFoldersComponent(localPath, localPath.componentCount() - 2));
    if (folder.empty()) {
        return false;
    }
    return out.set((base + folder + "/" + fileName).c_str(), io::Path::kFile);
}

bool isInRemoteProjectFolder(const io::Path& dropboxPath, const char* remoteProjectFolder) {
    if (dropboxPath.componentCount() < 2 || remoteProjectFolder == nullptr || remoteProjectFolder[0] == 0) {
        return false;
    }
    const std::string first = sharedFoldersWithoutSlash(sharedFoldersComponent(dropboxPath, 1));
    char foldedFirst[kSharedFoldersTextCapacity];
    char foldedRemote[kSharedFoldersTextCapacity];
    utils::utf8CaseFold(first.c_str(), foldedFirst, sizeof(foldedFirst));
    utils::utf8CaseFold(remoteProjectFolder + 1, foldedRemote, sizeof(foldedRemote));
    return std::strstr(foldedRemote, foldedFirst) != nullptr;
}

bool dropboxFolderToLocalFolder(const io::Path& dropboxFolder, const io::Path& sharedProjectsFolder,
                                const char* remoteProjectFolder, io::Path& out) {
    io::Path folder = sharedProjectsFolder;
    if (isInRemoteProjectFolder(dropboxFolder, remoteProjectFolder)) {
        if (!folder.removeComponent(-1)) {
            return false;
        }
    }
    const std::string name = sharedFoldersWithoutSlash(sharedFoldersComponent(dropboxFolder, -1));
    if (name.empty()) {
        return false;
    }
    const std::string text = sharedFoldersAsDirectory(folder.c_str()) + name + "/";
    return out.set(text.c_str(), io::Path::kDirectory);
}

bool dropboxFileToLocalFolder(const char* dropboxFile, const io::Path& sharedProjectsFolder,
                              const char* remoteProjectFolder, io::Path& out) {
    io::Path file(dropboxFile, io::Path::kFile);
    if (!file.removeComponent(-1)) {
        return false;
    }
    io::Path folder(file.c_str(), io::Path::kDirectory);
    return dropboxFolderToLocalFolder(folder, sharedProjectsFolder, remoteProjectFolder, out);
}

bool isInSharedProjectsFolder(const io::Path& localPath, const io::Path& sharedProjectsFolder) {
    KV_CHECK(sharedProjectsFolder.isDirectory());
    io::Path candidate(localPath.c_str(), io::Path::kDirectory);
    if (localPath.isFile() && !candidate.removeComponent(-1)) {
        return false;
    }
    if (!candidate.removeComponent(-1)) {
        return false;
    }
    io::Path result(candidate.c_str(), io::Path::kDirectory);
    return result == sharedProjectsFolder;
}
