#pragma once

#include "projects/projectIO/connectors/dropbox_sync_file.h"
#include "sys/uuid.h"

#include <cstdint>
#include <string>

// Names and local places of the files the Dropbox sync works on. Local names are always rebuilt from the
// parsed identifiers (UUID text, index, extension), never copied from a listing or a sync file, so a name
// that came from outside cannot reach past its project folder.

// The local layout of the mirror (all folders end with '/', except the shared-projects folder name).
struct SyncLayout {
    std::string localRoot;
    std::string sharedProjectsFolder = ".shared_projects";
    std::string tempFolder = ".tmp/";
    std::string downloadsFolder = "Downloads/";
    std::string projectFolderExtension = "project";
    // By SyncFileType 1 to 5.
    std::string extensions[5] = {"caproj", "devdata", "calproj", "db", "snap"};
};

// A synchronised file: all zero names no file of a project.
struct SyncFileName {
    sys::uuid_t item{};
    sys::uuid_t project{};
    std::int32_t fileType = SFT_NotSupported;
    std::int32_t index = 0;
    bool operator==(const SyncFileName&) const = default;
};

// Snapshot and calibration indexes take at most two digits in a file name.
inline constexpr std::int32_t kSyncMaxFileIndex = 99;

// The first of the types 1, 2, 4, 5, 3 whose extension the name has (a name holding "(" has none).
std::int32_t syncFileTypeOfName(const SyncLayout& layout, const std::string& name);
// "<ITEM-UUID>[_<index>].<ext>"; empty for a type outside 1 to 5 or an index outside 0 to 99 (a longer
// index would be cut and name another file).
std::string syncFileNameText(const SyncLayout& layout, const SyncFileName& name);
// "<PROJECT-UUID>.<project extension>/" of a project.
std::string syncProjectFolderName(const SyncLayout& layout, const sys::uuid_t& project);
// Whether a folder name (with or without its final '/') is exactly a project folder: the 36-character text
// of a non-zero UUID, '.', the project extension. Only such folders are mirrored.
bool isSyncProjectFolderName(const SyncLayout& layout, const std::string& name,
                             sys::uuid_t* project = nullptr);
// The file a path names; inDownloads: the file lies in the project folder's downloads folder. A path whose
// project folder or file name is not of the sync's own form gives an all-zero name.
SyncFileName syncFileNameOfPath(const SyncLayout& layout, const std::string& path, bool inDownloads);
// localRoot [+ shared-projects folder] + project folder [+ downloads] + file name; empty when the name has
// no file name.
std::string syncLocalPathOfFile(const SyncLayout& layout, const SyncFileName& name, bool shared,
                                bool inDownloads);
