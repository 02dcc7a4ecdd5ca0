#include "projectconfiguration/file_conflict_rows.h"

#include "helper/conversion_helpers.h"
#include "helper/date_time_formatter.h"
#include "sys/clock.h"
#include "ui/icon_glyphs.h"
#include "ui/localized_strings.h"
#include "utils/string.h"
#include "utils/unicode.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr std::uint32_t kConflictCheckIcon = 11;
constexpr std::uint8_t kConflictSealNotAvailable = 255;
constexpr std::uint8_t kConflictSealStateUnknown = 254;
constexpr std::size_t kConflictSealLength = 512;
constexpr std::size_t kConflictStateLength = 128;

std::u16string conflictBounded(const char16_t* text, std::size_t capacity) {
    std::size_t length = 0;
    while (length < capacity && text[length] != 0) {
        ++length;
    }
    return std::u16string(text, length);
}

std::u16string conflictMasked(const char* password, std::size_t capacity) {
    // One mask character per character of the UTF-8 text.
    const std::size_t bytes = strnlen(password, capacity);
    if (bytes == 0) {
        return {}; // the converter answers U+FFFD for no input
    }
    std::u16string units(bytes + 1, u'\0');
    units.resize(utils::convertUtf8ToUtf16(password, bytes, units.data(), units.size() * sizeof(char16_t)) /
                 sizeof(char16_t));
    std::u16string masked;
    for (std::size_t i = 0; i < units.size(); ++i) {
        if (units[i] >= 0xDC00 && units[i] <= 0xDFFF) {
            continue;
        }
        masked.push_back(u'\u2022');
    }
    std::fill(units.begin(), units.end(), u'\0');
    return masked;
}

std::u16string conflictAscii(const char* text) {
    return std::u16string(text, text + std::strlen(text));
}

// Replaces the first two "%s" of a localised text by the values, inserted as text.
std::u16string conflictFormatTwo(ui::TextId id, const std::u16string& first, const std::u16string& second) {
    std::u16string text = std::u16string(ui::localized(id));
    const std::u16string* values[] = {&first, &second};
    std::size_t from = 0;
    for (const std::u16string* value : values) {
        const std::size_t at = text.find(u"%s", from);
        if (at == std::u16string::npos) {
            break;
        }
        text.replace(at, 2, *value);
        from = at + value->size();
    }
    return text;
}

std::u16string conflictDateTimeText(ui::TextId id, std::uint32_t seconds, std::size_t capacity) {
    helper::DateTimeFormatter formatter;
    const sys::Time64 stamp = static_cast<sys::Time64>(seconds) * sys::kTime64Rate;
    char16_t date[64] = {};
    char16_t time[64] = {};
    formatter.format(stamp, date, std::size(date), helper::DateTimeFormatter::DateOnly);
    formatter.format(stamp, time, std::size(time), helper::DateTimeFormatter::TimeOnly);
    std::u16string text = conflictFormatTwo(id, date, time);
    if (text.size() > capacity - 1) {
        text.resize(capacity - 1);
    }
    return text;
}

std::u16string conflictSealText(const project::Device& device) {
    switch (device.sealState) {
    case 0:
        return std::u16string(ui::localized(ui::TextId::Disabled));
    case 1:
        return conflictDateTimeText(ui::TextId::Enabled, device.sealTime, kConflictSealLength);
    case 2:
        return conflictDateTimeText(ui::TextId::Broken, device.sealTime, kConflictSealLength);
    case kConflictSealStateUnknown:
        return std::u16string(ui::localized(ui::TextId::SealingStateUnknown));
    case kConflictSealNotAvailable:
        return std::u16string(ui::localized(ui::TextId::NotAvailable));
    default:
        return {};
    }
}

