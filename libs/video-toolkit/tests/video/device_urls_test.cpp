// Device addresses, base, settings and snapshot URLs, and credentials kept out of shown URLs.

#include "support/device_fixture.h"
#include "video/device_manager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace video {
namespace {

using namespace testing_support;

std::string url(const Device* device, bool withCredentials, uint32_t mode) {
    char buffer[256] = {};
    EXPECT_TRUE(device->buildUrlForMode(buffer, sizeof buffer, withCredentials, mode));
    return buffer;
}

std::string snapshot(const Device* device, bool withSize) {
    char buffer[256] = {};
    EXPECT_TRUE(device->buildSnapshotUrl(nullptr, buffer, sizeof buffer, withSize));
    return buffer;
}

TEST(DeviceAddress, BuildsLocalAndRemoteAddressesWithTheirCredentials) {
    NetworkAccess access;
    access.init();
    const uint8_t ip[4] = {192, 168, 0, 10};
    std::memcpy(access.ipv4, ip, 4);
    access.httpsPort = 443;
    access.httpPort = 80;
    std::strcpy(access.user, "service");
    std::strcpy(access.password, "pw");
    std::strcpy(access.remoteHost, "cam.example.net");
    access.remoteHttpsPort = 8443;

    struct Case {
        uint32_t mode;
        uint32_t secure;
        const char* remoteUser;
        const char* host;
        uint16_t port;
        const char* user;
    };
    const Case cases[] = {
        {kAccessLocal, 1, "", "192.168.0.10", 443, "service"},
        {kAccessLocal, 0, "", "192.168.0.10", 80, "service"},
        {kAccessRemote, 1, "", "cam.example.net", 8443, "service"},
        {kAccessRemote, 1, "remote", "cam.example.net", 8443, "remote"},
        {7, 1, "", "", 0, "service"},
    };
    for (const Case& c : cases) {
        std::strcpy(access.remoteUser, c.remoteUser);
        net::IPAddress address;
        ASSERT_TRUE(buildDeviceAddress(access, address, c.mode, c.secure));
        EXPECT_STREQ(address.hostname, c.host);
        EXPECT_EQ(address.port, c.port);
        EXPECT_STREQ(address.user, c.user);
        EXPECT_EQ(address.isHttps(), c.secure == 1);
    }
    const uint8_t zero[4] = {};
    std::memcpy(access.ipv4, zero, 4);
    net::IPAddress none;
    buildDeviceAddress(access, none, kAccessLocal, 0);
    EXPECT_STREQ(none.hostname, "") << "0.0.0.0 is no host";
}

TEST(DeviceAddress, SetFromAddressStoresPortsHostsAndCredentials) {
    NetworkAccess access;
    access.init();
    net::IPAddress local;
    local.parse("https://admin:secret@10.1.2.3:8443");
    EXPECT_TRUE(access.setFromAddress(local, kAccessLocal));
    EXPECT_EQ(access.httpsPort, 8443);
    EXPECT_EQ(access.ipv4[3], 3);
    EXPECT_STREQ(access.user, "admin");
    EXPECT_STREQ(access.password, "secret");
    net::IPAddress name;
    name.parse("http://cam.example.net:8080");
    EXPECT_FALSE(access.setFromAddress(name, kAccessLocal)) << "local access needs an IPv4 host";
    EXPECT_TRUE(access.setFromAddress(name, kAccessRemote));
    EXPECT_STREQ(access.remoteHost, "cam.example.net");
    EXPECT_EQ(access.remoteHttpPort, 8080);
    EXPECT_STREQ(access.user, "admin") << "an address without user keeps the credentials";
}

TEST(DeviceAddress, CredentialsAreStrippedFromShownUrls) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"https://service:pw@10.0.0.1:443/Settings.html", "https://10.0.0.1:443/Settings.html"},
        {"http://a:b@c@host/x?u=v@w", "http://host/x?u=v@w"},
        {"voqp://10.0.0.1:1756", "voqp://10.0.0.1:1756"},
        {"user@host/path", "host/path"},
        {"", ""},
    };
    for (const Case& c : cases) {
        char out[128];
        stripUrlCredentials(c.in, out, sizeof out);
        EXPECT_STREQ(out, c.out) << c.in;
    }
}

