#include "projects/projectIO/project_archive.h"

#include "projects/project_text.h"
#include "utils/four_cc.h"

#include <algorithm>
#include <cstring>

namespace project {
namespace {

using utils::fourCC;

constexpr std::uint32_t kSnapshotTimeSize = sizeof(SnapshotTime);
// A snapshot list larger than this is damaged: a camera has a handful of video lines.
constexpr std::uint32_t kMaxSnapshotTimes = 4096;

template<class T>
void readOr(io::Unarchiver& unarchiver, std::uint32_t tag, T* field, T fallback) {
    *field = fallback;
    (void)unarchiver.readValue(tag, field);
}

template<std::size_t N>
void readTextOr(io::Unarchiver& unarchiver, std::uint32_t tag, char16_t (&field)[N], std::uint32_t maxUnits) {
    field[0] = 0;
    if (!unarchiver.readWideString(tag, field, maxUnits + 1)) {
        field[0] = 0;
    }
}

// A raw field taken only when the record's size equals the field's.
bool readExact(io::Unarchiver& unarchiver, std::uint32_t tag, void* field, std::uint32_t size) {
    std::uint8_t buffer[16];
    std::uint32_t stored = 0;
    if (size > sizeof buffer || !unarchiver.readData(tag, buffer, size, &stored) || stored != size) {
        return false;
    }
    std::memcpy(field, buffer, size);
    return true;
}

bool writeFlag(io::Archiver& archiver, std::uint32_t tag, std::uint8_t value) {
    return archiver.writeData(tag, &value, 1, io::kArchiveBoolean);
}

bool writeSnapshotTimes(io::Archiver& archiver, const Device& device) {
    const auto count = static_cast<std::uint32_t>(device.snapshotTimes.size());
    return archiver.writeDataWithExtra(fourCC("ssmd"), count, device.snapshotTimes.data(),
                                       count * kSnapshotTimeSize, io::kArchiveRaw | io::kArchiveExtraWordBit);
}

// The extra word announces the number of entries; it is taken only when the payload holds exactly that
// many, so a damaged count never sizes the array beyond the bytes that back it.
void readSnapshotTimes(io::Unarchiver& unarchiver, Device& device) {
    device.snapshotTimes.clear();
    std::uint32_t size = 0;
    std::uint8_t type = 0;
    std::uint32_t count = 0;
    if (!unarchiver.findRecord(fourCC("ssmd"), &size, &type, &count)) {
        return;
    }
    if ((type & io::kArchiveExtraWordBit) == 0 || count > kMaxSnapshotTimes ||
        static_cast<std::uint64_t>(count) * kSnapshotTimeSize != size) {
        return;
    }
    device.snapshotTimes.resize(count);
    if (size != 0 && unarchiver.readPayload(device.snapshotTimes.data(), size, 0) != size) {
        device.snapshotTimes.clear();
    }
}

bool readIdentity(io::Unarchiver& unarchiver, Device& device) {
    const bool found = unarchiver.readValue(fourCC("duid"), &device.id) &&
                       unarchiver.readValue(fourCC("dprj"), &device.projectId);
    device.name[0] = 0;
    if (!found) {
        return false;
    }
    if (!unarchiver.readWideString(fourCC("dlab"), device.name, 256)) {
        device.name[0] = 0;
    }
    return readExact(unarchiver, fourCC("dmac"), device.macAddress, sizeof device.macAddress) &&
           unarchiver.readValue(fourCC("d4ad"), &device.ipAddress) &&
           unarchiver.readValue(fourCC("d4su"), &device.subnetMask) &&
           unarchiver.readValue(fourCC("d4gw"), &device.gateway);
}

} // namespace

bool writeProjectInfo(io::Archiver& archiver, const ProjectInfo& info) {
    const bool id = archiver.writeValue(fourCC("iuid"), info.id);
    const bool label = archiver.writeWideString(fourCC("ilab"), info.label);
    const bool location = archiver.writeWideString(fourCC("iloc"), info.location);
    return id && label && location;
}

bool readProjectInfo(io::Unarchiver& unarchiver, ProjectInfo& info) {
    const bool found = unarchiver.readValue(fourCC("iuid"), &info.id);
    readTextOr(unarchiver, fourCC("ilab"), info.label, 128);
    readTextOr(unarchiver, fourCC("iloc"), info.location, 128);
    return found;
}

bool writeProjectDefaults(io::Archiver& archiver, const ProjectDefaults& defaults) {
    const std::uint32_t flags = defaults.parameterFlags;
    bool ok = writeFlag(archiver, fourCC("cdhc"), (flags & PF_Dhcp) != 0 ? 1 : 0);
    const struct {
        const char* tag;
        std::uint32_t value;
        std::uint32_t flag;
    } addresses[] = {{"ci4l", defaults.ipRangeLower, PF_IPRangeLower},
                     {"ci4u", defaults.ipRangeUpper, PF_IPRangeUpper},
                     {"csub", defaults.subnetMask, PF_Subnet},
                     {"cgwy", defaults.gateway, PF_Gateway},
                     {"cdns", defaults.dnsServer, PF_Dns}};
    for (const auto& address : addresses) {
        if ((flags & address.flag) != 0) {
            std::uint32_t tag = 0;
            std::memcpy(&tag, address.tag, 4);
            ok = archiver.writeValue(tag, address.value) && ok;
        }
    }
    if ((flags & PF_TimeServerUrl) != 0) {
        ok = archiver.writeValue(fourCC("ctsm"), defaults.timeServerMode) && ok;
        ok = archiver.writeWideString(fourCC("ctur"), defaults.timeServerUrl) && ok;
    }
    return writeFlag(archiver, fourCC("csct"), (flags & PF_SyncAlongConfig) != 0 ? 1 : 0) && ok;
}

bool readProjectDefaults(io::Unarchiver& unarchiver, ProjectDefaults& defaults) {
    defaults.parameterFlags = 0;
    std::uint8_t dhcp = 0;
    readOr(unarchiver, fourCC("cdhc"), &dhcp, std::uint8_t{0});
    if (dhcp != 0) {
        defaults.parameterFlags |= PF_Dhcp;
    }
    const struct {
        const char* tag;
        std::uint32_t* field;
        std::uint32_t flag;
    } addresses[] = {{"ci4l", &defaults.ipRangeLower, PF_IPRangeLower},
                     {"ci4u", &defaults.ipRangeUpper, PF_IPRangeUpper},
                     {"csub", &defaults.subnetMask, PF_Subnet},
                     {"cgwy", &defaults.gateway, PF_Gateway},
                     {"cdns", &defaults.dnsServer, PF_Dns}};
    for (const auto& address : addresses) {
        std::uint32_t tag = 0;
        std::memcpy(&tag, address.tag, 4);
        if (unarchiver.readValue(tag, address.field)) {
            defaults.parameterFlags |= address.flag;
        }
    }
    defaults.timeServerMode = 2;
    defaults.timeServerUrl[0] = 0;
    (void)unarchiver.readValue(fourCC("ctsm"), &defaults.timeServerMode);
    readTextOr(unarchiver, fourCC("ctur"), defaults.timeServerUrl, 127);
    if (defaults.timeServerMode != 2 || defaults.timeServerUrl[0] != 0) {
        defaults.parameterFlags |= PF_TimeServerMode | PF_TimeServerUrl;
    }
    std::uint8_t sync = 1;
    readOr(unarchiver, fourCC("csct"), &sync, std::uint8_t{1});
    if (sync != 0) {
        defaults.parameterFlags |= PF_SyncAlongConfig;
    }
    return true;
}

bool writeAuxiliary(io::Archiver& archiver, const ProjectAuxiliary& auxiliary) {
    char key[sizeof(auxiliary.projectKey)];
    copyText(key, auxiliary.projectKey);
    return archiver.writeValue(fourCC("axpr"), auxiliary.id) &&
           archiver.writeStringType8(fourCC("axd1"), key);
}

bool readAuxiliary(io::Unarchiver& unarchiver, ProjectAuxiliary& auxiliary) {
    auxiliary.projectKey[0] = 0;
    if (!unarchiver.readValue(fourCC("axpr"), &auxiliary.id)) {
        return false;
    }
    if (!unarchiver.readStringType8(fourCC("axd1"), auxiliary.projectKey, 31)) {
        auxiliary.projectKey[0] = 0;
        return false;
    }
    return true;
}

bool writeDevice(io::Archiver& archiver, const Device& d) {
    return archiver.writeValue(fourCC("duid"), d.id) && archiver.writeValue(fourCC("dprj"), d.projectId) &&
           archiver.writeWideString(fourCC("dlab"), d.name) &&
           archiver.writeValue(fourCC("dmac"), d.macAddress) &&
           archiver.writeWideString(fourCC("seri"), d.serialNumber) &&
           archiver.writeWideString(fourCC("ctnn"), d.ctn) &&
           archiver.writeWideString(fourCC("prnm"), d.productName) &&
           writeFlag(archiver, fourCC("dhcp"), d.dhcp) && archiver.writeValue(fourCC("d4ad"), d.ipAddress) &&
           archiver.writeValue(fourCC("d4su"), d.subnetMask) &&
           archiver.writeValue(fourCC("d4gw"), d.gateway) &&
           archiver.writeValue(fourCC("ddns"), d.dnsServer) &&
           archiver.writeValue(fourCC("prst"), d.commissioningState) &&
           archiver.writeInteger(fourCC("cnvi"), d.videoLineCount) && writeSnapshotTimes(archiver, d) &&
           archiver.writeWideString(fourCC("cuin"), d.comment) &&
           writeFlag(archiver, fourCC("ppss"), d.servicePasswordSet) &&
           writeFlag(archiver, fourCC("ppus"), d.userPasswordSet) &&
           writeFlag(archiver, fourCC("ppls"), d.livePasswordSet) &&
           archiver.writeInteger(fourCC("dfwv"), d.firmwareVersion) &&
           archiver.writeValue(fourCC("subt"), d.subtype) &&
           writeFlag(archiver, fourCC("dafm"), d.takeSettingsFromCamera) &&
           writeFlag(archiver, fourCC("dsct"), d.configurationPending) &&
           archiver.writeInteger(fourCC("sirv"), d.sealValue1) &&
           archiver.writeInteger(fourCC("sitd"), d.sealTime) &&
           archiver.writeInteger(fourCC("sitc"), d.sealValue2) &&
           archiver.writeValue(fourCC("sils"), d.sealState) &&
           archiver.writeInteger(fourCC("fitc"), d.finishTime) &&
           archiver.writeInteger(fourCC("fiuo"), d.finishValue) &&
           archiver.writeWideString(fourCC("dtts"), d.timeServerUrl) &&
           archiver.writeValue(fourCC("dtsm"), d.timeServerMode) &&
           archiver.writeValue(fourCC("rpsk"), d.relvaneConnectivity) &&
           archiver.writeValue(fourCC("rprs"), d.relvaneRegistrationState) &&
           archiver.writeInteger(fourCC("rptc"), d.relvaneRegistrationTime) &&
           archiver.writeInteger(fourCC("rpoc"), d.relvaneValue) &&
           archiver.writeValue(fourCC("wsop"), d.wifiPresent) &&
           archiver.writeValue(fourCC("wsmd"), d.wifiMode);
}

bool readDevice(io::Unarchiver& unarchiver, Device& d) {
    const bool identity = readIdentity(unarchiver, d);
    readOr(unarchiver, fourCC("dhcp"), &d.dhcp, std::uint8_t{0});
    readOr(unarchiver, fourCC("ddns"), &d.dnsServer, 0u);
    readTextOr(unarchiver, fourCC("seri"), d.serialNumber, 18);
    readTextOr(unarchiver, fourCC("ctnn"), d.ctn, 32);
    readTextOr(unarchiver, fourCC("prnm"), d.productName, 63);
    readOr(unarchiver, fourCC("prst"), &d.commissioningState, 0);
    readOr(unarchiver, fourCC("cnvi"), &d.videoLineCount, 0);
    // Every save visits the files of each line: a count from a file is held to what a camera can have.
    d.videoLineCount = std::clamp(d.videoLineCount, 0, kMaxVideoLines);
    readSnapshotTimes(unarchiver, d);
    readTextOr(unarchiver, fourCC("cuin"), d.comment, 255);
    (void)unarchiver.readValue(fourCC("ppss"), &d.servicePasswordSet);
    (void)unarchiver.readValue(fourCC("ppus"), &d.userPasswordSet);
    (void)unarchiver.readValue(fourCC("ppls"), &d.livePasswordSet);
    readOr(unarchiver, fourCC("dfwv"), &d.firmwareVersion, 0u);
    readOr(unarchiver, fourCC("subt"), &d.subtype, 0u);
    readOr(unarchiver, fourCC("dafm"), &d.takeSettingsFromCamera, std::uint8_t{0});
    d.timeServerMode = 2;
    d.timeServerUrl[0] = 0;
    readTextOr(unarchiver, fourCC("dtts"), d.timeServerUrl, 127);
    (void)unarchiver.readValue(fourCC("dtsm"), &d.timeServerMode);
    readOr(unarchiver, fourCC("dsct"), &d.configurationPending, std::uint8_t{1});
    readOr(unarchiver, fourCC("sirv"), &d.sealValue1, 0u);
    readOr(unarchiver, fourCC("sitd"), &d.sealTime, 0u);
    readOr(unarchiver, fourCC("sitc"), &d.sealValue2, 0u);
    readOr(unarchiver, fourCC("sils"), &d.sealState, std::uint8_t{254});
    readOr(unarchiver, fourCC("fitc"), &d.finishTime, 0u);
    readOr(unarchiver, fourCC("fiuo"), &d.finishValue, 0u);
    readOr(unarchiver, fourCC("rpsk"), &d.relvaneConnectivity, std::uint8_t{255});
    readOr(unarchiver, fourCC("rprs"), &d.relvaneRegistrationState, std::uint8_t{255});
    readOr(unarchiver, fourCC("rptc"), &d.relvaneRegistrationTime, 0u);
    readOr(unarchiver, fourCC("rpoc"), &d.relvaneValue, 0u);
    readOr(unarchiver, fourCC("wsop"), &d.wifiPresent, 0u);
    readOr(unarchiver, fourCC("wsmd"), &d.wifiMode, 0u);
    return identity;
}

} // namespace project