std::u16string conflictStateText(const project::Device& device) {
    if (device.commissioningState == 1) {
        if (device.finishTime == 0) {
            return std::u16string(ui::localized(ui::TextId::FinishedConflict));
        }
        return conflictDateTimeText(ui::TextId::Finished, device.finishTime, kConflictStateLength);
    }
    if (device.commissioningState == 0) {
        return std::u16string(ui::localized(ui::TextId::InProgress));
    }
    return {};
}

std::u16string conflictTimeServerType(std::uint8_t type) {
    switch (type) {
    case 1:
        return std::u16string(ui::localized(ui::TextId::SntpProtocol));
    case 2:
        return std::u16string(ui::localized(ui::TextId::Off));
    case 0:
    case 3:
        return std::u16string(ui::localized(ui::TextId::TlsProtocol));
    default:
        return {};
    }
}

std::u16string conflictMacText(const std::uint8_t* mac) {
    static constexpr std::uint8_t kZero[6] = {};
    if (std::memcmp(mac, kZero, sizeof(kZero)) == 0) {
        return {};
    }
    char16_t text[utils::kMacAddressTextSize] = {};
    utils::formatMacAddress(mac, text);
    return text;
}

std::u16string conflictCheckMark(std::uint8_t flag) {
    return flag != 0 ? std::u16string(ui::getIconGlyph(kConflictCheckIcon)) : std::u16string();
}

class ConflictRowsBuilder {
public:
    explicit ConflictRowsBuilder(std::vector<FileConflictRow>& rows) : rows_(rows) {}
    void header(ui::TextId id) {
        FileConflictRow row;
        row.header = std::u16string(ui::localized(id));
        rows_.push_back(std::move(row));
    }
    void row(ui::TextId title, std::u16string local, std::u16string cloud, bool differs) {
        FileConflictRow row;
        row.title = std::u16string(ui::localized(title));
        row.local = std::move(local);
        row.cloud = std::move(cloud);
        row.differs = differs;
        rows_.push_back(std::move(row));
    }
    // A row whose values differ exactly when their texts do.
    void textRow(ui::TextId title, std::u16string local, std::u16string cloud) {
        const bool differs = local != cloud;
        row(title, std::move(local), std::move(cloud), differs);
    }

private:
    std::vector<FileConflictRow>& rows_;
};

} // namespace

