#pragma once

#include "sys/uuid.h"
#include "utils/callback_list.h"
#include "utils/memory.h"

#include <cstdint>
#include <string>
#include <vector>

// The program's list of cloud errors the user has to see (failed Dropbox jobs, damaged sync files, failed
// imports and exports, conflicts, duplicate MAC addresses), with the fixed classification of cloud error
// codes. Main thread only: components on other threads post their errors to the main task queue first.

struct CloudErrorEntry {
    std::string path;
    // Code 1: the duplicated MAC address; codes 8 and 14: the project name; otherwise Dropbox's text.
    char detail[512] = {};
    std::int32_t code = 0;
    std::int32_t category = 0;
    sys::uuid_t projUUID{};
    sys::uuid_t itemUUID{};
    // Tag of the component that added the entry; it alone answers action requests for it.
    std::uint64_t owner = 0;
};

enum CloudErrorEventKind : std::int32_t {
    CEK_ErrorAdded = 0,
    CEK_ActionRequested = 1,
    CEK_ErrorRemoved = 2,
};

struct CloudErrorRemoved {
    sys::uuid_t projUUID;
    std::uint64_t owner;
    std::int32_t code;
};

struct CloudErrorEvent {
    std::int32_t kind = 0;
    // Added and action requested: the entry as stored.
    const CloudErrorEntry* entry = nullptr;
    // Removed.
    CloudErrorRemoved removed{};
};

using CloudErrorListener = void (*)(void* userData, const CloudErrorEvent* event);

class CloudErrorManager {
public:
    virtual ~CloudErrorManager() = default;
    virtual void addError(const CloudErrorEntry& entry) = 0;
    virtual void removeErrorAt(std::int32_t index) = 0;
    virtual void removeProjectErrorsWithCode(const sys::uuid_t& projUUID, std::int32_t code) = 0;
    virtual void removeProjectErrors(const sys::uuid_t& projUUID) = 0;
    virtual void removeItemError(const sys::uuid_t& projUUID, const sys::uuid_t& itemUUID,
                                 std::int32_t code) = 0;
    virtual void removeItemErrors(const sys::uuid_t& projUUID, const sys::uuid_t& itemUUID) = 0;
    virtual void removeAllErrors() = 0;
    virtual const std::vector<CloudErrorEntry>& getErrors() const = 0;
    virtual const CloudErrorEntry& getError(std::int32_t index) const = 0;
    virtual bool hasErrorWithCode(std::int32_t code) const = 0;
    // With the zero UUID: the entries that belong to no project.
    virtual std::int32_t countProjectErrors(const sys::uuid_t& projUUID) const = 0;
    virtual bool hasProjectErrorWithCode(const sys::uuid_t& projUUID, std::int32_t code) const = 0;
    virtual bool hasSyncBlockingErrors(const sys::uuid_t& projUUID) const = 0;
    virtual bool hasItemErrors(const sys::uuid_t& projUUID, const sys::uuid_t& itemUUID) const = 0;
    virtual bool hasItemErrorWithCode(const sys::uuid_t& projUUID, const sys::uuid_t& itemUUID,
                                      std::int32_t code) const = 0;
    virtual void notifyListeners(const CloudErrorEvent& event) = 0;
    // False when 16 listeners exist.
    virtual bool addListener(CloudErrorListener callback, void* userData) = 0;
    // Null callback: every entry of the user data.
    virtual void removeListener(CloudErrorListener callback, void* userData) = 0;
};

CloudErrorManager* createCloudErrorManager(utils::IHeap* heap);
void destroyCloudErrorManager(CloudErrorManager* manager);

// Classification of Dropbox job kinds and error kinds into cloud error categories and codes.
std::int32_t cloudErrorCategoryForJob(std::int32_t jobType);
std::int32_t cloudErrorCodeForDropboxError(std::int32_t errorKind);
bool isProjectSyncBlockingError(std::int32_t code);
bool isGlobalCloudError(std::int32_t code);
bool isAccountCloudError(std::int32_t code);
bool isItemCloudError(std::int32_t code);
bool isProjectSyncBlockingDropboxError(std::int32_t errorKind);
bool isGlobalDropboxError(std::int32_t errorKind);
