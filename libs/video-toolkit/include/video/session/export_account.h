#pragma once
// Export accounts of a device (server and Dropbox accounts to which the device copies recorded video by
// itself) as a camera session keeps them: the 280-byte account entry, which is also the form saved in a
// session's connection state, and what a session needs of its export controller to save and restore them.
#include "video/session/stream_types.h"

#include <cstdint>

namespace video {

inline constexpr uint32_t MAX_NUM_DEVICE_ACCOUNTS = 5;

// Values of ExportAccount::type.
inline constexpr uint32_t kExportAccountNone = 0;
inline constexpr uint32_t kExportAccountServer = 2;
inline constexpr uint32_t kExportAccountDropbox = 3;

struct ExportAccount {
    uint32_t type = kExportAccountNone;
    int32_t checkStatus = -1; // -1 not checked, 0 usable, 1 not usable, 2 check failed, 3 not allowed
    uint32_t number = 0xFFFFFFFF;
    char text1[34] = {};
    char text2[66] = {};
    char text3[34] = {};
    char text4[66] = {};
    char text5[66] = {};
};
static_assert(sizeof(ExportAccount) == 280);

// The account side of a session's export controller. Any thread; the controller guards its list.
class IExportAccounts {
public:
    // Copies the known entries (the local one first, at most 5) and returns their count.
    virtual uint32_t getAccounts(ExportAccount* out, uint32_t capacity) = 0;
    // Replaces the list with the first min(count, 5) entries.
    virtual void setAccounts(const ExportAccount* accounts, uint32_t count) = 0;

protected:
    ~IExportAccounts() = default;
};

} // namespace video