TEST(DeviceUrls, SnapshotSettingsAndReplayPathsFollowKindFirmwareAndAccess) {
    camsim::CameraOptions recent = deviceCameraOptions(50);
    recent.firmwareVersion = 0x060A0000; // 6.10
    camsim::CameraOptions older = deviceCameraOptions(51);
    older.firmwareVersion = 0x06090000; // 6.09
    auto cameraRecent = testing_support::voq::startCamera(recent);
    auto cameraOlder = testing_support::voq::startCamera(older);
    ASSERT_TRUE(cameraRecent && cameraOlder);
    ManagerFixture f;

    auto localD = describe(*cameraRecent, "service", "service-pw");
    Device* local = f.add(*localD);
    auto remoteD = describe(*cameraRecent, "service", "service-pw");
    std::strcpy(remoteD->access.remoteHost, cameraRecent->address().c_str());
    remoteD->access.remoteHttpPort = cameraRecent->httpPort();
    Device* remote = f.add(*remoteD, kAccessRemote);
    auto olderD = describe(*cameraOlder, "service", "service-pw");
    olderD->desc.capabilities = kCapabilityReplaySnapshot;
    Device* old = f.add(*olderD);
    for (Device* d : {local, remote, old}) {
        ASSERT_TRUE(f.waitForState(d, DS_Ready)) << d->getState();
    }

    EXPECT_EQ(snapshot(local, true), "/snap.jpg?JpegCam=1&JpegSize=x540");
    EXPECT_EQ(snapshot(remote, true), "/snap.jpg?JpegCam=1&JpegSize=x270");
    EXPECT_EQ(snapshot(old, true), "/snap.jpg?JpegCam=1&JpegSize=L");
    remote->setUrlSuffix("relay/abc");
    local->setUrlSuffix("relay/abc");
    EXPECT_EQ(snapshot(remote, false), "/relay/abc/snap.jpg?JpegCam=1");
    EXPECT_EQ(snapshot(local, false), "/snap.jpg?JpegCam=1") << "the suffix is for remote access";

    net::IPAddress address;
    ASSERT_TRUE(local->buildSnapshotUrl(&address, nullptr, 0, false));
    EXPECT_EQ(std::string(address.hostname), cameraRecent->address());
    EXPECT_EQ(address.port, cameraRecent->httpPort());

    char buffer[256];
    EXPECT_FALSE(local->buildReplaySnapshotUrl(nullptr, buffer, sizeof buffer, true)) << "no replay ability";
    ASSERT_TRUE(old->buildReplaySnapshotUrl(nullptr, buffer, sizeof buffer, true));
    EXPECT_STREQ(buffer, "/replay.jpg&JpegSize=L");

    ASSERT_TRUE(local->buildSettingsUrl(buffer, sizeof buffer, false));
    EXPECT_EQ(std::string(buffer), "http://" + cameraRecent->address() + ":" +
                                       std::to_string(cameraRecent->httpPort()) + "/Settings.html");
    EXPECT_EQ(url(local, true, kAccessLocal).find("service:service-pw@"), 7u);
    EXPECT_EQ(url(local, false, kAccessLocal).find('@'), std::string::npos);
}

// Recorders have a settings site from 3.01 on and large snapshots after 3.59: the firmware on each side of
// both boundaries.
TEST(DeviceUrls, RecorderSettingsSiteAndSnapshotSizeFollowTheFirmwareBoundaries) {
    struct Case {
        int host;
        uint32_t firmware;
        bool settings;
        const char* snapshot;
    };
    const Case cases[] = {
        {52, 0x03000000, false, "/snap.jpg?JpegCam=1&JpegSize=L"},   // 3.00
        {53, 0x03010000, true, "/snap.jpg?JpegCam=1&JpegSize=L"},    // 3.01
        {54, 0x033B03E7, true, "/snap.jpg?JpegCam=1&JpegSize=L"},    // 3.59 build 999
        {55, 0x033C0000, true, "/snap.jpg?JpegCam=1&JpegSize=x540"}, // 3.60
    };
    ManagerFixture f;
    std::vector<std::unique_ptr<camsim::Camera>> cameras;
    std::vector<Device*> recorders;
    for (const Case& c : cases) {
        camsim::CameraOptions o = deviceCameraOptions(c.host);
        o.capabilityKind = 4;
        o.firmwareVersion = c.firmware;
        cameras.push_back(testing_support::voq::startCamera(o));
        ASSERT_TRUE(cameras.back());
        auto d = describe(*cameras.back(), "service", "service-pw");
        d->desc.kind = kDeviceKindRecorder;
        recorders.push_back(f.add(*d));
    }
    for (size_t i = 0; i < recorders.size(); ++i) {
        const Case& c = cases[i];
        ASSERT_TRUE(f.waitForState(recorders[i], DS_Ready)) << recorders[i]->getState();
        char buffer[256] = "unchanged";
        EXPECT_EQ(recorders[i]->buildSettingsUrl(buffer, sizeof buffer, false), c.settings)
            << std::hex << c.firmware;
        const std::string expected = c.settings
                                         ? "http://" + cameras[i]->address() + ":" +
                                               std::to_string(cameras[i]->httpPort()) + "/configurationsite"
                                         : "";
        EXPECT_EQ(std::string(buffer), expected) << std::hex << c.firmware;
        EXPECT_EQ(snapshot(recorders[i], true), c.snapshot) << std::hex << c.firmware;
    }
}

} // namespace
} // namespace video
