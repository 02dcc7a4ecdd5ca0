#include "projects/projectIO/connectors/dropbox_sync_paths.h"

#include "cloud/shared_project_folders.h"
#include "io/path.h"

#include <sys/stat.h>

namespace {

constexpr std::size_t kSyncPathsFolderNameLength = 127;
constexpr char kSyncPathsDropboxMarker[] = "/dropbox/";
constexpr std::size_t kSyncPathsUuidLength = 36;

} // namespace

std::string DropboxSyncPaths::lastComponent(std::string path) {
    while (!path.empty() && path.back() == '/') {
        path.pop_back();
    }
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string DropboxSyncPaths::parentOf(std::string path) {
    while (!path.empty() && path.back() == '/') {
        path.pop_back();
    }
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool DropboxSyncPaths::isFolderPath(const std::string& path) {
    return !path.empty() && path.back() == '/';
}

std::string DropboxSyncPaths::folderOf(const std::string& path) {
    if (isFolderPath(path)) {
        return path;
    }
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool DropboxSyncPaths::localFileExists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

DropboxSyncPaths::DropboxSyncPaths(const SyncConfiguration& configuration)
    : remoteProjectDataFolder_(configuration.remoteProjectDataFolder) {
    layout_.localRoot = configuration.localRoot;
    if (!layout_.localRoot.empty() && layout_.localRoot.back() != '/') {
        layout_.localRoot += '/';
    }
    layout_.sharedProjectsFolder = configuration.sharedProjectsFolder;
    layout_.tempFolder = configuration.tempFolder;
    layout_.downloadsFolder = configuration.downloadsFolder;
    layout_.projectFolderExtension = configuration.projectFolderExtension;
    for (int i = 0; i < 5; ++i) {
        layout_.extensions[i] = configuration.extensions[i];
    }
    sharedProjectsRoot_ = layout_.localRoot + layout_.sharedProjectsFolder + "/";
}

bool DropboxSyncPaths::isShared(const std::string& localPath) const {
    return localPath.rfind(sharedProjectsRoot_, 0) == 0;
}

bool DropboxSyncPaths::ownerOfPath(const std::string& path) const {
    if (path.find(kSyncPathsDropboxMarker, 1) != std::string::npos || path.rfind(layout_.localRoot, 0) == 0) {
        return !isShared(path);
    }
    return isInRemoteProjectFolder(io::Path(path.c_str(), io::Path::kFile), remoteProjectDataFolder_.c_str());
}

std::string DropboxSyncPaths::dropboxPathOf(const std::string& localPath, bool owner, bool strip) const {
    const bool folder = !localPath.empty() && localPath.back() == '/';
    const io::Path local(localPath.c_str(), folder ? io::Path::kDirectory : io::Path::kFile);
    io::Path out;
    if (!localPathToDropboxPath(local, remoteProjectDataFolder_.c_str(), out, owner, strip)) {
        return {};
    }
    return out.c_str();
}

// The listed name is checked before it becomes a local path: only a project folder name ("<UUID>.project")
// maps, and it is rebuilt from its UUID, so neither ".." nor a separator nor another spelling of the same
// folder reaches the disk.
bool DropboxSyncPaths::localFolderOfDropboxFolder(const std::string& dropboxFolder, std::string& out) const {
    sys::uuid_t project{};
    if (!isSyncProjectFolderName(layout_, lastComponent(dropboxFolder), &project)) {
        return false;
    }
    std::string folder = dropboxFolder;
    if (folder.back() != '/') {
        folder += '/';
    }
    io::Path mapped;
    if (!dropboxFolderToLocalFolder(io::Path(folder.c_str(), io::Path::kDirectory),
                                    io::Path(sharedProjectsRoot_.c_str(), io::Path::kDirectory),
                                    remoteProjectDataFolder_.c_str(), mapped)) {
        return false;
    }
    const std::string parent = parentOf(mapped.c_str());
    if (parent != layout_.localRoot && parent != sharedProjectsRoot_) {
        return false;
    }
    out = parent + syncProjectFolderName(layout_, project);
    return true;
}

bool DropboxSyncPaths::localFolderOfDropboxFile(const std::string& dropboxFile, std::string& out) const {
    const std::string folder = parentOf(dropboxFile);
    return !folder.empty() && localFolderOfDropboxFolder(folder, out);
}

std::string DropboxSyncPaths::localPathForError(const DropboxErrorDesc& error) const {
    std::string local;
    const std::string fileName = lastComponent(error.path);
    const bool knownFile = syncFileTypeOfName(layout_, fileName) != SFT_NotSupported;
    if (error.errorKind == DBE_NotFound) {
        switch (error.jobType) {
        case EDJ_Download:
        case EDJ_Delete:
            if (knownFile ? localFolderOfDropboxFile(error.path, local)
                          : localFolderOfDropboxFolder(error.path, local)) {
                return local;
            }
            return {};
        case EDJ_Upload:
            // The upload's Dropbox folder: it names no local folder.
            return parentOf(error.path);
        case EDJ_Sync:
            return !knownFile && localFolderOfDropboxFolder(error.path, local) ? local : std::string();
        default:
            return {};
        }
    }
    if (error.errorKind == DBE_ConflictFile) {
        return localFolderOfDropboxFile(error.path, local) ? local : std::string();
    }
    const std::size_t dot = fileName.rfind('.');
    if (dot == std::string::npos) {
        return {};
    }
    if (fileName.substr(dot + 1) == layout_.projectFolderExtension) {
        return localFolderOfDropboxFolder(error.path, local) ? local : std::string();
    }
    return localFolderOfDropboxFile(error.path, local) ? local : std::string();
}

SyncFileName DropboxSyncPaths::cloudFileNameOfPath(const std::string& path, bool inDownloads) const {
    if (path.empty() || path == remoteProjectDataFolder_) {
        return {};
    }
    return syncFileNameOfPath(layout_, path, inDownloads);
}

std::string DropboxSyncPaths::cloudFileNameText(const SyncFileName& name) const {
    return syncFileNameText(layout_, name);
}

std::string DropboxSyncPaths::localPathOfCloudFile(const SyncFileName& name, bool shared,
                                                   bool inDownloads) const {
    return syncLocalPathOfFile(layout_, name, shared, inDownloads);
}

sys::uuid_t DropboxSyncPaths::projectOfFolder(const std::string& folder) const {
    sys::uuid_t project{};
    std::string name = lastComponent(folder);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos) {
        return project;
    }
    name.resize(dot);
    if (name.size() == kSyncPathsUuidLength) {
        sys::parseUUID(&project, name.c_str());
    }
    return project;
}

std::string DropboxSyncPaths::tempFolderOf(const std::string& folder) const {
    return folder + layout_.tempFolder;
}

std::string DropboxSyncPaths::downloadsFolderOf(const std::string& folder) const {
    return folder + layout_.tempFolder + layout_.downloadsFolder;
}

std::string DropboxSyncPaths::folderNameOf(const std::string& folder) {
    std::string text = lastComponent(folder);
    if (text.size() > kSyncPathsFolderNameLength) {
        text.resize(kSyncPathsFolderNameLength);
    }
    return text;
}
