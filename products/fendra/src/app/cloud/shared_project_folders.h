#pragma once

#include "io/path.h"

// Where a synchronised project lives on both sides. Own projects lie in the remote project-data folder
// ("/VarnethKelvara/ProjectData") in Dropbox and directly in the local root; projects shared with the user
// are mounted at the top of the user's Dropbox and lie in the local shared-projects folder (inside the local
// root). The project folder has the same name on both sides.

// The Dropbox path of a local project folder or of a file inside one. With stripTrailingSlash a folder's
// path has no final '/'. False for a local path that names no project folder.
bool localPathToDropboxPath(const io::Path& localPath, const char* remoteProjectFolder, io::Path& out,
                            bool isOwner, bool stripTrailingSlash);
// The local project folder of a Dropbox project folder.
bool dropboxFolderToLocalFolder(const io::Path& dropboxFolder, const io::Path& sharedProjectsFolder,
                                const char* remoteProjectFolder, io::Path& out);
// The local project folder of the Dropbox folder that holds the file.
bool dropboxFileToLocalFolder(const char* dropboxFile, const io::Path& sharedProjectsFolder,
                              const char* remoteProjectFolder, io::Path& out);
// Whether the Dropbox path belongs to an own project: its first folder, case-folded, is found in the
// case-folded remote project-data folder.
bool isInRemoteProjectFolder(const io::Path& dropboxPath, const char* remoteProjectFolder);
// Whether the local path is a shared project's folder or a file directly inside one.
bool isInSharedProjectsFolder(const io::Path& localPath, const io::Path& sharedProjectsFolder);
