#include "support/project_test_support.h"

#include "projects/project_text.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace testing_support::fendra {

TempFolder::TempFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/kv_projects_XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) {
        path_ = pattern;
    }
}

TempFolder::~TempFolder() {
    std::error_code error;
    std::filesystem::remove_all(path_, error);
}

StorageEnvironment::StorageEnvironment() {
    const std::string data = folder_.path() + "/appdata";
    const std::string local = folder_.path() + "/local";
    io::IOManagerOverrides overrides;
    overrides.applicationDataPath = data.c_str();
    overrides.localApplicationDataPath = local.c_str();
    io_ = std::make_unique<io::IOManagerLinux>(nullptr, "kelvara", "Kelvara", &overrides);
    services_.heap = utils::defaultHeap();
    services_.io = io_.get();
    services_.showNotice = [this](const char16_t* text, float, std::int32_t) { notices.emplace_back(text); };
}

project::Device makeDevice(const project::Project& owner, int seed) {
    project::Device d;
    (void)sys::generateUUID(&d.id);
    d.projectId = owner.info_.id;
    const std::u16string name = u"Camera " + std::u16string(1, static_cast<char16_t>(u'A' + seed % 26));
    project::copyText(d.name, name.c_str());
    project::copyText(d.serialNumber, u"SN-000123");
    project::copyText(d.ctn, u"NDE-5704-AL");
    project::copyText(d.productName, u"Dome 5000");
    project::copyText(d.comment, u"Entrance \u00e9\u4e2d");
    for (int i = 0; i < 6; ++i) {
        d.macAddress[i] = static_cast<std::uint8_t>(seed + i + 1);
    }
    d.firmwareVersion = 0x08500000u + static_cast<std::uint32_t>(seed);
    d.dhcp = static_cast<std::uint8_t>(seed & 1);
    d.ipAddress = 0x0A000000u + static_cast<std::uint32_t>(seed);
    d.subnetMask = 0xFFFFFF00u;
    d.gateway = 0x0A000001u;
    d.dnsServer = 0x08080808u;
    project::copyText(d.servicePassword, ("service" + std::to_string(seed)).c_str());
    project::copyText(d.userPassword, "user-pass");
    project::copyText(d.livePassword, "live-pass");
    d.servicePasswordSet = 1;
    d.livePasswordSet = 1;
    project::copyText(d.timeServerUrl, u"pool.ntp.org");
    d.timeServerMode = 1;
    project::copyText(d.loginPassword, "login");
    project::copyText(d.wlanPassphrase, seed % 2 == 0 ? "wlan-secret" : "");
    d.videoLineCount = 1 + seed % 3;
    d.subtype = 7;
    d.snapshotTimes.push_back({1, 0, 123456789LL * (seed + 1)});
    d.commissioningState = seed % 3;
    d.sealValue1 = 11;
    d.sealTime = 12;
    d.sealValue2 = 13;
    d.sealState = 1;
    d.finishTime = 14;
    d.finishValue = 15;
    d.relvaneConnectivity = 1;
    d.relvaneRegistrationState = 0;
    project::copyText(d.relvaneAccount, u"installer@example.com");
    d.relvaneRegistrationTime = 16;
    d.relvaneValue = 17;
    d.wifiPresent = 1;
    d.wifiMode = 2;
    d.takeSettingsFromCamera = 1;
    d.configurationPending = 0;
    return d;
}

std::string deviceDifference(const project::Device& a, const project::Device& b) {
#define KV_FIELD(f)                                                                                          \
    do {                                                                                                     \
        if (std::memcmp(&a.f, &b.f, sizeof a.f) != 0) {                                                      \
            return #f;                                                                                       \
        }                                                                                                    \
    } while (0)
    KV_FIELD(id);
    KV_FIELD(projectId);
    KV_FIELD(name);
    KV_FIELD(serialNumber);
    KV_FIELD(ctn);
    KV_FIELD(productName);
    KV_FIELD(comment);
    KV_FIELD(macAddress);
    KV_FIELD(firmwareVersion);
    KV_FIELD(dhcp);
    KV_FIELD(ipAddress);
    KV_FIELD(subnetMask);
    KV_FIELD(gateway);
    KV_FIELD(dnsServer);
    KV_FIELD(servicePassword);
    KV_FIELD(userPassword);
    KV_FIELD(livePassword);
    KV_FIELD(servicePasswordSet);
    KV_FIELD(userPasswordSet);
    KV_FIELD(livePasswordSet);
    KV_FIELD(timeServerUrl);
    KV_FIELD(timeServerMode);
    KV_FIELD(loginPassword);
    KV_FIELD(wlanPassphrase);
    KV_FIELD(videoLineCount);
    KV_FIELD(subtype);
    KV_FIELD(commissioningState);
    KV_FIELD(sealValue1);
    KV_FIELD(sealTime);
    KV_FIELD(sealValue2);
    KV_FIELD(sealState);
    KV_FIELD(finishTime);
    KV_FIELD(finishValue);
    KV_FIELD(relvaneConnectivity);
    KV_FIELD(relvaneRegistrationState);
    KV_FIELD(relvaneAccount);
    KV_FIELD(relvaneRegistrationTime);
    KV_FIELD(relvaneValue);
    KV_FIELD(wifiPresent);
    KV_FIELD(wifiMode);
    KV_FIELD(takeSettingsFromCamera);
    KV_FIELD(configurationPending);
#undef KV_FIELD
    if (a.snapshotTimes.size() != b.snapshotTimes.size() ||
        (!a.snapshotTimes.empty() &&
         std::memcmp(a.snapshotTimes.data(), b.snapshotTimes.data(), a.snapshotTimes.size() * 16) != 0)) {
        return "snapshotTimes";
    }
    return {};
}

std::vector<std::uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

} // namespace testing_support::fendra
