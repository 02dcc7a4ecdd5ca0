#pragma once

#include "cloud/dropbox_types.h"
#include "projects/projectIO/connectors/project_sync_manager.h"
#include "projects/projectIO/connectors/sync_file_names.h"
#include "sys/uuid.h"

#include <string>

// The mapping of the Dropbox sync between the local mirror and Dropbox. Locally the user's own project
// folders lie in the local root and those shared with the user in its shared-projects folder; in Dropbox the
// own ones lie in the remote project-data folder and the shared ones at the top. Each project folder keeps
// the downloads on their way in below its temporary folder. Local folder paths end with '/'.
//
// Made from the configuration and constant after that: any thread (the main thread, the sync worker and the
// Dropbox manager's event thread map paths).
class DropboxSyncPaths {
public:
    explicit DropboxSyncPaths(const SyncConfiguration& configuration);

    // The local root, ending with '/'.
    const std::string& localRoot() const { return layout_.localRoot; }
    // The local root's folder of the projects shared with the user, ending with '/'.
    const std::string& sharedProjectsRoot() const { return sharedProjectsRoot_; }
    // The Dropbox folder of the user's own projects ("/<name>/<name>", no final '/').
    const std::string& remoteProjectDataFolder() const { return remoteProjectDataFolder_; }
    const SyncLayout& layout() const { return layout_; }

    // The path lies in the shared-projects folder.
    bool isShared(const std::string& localPath) const;
    // The project folder of the path lies outside the shared-projects folder; for a Dropbox path, under the
    // remote project-data folder.
    bool ownerOfPath(const std::string& path) const;
    // The Dropbox path of a local project folder or of a file directly inside one; empty when it has none.
    // `strip` drops a folder's final '/'.
    std::string dropboxPathOf(const std::string& localPath, bool owner, bool strip) const;
    // The local project folder of a Dropbox project folder; false for any other folder.
    bool localFolderOfDropboxFolder(const std::string& dropboxFolder, std::string& out) const;
    // The local project folder of the Dropbox project folder that holds the file.
    bool localFolderOfDropboxFile(const std::string& dropboxFile, std::string& out) const;
    // The local path (the project folder or the file) that a Dropbox error is about; empty when none.
    std::string localPathForError(const DropboxErrorDesc& error) const;

    // The sync's file a local or Dropbox path names (all zero: none); `inDownloads`: the path lies in the
    // project folder's downloads folder.
    SyncFileName cloudFileNameOfPath(const std::string& path, bool inDownloads) const;
    // The file's name inside its project folder; empty when it has none.
    std::string cloudFileNameText(const SyncFileName& name) const;
    std::string localPathOfCloudFile(const SyncFileName& name, bool shared, bool inDownloads) const;
    // The project whose UUID names the folder ("<UUID>.<any extension>"); all zero for another name.
    sys::uuid_t projectOfFolder(const std::string& folder) const;
    // The temporary folder and the downloads folder of a project folder.
    std::string tempFolderOf(const std::string& folder) const;
    std::string downloadsFolderOf(const std::string& folder) const;
    // The last component of a folder path, without its '/' and cut to the length a project folder's name
    // may have: the name under which the folder registry knows it.
    static std::string folderNameOf(const std::string& folder);

    // Text of a path, final '/'s ignored: its last component, and its parent ending with '/' (empty when it
    // has none).
    static std::string lastComponent(std::string path);
    static std::string parentOf(std::string path);
    // Whether the path names a folder (it ends with '/'), and the folder of a path: the path itself for a
    // folder, else its parent ending with '/' (empty when it has none).
    static bool isFolderPath(const std::string& path);
    static std::string folderOf(const std::string& path);
    // A regular file stands at the local path.
    static bool localFileExists(const std::string& path);

private:
    SyncLayout layout_;
    std::string sharedProjectsRoot_;
    std::string remoteProjectDataFolder_;
};
