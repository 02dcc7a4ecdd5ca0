#include "model/write_failures.h"

#include "ui/localized_strings.h"

#include <algorithm>

namespace model {
namespace {

struct WriteFailuresName {
    uint32_t setting;
    ui::TextId text;
};

// In the order the settings are shown.
constexpr WriteFailuresName kWriteFailuresNames[] = {
    {WriteFailures::Name, ui::TextId::Name},
    {WriteFailures::ServicePassword, ui::TextId::ServicePassword},
    {WriteFailures::UserPassword, ui::TextId::UserPassword},
    {WriteFailures::LivePassword, ui::TextId::LivePassword},
    {WriteFailures::DnsServer, ui::TextId::DnsServerDataView},
    {WriteFailures::TimeServer, ui::TextId::TimeServer},
    {WriteFailures::SubnetMask, ui::TextId::SubnetMask},
    {WriteFailures::Gateway, ui::TextId::GatewayDataView},
    {WriteFailures::DateTime, ui::TextId::DateTime},
};

// A field label such as "Subnet mask:" without its colon, as an item of a list.
std::u16string writeFailuresListItem(ui::TextId id) {
    std::u16string text = std::u16string(ui::localized(id));
    while (!text.empty() && (text.back() == u':' || text.back() == u'\uFF1A' || text.back() == u' ')) {
        text.pop_back();
    }
    return text;
}

} // namespace

uint32_t WriteFailures::settingOfWrite(int32_t reported) {
    const uint32_t command = static_cast<uint32_t>(reported) >> 16;
    const uint32_t number = static_cast<uint32_t>(reported) & 0xFFFFu;
    switch (command) {
    case 0x0024: // unit name
    case 0x0019: // camera name
        return Name;
    case 0x028B: // passwords, by account
        switch (number) {
        case 1:
            return UserPassword;
        case 2:
            return ServicePassword;
        case 3:
            return LivePassword;
        default:
            return 0;
        }
    case 0x0B49:
        return DnsServer;
    case 0x031E: // time server mode
    case 0x024F: // time server
        return TimeServer;
    case 0x007D:
        return SubnetMask;
    case 0x007F:
        return Gateway;
    default:
        return 0;
    }
}

void WriteFailures::note(const DeviceData* device, uint32_t settings) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (settings == 0) {
        return;
    }
    for (auto& [who, failed] : failed_) {
        if (who == device) {
            failed |= settings;
            return;
        }
    }
    failed_.emplace_back(device, settings);
}

std::u16string WriteFailures::take(const DeviceData* device) {
    KV_ASSERT_OWNER_THREAD(thread_);
    uint32_t failed = 0;
    for (size_t i = 0; i < failed_.size(); ++i) {
        if (failed_[i].first == device) {
            failed = failed_[i].second;
            failed_.erase(failed_.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    }
    if (failed == 0) {
        return {};
    }
    if (failed == DateTime) {
        return std::u16string(ui::localized(ui::TextId::SynchronizingDateAndTimeFailed));
    }
    std::u16string text = std::u16string(ui::localized(ui::TextId::ErrorsLabel));
    bool first = true;
    for (const WriteFailuresName& name : kWriteFailuresNames) {
        if ((failed & name.setting) != 0) {
            text += first ? u"" : u", ";
            text += writeFailuresListItem(name.text);
            first = false;
        }
    }
    return text;
}

void WriteFailures::forget(const DeviceData* device) {
    KV_ASSERT_OWNER_THREAD(thread_);
    failed_.erase(
        std::remove_if(failed_.begin(), failed_.end(), [&](const auto& f) { return f.first == device; }),
        failed_.end());
}

} // namespace model
