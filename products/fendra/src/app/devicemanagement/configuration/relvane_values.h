#pragma once
// What the Relvane page shows of a camera, read from its record and the project's defaults by the page's
// owner each time the record changes: the page draws these values and keeps no link to the record or the
// project.

#include "fendra_fwd.h"

#include <cstdint>
#include <optional>
#include <string>

// The portal account the project registers its cameras with, from its defaults. The password is wiped when
// the values go.
struct RelvaneProjectAccount {
    RelvaneProjectAccount() = default;
    RelvaneProjectAccount(const RelvaneProjectAccount&) = default;
    RelvaneProjectAccount& operator=(const RelvaneProjectAccount&) = default;
    ~RelvaneProjectAccount();

    // Both the e-mail address and the password are set: the page registers with them, else it asks for
    // them in the project settings (and the texts stay empty).
    bool complete = false;
    std::u16string email;
    std::u16string password;
};

struct RelvaneValues {
    enum class Connectivity { Idle, Trying, Available, Other };
    enum class Registration { Registered, Running, NotRegistered, Unknown, Other };

    // The camera shown, for its identity only (never dereferenced): group changes animate while it stays.
    const void* camera = nullptr;
    // The operation mode of the camera's portal link (RelvaneDataView::kModeOff, kModeOn, or contact on
    // boot).
    std::uint32_t mode = 0;
    Connectivity connectivity = Connectivity::Other;
    Registration registration = Registration::Other;
    // The result code of the latest registration (getRelvaneResultText), 0 for none.
    std::uint32_t result = 0;
    // The portal account the camera is registered with, and when, in seconds since 2000-01-01 (0: unknown).
    std::u16string account;
    std::uint32_t time = 0;
    // The project's portal account in a regular project; none in another kind of project, where the
    // installer types the account.
    std::optional<RelvaneProjectAccount> projectAccount;
};

// The values of a camera, with the portal account of `defaults` (the project's defaults in a regular
// project, else null); none without a camera.
std::optional<RelvaneValues> readRelvaneValues(const model::DeviceData* device,
                                               const project::ProjectDefaults* defaults);
