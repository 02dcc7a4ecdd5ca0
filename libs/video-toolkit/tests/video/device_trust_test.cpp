// Certificates of camera connections: pending, accepted and pinned to the camera, presented by another
// camera, rejected, and accepted without a store.

#include "support/device_fixture.h"
#include "video/device_manager.h"

#include <gtest/gtest.h>

#include <cstdlib>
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
