#include "devicemanagement/configuration/relvane_values.h"

#include "model/device_data.h"
#include "projects/project_types.h"
#include "utils/string.h"

#include <algorithm>
#include <iterator>
#include <string_view>

namespace {

RelvaneValues::Connectivity relvaneValuesConnectivity(std::uint32_t value) {
    switch (value) {
    case model::kRelvaneConnectivityIdle:
        return RelvaneValues::Connectivity::Idle;
    case model::kRelvaneConnectivityTrying:
        return RelvaneValues::Connectivity::Trying;
    case model::kRelvaneConnectivityAvailable:
        return RelvaneValues::Connectivity::Available;
    default:
        return RelvaneValues::Connectivity::Other;
    }
}

RelvaneValues::Registration relvaneValuesRegistration(std::uint32_t status) {
    switch (status) {
    case model::kRelvaneStatusRegistered:
        return RelvaneValues::Registration::Registered;
    case model::kRelvaneStatusRunning:
        return RelvaneValues::Registration::Running;
    case model::kRelvaneStatusNotRegistered:
        return RelvaneValues::Registration::NotRegistered;
    case model::kRelvaneStatusUnknown:
        return RelvaneValues::Registration::Unknown;
    default:
        return RelvaneValues::Registration::Other;
    }
}

RelvaneProjectAccount relvaneValuesAccount(const project::ProjectDefaults& defaults) {
    RelvaneProjectAccount account;
    account.complete = defaults.relvaneEmail[0] != 0 && defaults.relvanePassword[0] != 0;
    if (!account.complete) {
        return account;
    }
    char16_t email[sizeof defaults.relvaneEmail] = {};
    char16_t password[sizeof defaults.relvanePassword] = {};
    utils::utf8ToUtf16(defaults.relvaneEmail, email, static_cast<int>(std::size(email)));
    utils::utf8ToUtf16(defaults.relvanePassword, password, static_cast<int>(std::size(password)));
    account.email = email;
    account.password = password;
    std::fill(std::begin(password), std::end(password), u'\0');
    return account;
}

} // namespace

RelvaneProjectAccount::~RelvaneProjectAccount() {
    std::fill(password.begin(), password.end(), u'\0');
}

std::optional<RelvaneValues> readRelvaneValues(const model::DeviceData* device,
                                               const project::ProjectDefaults* defaults) {
    if (device == nullptr) {
        return std::nullopt;
    }
    const model::RelvaneRegistration& record = device->getRelvaneRegistration();
    RelvaneValues values;
    values.camera = device;
    // The record keeps the operation mode in its connectivity byte and the connectivity in the first value
    // after it; the registration result follows the registration state.
    values.mode = record.connectivityState;
    values.connectivity = relvaneValuesConnectivity(record.connectivityValues[0]);
    values.registration = relvaneValuesRegistration(record.registrationStatus);
    values.result = record.registrationValue;
    // Up to its terminator, and no further than the record's field.
    const std::u16string_view account(record.texts[0], std::size(record.texts[0]));
    values.account = account.substr(0, account.find(u'\0'));
    values.time = record.time;
    if (defaults != nullptr) {
        values.projectAccount = relvaneValuesAccount(*defaults);
    }
    return values;
}