std::u16string fileConflictAddressText(std::uint32_t address) {
    if (address == 0 || address == 0xFFFFFFFFu) {
        return {};
    }
    std::uint8_t bytes[4];
    std::memcpy(bytes, &address, sizeof(bytes));
    char text[16];
    std::snprintf(text, sizeof(text), "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
    return conflictAscii(text);
}

bool isValidSubnetMask(std::uint32_t mask) {
    const std::uint32_t host = helper::ipv4HostOrder(mask);
    // Contiguous ones from the top: the inverted mask plus one is a power of two (or zero).
    const std::uint32_t inverted = ~host;
    return (inverted & (inverted + 1)) == 0;
}

std::u16string fileConflictFirmwareText(std::uint32_t version) {
    char text[32];
    std::snprintf(text, sizeof(text), "%u.%u.0%u", (version >> 24) & 0xFFu, (version >> 16) & 0xFFu,
                  version & 0xFFFFu);
    return conflictAscii(text);
}

std::vector<FileConflictRow> buildFileConflictRows(const project::Device& local,
                                                   const project::Device& cloud) {
    std::vector<FileConflictRow> rows;
    ConflictRowsBuilder add(rows);

    add.header(ui::TextId::Identification);
    add.textRow(ui::TextId::Name, conflictBounded(local.name, std::size(local.name)),
                conflictBounded(cloud.name, std::size(cloud.name)));
    add.row(ui::TextId::MacAddressInput, conflictMacText(local.macAddress), conflictMacText(cloud.macAddress),
            std::memcmp(local.macAddress, cloud.macAddress, sizeof(local.macAddress)) != 0);
    add.textRow(ui::TextId::SerialNumberHtmlReport,
                conflictBounded(local.serialNumber, std::size(local.serialNumber)),
                conflictBounded(cloud.serialNumber, std::size(cloud.serialNumber)));
    add.textRow(ui::TextId::CommercialTypeNumber, conflictBounded(local.ctn, std::size(local.ctn)),
                conflictBounded(cloud.ctn, std::size(cloud.ctn)));
    add.textRow(ui::TextId::ProductFamily, conflictBounded(local.productName, std::size(local.productName)),
                conflictBounded(cloud.productName, std::size(cloud.productName)));
    add.row(ui::TextId::FirmwareVersion, fileConflictFirmwareText(local.firmwareVersion),
            fileConflictFirmwareText(cloud.firmwareVersion), local.firmwareVersion != cloud.firmwareVersion);
    add.textRow(ui::TextId::Comment, conflictBounded(local.comment, std::size(local.comment)),
                conflictBounded(cloud.comment, std::size(cloud.comment)));

    add.header(ui::TextId::Passwords);
    const auto passwordRow = [&add](ui::TextId title, const char* a, const char* b, std::size_t capacity) {
        add.row(title, conflictMasked(a, capacity), conflictMasked(b, capacity),
                strncmp(a, b, capacity) != 0);
    };
    passwordRow(ui::TextId::ServiceQuoted, local.servicePassword, cloud.servicePassword,
                sizeof(local.servicePassword));
    passwordRow(ui::TextId::UserQuoted, local.userPassword, cloud.userPassword, sizeof(local.userPassword));
    passwordRow(ui::TextId::LiveQuoted, local.livePassword, cloud.livePassword, sizeof(local.livePassword));

    add.header(ui::TextId::Network);
    add.row(ui::TextId::DhcpDataView, conflictCheckMark(local.dhcp), conflictCheckMark(cloud.dhcp),
            (local.dhcp != 0) != (cloud.dhcp != 0));
    if (local.dhcp == 0 || cloud.dhcp == 0) {
        add.textRow(ui::TextId::IpAddressInput, fileConflictAddressText(local.ipAddress),
                    fileConflictAddressText(cloud.ipAddress));
        const auto subnet = [](std::uint32_t mask) {
            return isValidSubnetMask(mask) ? fileConflictAddressText(mask) : std::u16string();
        };
        add.textRow(ui::TextId::Subnet, subnet(local.subnetMask), subnet(cloud.subnetMask));
        add.textRow(ui::TextId::GatewayDataView, fileConflictAddressText(local.gateway),
                    fileConflictAddressText(cloud.gateway));
        add.textRow(ui::TextId::DnsServerDataView, fileConflictAddressText(local.dnsServer),
                    fileConflictAddressText(cloud.dnsServer));
    }

    add.header(ui::TextId::DateTime);
    add.textRow(ui::TextId::TimeServer, conflictBounded(local.timeServerUrl, std::size(local.timeServerUrl)),
                conflictBounded(cloud.timeServerUrl, std::size(cloud.timeServerUrl)));
    add.row(ui::TextId::TimeServerType, conflictTimeServerType(local.timeServerMode),
            conflictTimeServerType(cloud.timeServerMode), local.timeServerMode != cloud.timeServerMode);

    add.header(ui::TextId::State);
    const bool anyFinished = local.commissioningState == 1 || cloud.commissioningState == 1;
    const bool bothSame =
        local.sealState == cloud.sealState &&
        (local.sealState == kConflictSealNotAvailable || local.sealState == kConflictSealStateUnknown);
    if (anyFinished && !bothSame) {
        add.row(ui::TextId::Sealing, conflictSealText(local), conflictSealText(cloud),
                local.sealState != cloud.sealState || local.sealTime != cloud.sealTime);
    }
    add.row(ui::TextId::State, conflictStateText(local), conflictStateText(cloud),
            local.commissioningState != cloud.commissioningState);
    return rows;
}
