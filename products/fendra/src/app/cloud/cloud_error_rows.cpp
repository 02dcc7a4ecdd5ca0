#include "cloud/cloud_error_rows.h"

#include <algorithm>
#include <initializer_list>

namespace {

bool rowsCodeIn(std::int32_t code, std::initializer_list<std::int32_t> codes) {
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

bool rowsIsZero(const sys::uuid_t& id) {
    return id == sys::uuid_t{};
}

} // namespace

std::vector<std::int32_t> selectCloudErrorRows(const std::vector<CloudErrorEntry>& entries,
                                               const CloudErrorFilter& filter) {
    std::vector<std::int32_t> rows;
    bool conflictListed = false;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const CloudErrorEntry& entry = entries[i];
        const auto index = static_cast<std::int32_t>(i);
        if (((filter.groups & kCloudErrorGroupGlobal) != 0 && isGlobalCloudError(entry.code)) ||
            ((filter.groups & kCloudErrorGroupAccount) != 0 && isAccountCloudError(entry.code))) {
            rows.push_back(index);
            continue;
        }
        if (!(entry.projUUID == filter.projectUUID) || (filter.groups & kCloudErrorGroupProject) == 0) {
            continue;
        }
        if (isProjectSyncBlockingError(entry.code)) {
            rows.push_back(index);
        } else if (isItemCloudError(entry.code)) {
            if (filter.itemMode) {
                if (rowsIsZero(filter.itemUUID) || entry.itemUUID == filter.itemUUID) {
                    rows.push_back(index);
                }
            } else if (entry.code != 15) {
                rows.push_back(index);
            } else if (!conflictListed) {
                // Without a device, the conflicts of a project are one row.
                conflictListed = true;
                rows.push_back(index);
            }
        }
    }
    return rows;
}

CloudErrorAction cloudErrorRowAction(const CloudErrorEntry& entry, const CloudErrorFilter& filter) {
    if (!filter.actionsEnabled || rowsCodeIn(entry.code, {1, 14, 40, 41})) {
        return CloudErrorAction::None;
    }
    if (entry.code == 15 && !(entry.itemUUID == filter.projectUUID) && !filter.itemMode) {
        return CloudErrorAction::None;
    }
    if (rowsCodeIn(entry.code, {4, 5, 6, 15})) {
        return CloudErrorAction::Repair;
    }
    if (rowsCodeIn(entry.code, {7, 11, 12, 16, 35, 36})) {
        return CloudErrorAction::Retry;
    }
    return CloudErrorAction::Remove;
}

bool cloudErrorRowShowsPath(std::int32_t code) {
    return !rowsCodeIn(code, {1, 4, 5, 6, 7, 8, 11, 14, 15, 16, 35, 40, 41});
}
