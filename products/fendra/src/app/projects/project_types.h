#pragma once

#include "fendra_fwd.h"
#include "projects/project_device.h"
#include "sys/uuid.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace project {

enum EProjectStorageType : std::int32_t {
    PST_None = 0,
    PST_Temporary = 1,
    PST_FileSystem = 2,
    PST_Dropbox = 3,
};

// Remote changes of device files, reported by cloud stores. Values other than these two are passed through
// as they come.
enum EFileRemoteAction : std::uint8_t {
    FRA_FileWasDeleted = 2,
    FRA_FileReplaced = 4,
};

// Owned by the cloud store that reports them; passed through unchanged.
using ECloudSyncState = std::int32_t;
using EProjectRemoteAction = std::int32_t;

// Bits of ProjectDefaults::parameterFlags.
enum ProjectParameterFlag : std::uint32_t {
    PF_ServicePassword = 0x8,
    PF_UserPassword = 0x10,
    PF_LivePassword = 0x20,
    PF_Subnet = 0x80,
    PF_Gateway = 0x100,
    PF_SyncAlongConfig = 0x2000,
    PF_Dhcp = 0x4000,
    PF_IPRangeLower = 0x8000,
    PF_IPRangeUpper = 0x10000,
    PF_TimeServerMode = 0x20000,
    PF_TimeServerUrl = 0x40000,
    PF_Dns = 0x80000,
    PF_RelvaneEmail = 0x100000,
    PF_RelvanePassword = 0x200000,
};

// The listing record of one project.
struct ProjectInfo {
    sys::uuid_t id{};
    char16_t label[129]{};
    char16_t location[129]{};
    std::int32_t loadStatus = 0;
    std::uint8_t needsSave = 0;
    std::int32_t storageType = PST_None;
    std::uint8_t syncStatus = 0;
    // 3 marks an entry that is listed but not available.
    std::uint8_t shareState = 0;
    std::uint32_t syncItemCount = 0;
    std::int32_t syncPendingCount = 0;
    // Absolute UTF-8 path of the project folder, ending in '/'; empty until the first save.
    std::string projectDirectoryPathAbs;
    // The store that holds the project; null for a project never saved. Never written to a file.
    IProjectStorageConnector* connector = nullptr;
};

inline constexpr std::uint8_t kShareStateUnavailable = 3;

// Defaults that new cameras of the project take over.
struct ProjectDefaults {
    std::uint32_t parameterFlags = 0;
    std::uint32_t ipRangeLower = 0;
    std::uint32_t ipRangeUpper = 0;
    std::uint32_t subnetMask = 0;
    std::uint32_t gateway = 0;
    std::uint32_t dnsServer = 0;
    char servicePassword[44]{};
    char userPassword[44]{};
    char livePassword[44]{};
    char relvaneEmail[128]{};
    char relvanePassword[128]{};
    std::uint8_t timeServerMode = 2;
    char16_t timeServerUrl[128]{};
};

// The project id and the key that encrypts the private sections of the project's item files.
struct ProjectAuxiliary {
    sys::uuid_t id{};
    char projectKey[32]{};
};

// The calibration file summary that the calibration subsystem's reader fills.
struct CalibrationSummary {
    char16_t name[127]{};
    std::vector<std::uint8_t> items;
};

struct CalibrationProjectEntry {
    sys::uuid_t id{};
    std::int32_t line = 1;
    std::string filePath;
    CalibrationSummary summary;
    std::uint8_t loaded = 0;
};

using RemoteActionResolver =
    std::function<void(const sys::uuid_t& deviceId, const Device& device, EFileRemoteAction action)>;

struct RemoteFileActionDesc {
    Device device;
    EFileRemoteAction action = FRA_FileWasDeleted;
    RemoteActionResolver resolve;
};

// What the preview of a project export shows before the password is known.
struct ExportFileInfo {
    sys::uuid_t id{};
    char16_t label[129]{};
    char16_t location[129]{};
    char16_t passwordHint[512]{};
    std::uint16_t inProgressCount = 0;
    std::uint16_t finishedCount = 0;
    std::int32_t eifrValue = -1;
    std::uint32_t exportTime = 0;
};

} // namespace project

// The name record of a project item file.
struct CloudFileName {
    enum FileType : std::uint32_t {
        FIT_NotSupported = 0,
        FIT_Project = 1,
        FIT_DeviceData = 2,
        FIT_Snapshot = 3,
        FIT_Jpeg = 4,
        FIT_KeyFile = 5,
        FIT_CalibrationProject = 6,
    };
    sys::uuid_t id{};
    std::uint32_t fileType = FIT_NotSupported;
    std::int32_t index = 0;
};
