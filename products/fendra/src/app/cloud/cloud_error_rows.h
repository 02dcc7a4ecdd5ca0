#pragma once

#include "cloud/cloud_error_manager.h"

#include <cstdint>
#include <vector>

// Which entries of the cloud error list a screen shows, and what a row offers: the screens list the errors
// that concern one place (a project, a device of a project, the Dropbox connection, an import or export).

// Groups of a filter.
inline constexpr std::int32_t kCloudErrorGroupGlobal = 2;
inline constexpr std::int32_t kCloudErrorGroupProject = 4;
inline constexpr std::int32_t kCloudErrorGroupAccount = 8;

struct CloudErrorFilter {
    sys::uuid_t itemUUID{};
    sys::uuid_t projectUUID{};
    std::int32_t groups = 0;
    // The list concerns one device: item errors of itemUUID only (any item when it is zero).
    bool itemMode = false;
    bool actionsEnabled = false;
};

enum class CloudErrorAction : std::int32_t { None = 0, Repair = 1, Retry = 2, Remove = 3 };

// Indexes into `entries`, in their order.
std::vector<std::int32_t> selectCloudErrorRows(const std::vector<CloudErrorEntry>& entries,
                                               const CloudErrorFilter& filter);
// The button a row shows; None without one.
CloudErrorAction cloudErrorRowAction(const CloudErrorEntry& entry, const CloudErrorFilter& filter);
// Whether a row shows the entry's path.
bool cloudErrorRowShowsPath(std::int32_t code);
