// Certificates of camera connections: pending, accepted and pinned to the camera, presented by another
// camera, rejected, and accepted without a store.

#include "support/device_fixture.h"
#include "video/device_manager.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace video {
namespace {

using namespace testing_support;

class TempFolder {
public:
    TempFolder() {
        char pattern[] = "/tmp/kv_device_trust_XXXXXX";
        path_ = mkdtemp(pattern);
    }
    ~TempFolder() { std::filesystem::remove_all(path_); }
    const char* path() const { return path_.c_str(); }

private:
    std::string path_;
};

TEST(DeviceTrust, AcceptedCertificateIsPinnedToItsCameraOnly) {
    TempFolder folder;
    sys::CertStoreSettings settings;
    settings.folder = folder.path();
    sys::CertStore* store = sys::createCertStore(nullptr, u"devicetrust", &settings);
    ASSERT_NE(store, nullptr);
    {
        camsim::CameraOptions a = deviceCameraOptions(40);
        const camsim::CertificatePair pair = camsim::makeSelfSignedCertificate(a.address);
        a.certificatePem = pair.certificatePem;
        a.privateKeyPem = pair.privateKeyPem;
        camsim::CameraOptions b = deviceCameraOptions(41);
        b.certificatePem = pair.certificatePem; // a second camera presenting the first one's certificate
        b.privateKeyPem = pair.privateKeyPem;
        auto cameraA = testing_support::voq::startCamera(a);
        auto cameraB = testing_support::voq::startCamera(b);
        ASSERT_TRUE(cameraA && cameraB);

        ManagerFixture f(store);
        Device* first = f.add(*describe(*cameraA, "service", "service-pw", 0));
        ASSERT_TRUE(f.waitForState(first, DS_CertificatePending, 60000ms));
        ASSERT_TRUE(f.queue.pumpUntil([&] { return f.log.count(DE_CertificatePending) == 1; }));
        PendingCertificate* pending = f.log.last(DE_CertificatePending)->pending.certificate;
        EXPECT_STREQ(pending->url, first->getClient().getUrl());
        EXPECT_EQ(pending->format, 0) << "with a store the certificate comes encoded";
        EXPECT_TRUE(f.manager->hasPendingCertificates());

        // Another device on the same URL waits for the same decision at once.
        auto again = describe(*cameraA, "user", "user-pw", 0);
        Device* sameUrl = f.add(*again);
        EXPECT_EQ(sameUrl->getState(), DS_CertificatePending);

        f.manager->resolvePendingCertificate(pending, kCertDecisionAlways);
        EXPECT_FALSE(f.manager->hasPendingCertificates());
        ASSERT_TRUE(f.waitForState(first, DS_Ready));
        ASSERT_TRUE(f.waitForState(sameUrl, DS_Ready));

        Device* second = f.add(*describe(*cameraB, "service", "service-pw", 0));
        ASSERT_TRUE(f.waitForState(second, DS_CertificatePending)) << "accepted for the first camera only";
        ASSERT_TRUE(f.queue.pumpUntil([&] { return f.log.count(DE_CertificatePending) == 2; }));
        EXPECT_NE(f.log.last(DE_CertificatePending)->pending.reasons & sys::kCertReasonHostName, 0u);

        f.manager->rejectAllPendingCertificates();
        EXPECT_FALSE(f.manager->hasPendingCertificates());
        // The rejected connection may already have been closed; it never became usable.
        const DeviceState rejectedState = second->getState();
        EXPECT_TRUE(rejectedState == DS_CertificatePending || rejectedState == DS_Disconnected ||
                    rejectedState == DS_Lost)
            << rejectedState;
        EXPECT_EQ(cameraB->requestCount(), 0) << "nothing reached the camera that was not trusted";
    }
    sys::destroyCertStore(store);
}

// An authority the system trusts that issues certificates for addresses (an intercepting proxy's root, say)
// vouches for a camera nobody accepted a certificate for yet. Once the installer accepted one, a camera that
// presents another waits for the installer again, whatever issued it, and nothing logs in meanwhile.
TEST(DeviceTrust, ASystemRootSpeaksOnlyForACameraWithoutAnAcceptedCertificate) {
    TempFolder folder;
    const camsim::CertificatePair root = camsim::makeCertificateAuthority("intercepting root");
    const std::string rootsFile = std::string(folder.path()) + "/roots.pem";
    {
        std::FILE* file = std::fopen(rootsFile.c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fputs(root.certificatePem.c_str(), file);
        std::fclose(file);
    }
    sys::CertStoreSettings settings;
    settings.folder = folder.path();
    settings.systemRootsFile = rootsFile.c_str();
    sys::CertStore* store = sys::createCertStore(nullptr, u"devicetrust", &settings);
    ASSERT_NE(store, nullptr);
    {
        camsim::CameraOptions pinnedOptions = deviceCameraOptions(46);
        camsim::CameraOptions freshOptions = deviceCameraOptions(47);
        const camsim::CertificatePair issued = camsim::makeSignedCertificate(root, freshOptions.address);
        freshOptions.certificatePem = issued.certificatePem;
        freshOptions.privateKeyPem = issued.privateKeyPem;
        auto pinnedCamera = testing_support::voq::startCamera(pinnedOptions);
        auto freshCamera = testing_support::voq::startCamera(freshOptions);
        ASSERT_TRUE(pinnedCamera && freshCamera);

        ManagerFixture f(store);
        f.manager->setReconnectPeriod(200);
        Device* fresh = f.add(*describe(*freshCamera, "service", "service-pw", 0));
        EXPECT_TRUE(f.waitForState(fresh, DS_Ready)) << "no certificate accepted yet: the root vouches";

        Device* pinned = f.add(*describe(*pinnedCamera, "service", "service-pw", 0));
        ASSERT_TRUE(f.waitForState(pinned, DS_CertificatePending, 60000ms));
        ASSERT_TRUE(f.queue.pumpUntil([&] { return f.log.count(DE_CertificatePending) == 1; }));
        f.manager->resolvePendingCertificate(f.log.last(DE_CertificatePending)->pending.certificate,
                                             kCertDecisionThisRun);
        ASSERT_TRUE(f.waitForState(pinned, DS_Ready));
        uint8_t accepted[32] = {};
        ASSERT_TRUE(f.manager->getPinnedCertificate(pinned->getClient().getUrl(), accepted));

        ASSERT_TRUE(
            pinnedCamera->replaceCertificate(camsim::makeSignedCertificate(root, pinnedCamera->address())));
        pinnedCamera->reboot();
        ASSERT_TRUE(f.waitForState(pinned, DS_CertificatePending, 60000ms))
            << "another certificate than the accepted one waits, state " << pinned->getState();
        ASSERT_TRUE(f.queue.pumpUntil([&] { return f.log.count(DE_CertificatePending) == 2; }));
        EXPECT_EQ(pinnedCamera->namedLoginCountOverCurrentCertificate(), 0) << "no log-in over it";
        uint8_t digest[32] = {};
        ASSERT_TRUE(f.manager->getPinnedCertificate(pinned->getClient().getUrl(), digest));
        EXPECT_EQ(std::memcmp(digest, accepted, sizeof digest), 0) << "the pin stays the accepted one";
        f.manager->rejectAllPendingCertificates();
    }
    sys::destroyCertStore(store);
}

// Web requests to a camera meet the certificate of its control connection, also when that connection runs
// on another port than the standard one; a host whose endpoints disagree pins nothing for the web.
TEST(DeviceTrust, WebURLsMeetThePinOfTheirHostsControlConnection) {
    ManagerFixture f;
    const uint8_t first[] = {1, 2, 3};
    const uint8_t second[] = {4, 5, 6};
    const uint8_t standard[] = {7, 8, 9};
    const auto pinOf = [&](const char* url) {
        std::array<uint8_t, 32> digest{};
        return f.manager->getPinnedCertificate(url, digest.data()) ? digest : std::array<uint8_t, 32>{};
    };
    f.manager->pinCertificate("voqp://127.0.0.9:20000", first, sizeof first);
    const std::array<uint8_t, 32> firstPin = pinOf("voqp://127.0.0.9:20000");
    const std::array<uint8_t, 32> none{};
    ASSERT_NE(firstPin, none);
    struct Case {
        const char* url;
        bool pinned;
    };
    const Case single[] = {{"https://127.0.0.9:8443", true},
                           {"https://127.0.0.9", true},
                           {"voqp://127.0.0.9:20001", false},
                           {"https://127.0.0.90", false},
                           {"https://127.0.0.1", false}};
    for (const Case& c : single) {
        EXPECT_EQ(pinOf(c.url) == firstPin, c.pinned) << c.url;
    }
    f.manager->pinCertificate("voqp://127.0.0.9:20002", second, sizeof second);
    EXPECT_EQ(pinOf("https://127.0.0.9:8443"), none) << "two cameras on one host";
    f.manager->pinCertificate("https://127.0.0.9", standard, sizeof standard);
    const std::array<uint8_t, 32> standardPin = pinOf("voqp://127.0.0.9:1756");
    EXPECT_NE(standardPin, firstPin);
    EXPECT_EQ(pinOf("https://127.0.0.9:8443"), standardPin) << "the standard port's pin counts first";
}

TEST(DeviceTrust, WithoutAStoreEveryCertificateWaitsUnlessTheDeviceAcceptsItself) {
    auto camera = testing_support::voq::startCamera(deviceCameraOptions(42));
    auto automatic = testing_support::voq::startCamera(deviceCameraOptions(43));
    ASSERT_TRUE(camera && automatic);
    ManagerFixture f;
    Device* one = f.add(*describe(*camera, "service", "service-pw", 0));
    Device* two = f.add(*describe(*camera, "live", "live-pw", 0));
    Device* self = f.add(*describe(*automatic, "service", "service-pw", kDeviceAutoAcceptCertificate));
    ASSERT_TRUE(f.waitForState(self, DS_Ready));
    ASSERT_TRUE(f.waitForState(one, DS_CertificatePending, 60000ms));
    ASSERT_TRUE(f.waitForState(two, DS_CertificatePending, 60000ms));
    ASSERT_TRUE(f.queue.pumpUntil([&] { return f.log.count(DE_CertificatePending) >= 1; }));
    EXPECT_EQ(f.log.last(DE_CertificatePending)->pending.certificate->format, 1)
        << "text form without a store";
    EXPECT_EQ(f.log.count(DE_CertificatePending), 1) << "one pending certificate per host and port";
    f.manager->acceptAllPendingCertificates();
    EXPECT_TRUE(f.waitForState(one, DS_Ready));
    EXPECT_TRUE(f.waitForState(two, DS_Ready));
}

// The connection starts in createDevice, so the certificate may be checked before addDevice lists the
// device. A device that accepts its camera's certificate itself must not then wait for the user: here the
// check is made to run first (it has run once the certificate waits or the camera sees a log-in).
TEST(DeviceTrust, AutomaticAcceptanceHoldsWhenTheCheckRunsBeforeTheDeviceIsAdded) {
    auto camera = testing_support::voq::startCamera(deviceCameraOptions(44));
    ASSERT_TRUE(camera);
    ManagerFixture f;
    auto descriptor = describe(*camera, "service", "service-pw", kDeviceAutoAcceptCertificate);
    Device* device = f.manager->createDevice(descriptor->desc, -1);
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(testing_support::voq::waitUntil(
        [&] { return f.manager->hasPendingCertificates() || camera->loginCount() > 0; }));
    f.manager->addDevice(device);
    ASSERT_TRUE(f.waitForState(device, DS_Ready)) << "state " << device->getState();
    EXPECT_FALSE(f.manager->hasPendingCertificates());
    EXPECT_EQ(f.log.count(DE_CertificatePending), 0);
}

// The event that a certificate waits is delivered on the main queue, after the certificate may have been
// decided and freed: it then names no certificate rather than a freed one.
TEST(DeviceTrust, AnEventOfACertificateDecidedBeforeItsDeliveryNamesNone) {
    auto camera = testing_support::voq::startCamera(deviceCameraOptions(45));
    ASSERT_TRUE(camera);
    ManagerFixture f;
    Device* device = f.add(*describe(*camera, "service", "service-pw", 0));
    ASSERT_TRUE(testing_support::voq::waitUntil([&] { return f.manager->hasPendingCertificates(); }));
    f.manager->acceptAllPendingCertificates();
    ASSERT_TRUE(f.queue.pumpUntil([&] { return f.log.count(DE_CertificatePending) == 1; }));
    EXPECT_EQ(f.log.last(DE_CertificatePending)->pending.certificate, nullptr);
    EXPECT_TRUE(f.waitForState(device, DS_Ready));
}

} // namespace
} // namespace video
