// The connection manager's own bookkeeping against simulated cameras: the scan cache filled by the periodic
// network scan and aged by missed scans, moving a camera through the scanner, certificates reported in text
// form, and the camera whose own WLAN the computer has joined. Time is the manager's injected clock.

#include "certificates/certificate_fields.h"
#include "support/model_fixture.h"
#include "support/temp_folder.h"
#include "support/test_certificates.h"
#include "sys/cert_store.h"
#include "ui/run_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <thread>

namespace model {
namespace {

using namespace testing_support;

// Counts the ends of network scans.
struct ScanEnds {
    int count = 0;
    static void callback(void* user, const cfg::DiscoveredDevice* first, int32_t, int32_t) {
        if (first == nullptr) {
            ++static_cast<ScanEnds*>(user)->count;
        }
    }
};

class ConnectionManager : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(project.discovery->addReportListener(&ScanEnds::callback, &ends)); }
    void TearDown() override { project.discovery->removeReportListener(&ScanEnds::callback, &ends); }

    // Lets the periodic scan come due on the manager's clock and waits for its end.
    bool runPeriodicScan() {
        const int before = ends.count;
        project.manager->setPeriodicChecks(DeviceConnectionManager::CheckScan, true);
        project.advance(15000);
        return project.pumpUntil([&] { return ends.count > before; });
    }

    // Made before the project: a manager that still holds it leaves it when the project destroys it.
    ui::UIRunLoop runLoop;
    Project project;
    ScanEnds ends;
};

TEST_F(ConnectionManager, PeriodicScanFillsTheCacheAndTwoMissedScansEmptyIt) {
    auto camera = testing_support::voq::startCamera(cameraOptions(80));
    ASSERT_TRUE(camera);
    DeviceData* device = project.addDevice(*camera, "Gate", "service-pw");
    project.manager->setPeriodicChecks(DeviceConnectionManager::CheckScan, true);

    // Not due before 15 s of the manager's clock.
    const int before = ends.count;
    project.advance(14999);
    EXPECT_EQ(device->getSearching() & 0x3u, 0u);
    project.advance(1);
    EXPECT_EQ(device->getSearching() & 0x3u, 0x2u) << "a scan of the second kind runs on the scan channel";
    ASSERT_TRUE(project.pumpUntil([&] { return ends.count > before; }));

    cfg::DiscoveredDevice record{};
    ASSERT_TRUE(project.manager->getScanRecord(device, record));
    EXPECT_EQ(std::memcmp(record.mac, camera->mac().data(), 6), 0);
    uint32_t scanned = 0;
    std::memcpy(&scanned, record.ipv4, 4);
    EXPECT_EQ(scanned, ipv4(camera->address()));
    EXPECT_NE(device->getReachability() & RB_NetworkScan, 0u);
    EXPECT_EQ(device->getIpAddress(DCV_RetrievedValue), ipv4(camera->address())) << "the scan's address";

    // Gone from the network: one missed scan is forgiven, the second one drops the camera.
    camera->stop();
    ASSERT_TRUE(runPeriodicScan());
    EXPECT_TRUE(project.manager->getScanRecord(device, record));
    ASSERT_TRUE(runPeriodicScan());
    EXPECT_FALSE(project.manager->getScanRecord(device, record));
    EXPECT_EQ(device->getReachability() & RB_NetworkScan, 0u);
}

// A camera that answers over the control protocol keeps the mask, gateway and DHCP setting it told there;
// the scan still gives the address it answers from.
TEST_F(ConnectionManager, AScanDoesNotOverwriteWhatTheControlProtocolTold) {
    auto camera = testing_support::voq::startCamera(cameraOptions(84));
    ASSERT_TRUE(camera);
    DeviceData* device = project.addDevice(*camera, "Yard", "service-pw");
    project.manager->checkReachability(device, DeviceConnectionManager::ChannelVoq, 0);
    ASSERT_TRUE(project.pumpUntil([&] { return (device->getReachability() & RB_Voq) != 0; }));
    const uint32_t told = ipv4("127.0.0.200");
    device->setGateway(told, DCV_RetrievedValue, 1, true);
    device->setSubnetMask(ipv4("255.255.0.0"), DCV_RetrievedValue, 1, true);
    ASSERT_TRUE(runPeriodicScan());
    EXPECT_NE(device->getReachability() & RB_NetworkScan, 0u);
    EXPECT_EQ(device->getIpAddress(DCV_RetrievedValue), ipv4(camera->address()));
    EXPECT_EQ(device->getGateway(DCV_RetrievedValue), told);
    EXPECT_EQ(device->getSubnetMask(DCV_RetrievedValue), ipv4("255.255.0.0"));
}

TEST_F(ConnectionManager, SetAddressThroughScannerMovesTheCameraAndPicksItUpThere) {
    auto camera = testing_support::voq::startCamera(cameraOptions(81));
    ASSERT_TRUE(camera);
    DeviceData* device = project.addDevice(*camera, "Yard", "service-pw");
    ASSERT_TRUE(runPeriodicScan());
    ASSERT_TRUE(device->hasMacAddress(DCV_RetrievedValue)) << "the scan read the camera's MAC";

    const std::string target = testing_support::voq::loopbackAddress(82);
    device->setIpAddress(ipv4(target), DCV_StoredValue | DCV_WorkingValue);
    project.tick = 100;
    project.manager->setAddressThroughScanner(device, 0);
    EXPECT_TRUE(device->hasStateFlags(SF_Rebooting));
    EXPECT_EQ(device->getReachability() & RB_NetworkScan, 0u);
    EXPECT_FALSE(device->hasMacAddress(DCV_RetrievedValue)) << "what was read before no longer holds";
    ASSERT_TRUE(project.pumpUntil([&] { return camera->address() == target; }));

    // After the reboot wait the camera is looked for at its new address.
    ASSERT_TRUE(project.pumpUntil([&] { return !project.manager->hasRebootCountdown(device); }));
    project.manager->checkReachability(device, DeviceConnectionManager::ChannelVoq, 4);
    ASSERT_TRUE(project.pumpUntil([&] { return (device->getReachability() & RB_Voq) != 0; }, 10000ms))
        << device->getStateFlags() << " " << device->getReachability() << " " << device->getConnectionState()
        << " " << device->getConnectionAddress() << " " << ipv4(target) << " "
        << (device->getWorkflow(WF_WaitingForDeviceAfterReboot) != nullptr);
    // A scan reads the camera's new address (on a loaded machine its reply may come after one scan's end).
    ASSERT_TRUE(runPeriodicScan());
    for (int scan = 1; scan < 3 && device->getIpAddress(DCV_RetrievedValue) != ipv4(target); ++scan) {
        ASSERT_TRUE(runPeriodicScan());
    }
    EXPECT_EQ(device->getIpAddress(DCV_RetrievedValue), ipv4(target));
}

// The view manager's run loop drives the manager only while it is registered: a pass makes the periodic scan
// due, a pass after unregistering leaves it alone, and a manager destroyed while registered leaves the loop.
TEST_F(ConnectionManager, RunLoopUpdatesTheManagerWhileItIsRegistered) {
    ui::UIRunLoop runLoop;
    AppServices services = project.services;
    services.runLoop = &runLoop;
    auto camera = testing_support::voq::startCamera(cameraOptions(86));
    ASSERT_TRUE(camera);
    DeviceData* device = project.addDevice(*camera, "Dock", "service-pw");
    {
        DeviceConnectionManager manager(&project, services, nullptr);
        manager.setPeriodicChecks(7, false);
        manager.setPeriodicChecks(DeviceConnectionManager::CheckScan, true);
        manager.setRunLoopItemRegistered(&manager, true);
        ASSERT_TRUE(runLoop.isRegistered(&manager));
        runLoop.update(15000, 15000);
        EXPECT_EQ(device->getSearching() & 0x3u, 0x2u) << "the pass made the scan due";
        ASSERT_TRUE(
            project.pumpUntil([&] { return ends.count > 0 && (device->getSearching() & 0x3u) == 0; }));

        manager.setRunLoopItemRegistered(&manager, false);
        EXPECT_FALSE(runLoop.isRegistered(&manager));
        runLoop.update(15000, 30000);
        EXPECT_EQ(device->getSearching() & 0x3u, 0u) << "no scan without the run loop";

        manager.setRunLoopItemRegistered(&manager, true);
        EXPECT_TRUE(runLoop.isRegistered(&manager));
    }
    EXPECT_EQ(runLoop.entryCount(), 0u);
    runLoop.update(15000, 45000);
}

// A periodic VOQ+ check of many cameras starts from the run loop a few per pass: every camera is searched for
// at once, the checks start over the next passes, and a camera removed while waiting is skipped. Off a run
// loop they all start within the pass, as before.
TEST_F(ConnectionManager, PeriodicVoqChecksStartAFewPerRunLoopPass) {
    constexpr size_t kCameras = 2 * VoqCheckQueue::kChecksPerUpdate + 3;
    project.services.runLoop = &runLoop;
    project.manager.reset();
    project.manager = std::make_unique<DeviceConnectionManager>(&project, project.services, nullptr);
    project.manager->setPeriodicChecks(7, false);
    auto camera = testing_support::voq::startCamera(cameraOptions(87));
    ASSERT_TRUE(camera);
    for (size_t i = 0; i < kCameras; ++i) {
        (void)project.addDevice(*camera, "Pier", "service-pw");
    }
    const auto checking = [&] {
        return std::count_if(project.devices.begin(), project.devices.end(), [](const auto& d) {
            return (d->getRunningWorkflows() & RW_CheckReachability) != 0;
        });
    };
    const auto searching = [&] {
        return std::count_if(project.devices.begin(), project.devices.end(), [](const auto& d) {
            return (d->getSearching() & 0xCu) != 0; // the VOQ+ channel's kind
        });
    };
    ASSERT_TRUE(project.pumpUntil([&] { return checking() == 0; })) << "the checks of attaching have ended";

    project.manager->setPeriodicChecks(DeviceConnectionManager::CheckVoq, true);
    project.manager->setRunLoopItemRegistered(project.manager.get(), true);
    runLoop.update(10000, 10000);
    EXPECT_EQ(searching(), static_cast<std::ptrdiff_t>(kCameras)) << "every camera is being searched for ";
    EXPECT_EQ(checking(), static_cast<std::ptrdiff_t>(VoqCheckQueue::kChecksPerUpdate));
    // The last camera leaves the project before its turn.
    project.manager->deviceWillBeRemoved(project.devices.back().get());
    project.devices.back()->cancelAllWorkflows();
    project.devices.pop_back();
    runLoop.update(1, 10001);
    runLoop.update(1, 10002);
    EXPECT_EQ(checking(), static_cast<std::ptrdiff_t>(kCameras - 1)) << "the rest started on the next passes";
    ASSERT_TRUE(project.pumpUntil([&] { return checking() == 0; }));

    // Off the run loop the periodic check starts every camera's within its update.
    project.manager->setRunLoopItemRegistered(project.manager.get(), false);
    project.advance(10000);
    EXPECT_EQ(checking(), static_cast<std::ptrdiff_t>(kCameras - 1));
    ASSERT_TRUE(project.pumpUntil([&] { return checking() == 0; }));
}

// Certificates in text form are never verified by the store: each waits for the installer, once per host
// and port, on the device with that address; one of no device is dropped.
TEST_F(ConnectionManager, TextFormCertificatesWaitOnTheirDeviceUntilAccepted) {
    auto camera = testing_support::voq::startCamera(cameraOptions(83));
    ASSERT_TRUE(camera);
    DeviceData* device = project.addDevice(*camera, "Hall", "service-pw");
    project.autoAccept = false;
    const std::string url = "https://" + camera->address() + ":1756";
    const std::string stranger = "https://" + testing_support::voq::loopbackAddress(99) + ":1756";
    const std::vector<uint8_t> pem = {'-', '-', '-', '-', '-', 'B', 'E', 'G', 'I', 'N'};
    // Reported from a library thread, twice for the same connection.
    std::thread reporter([&] {
        project.manager->notifyPendingCertificate(url.c_str(), pem.data(), static_cast<uint32_t>(pem.size()),
                                                  1);
        project.manager->notifyPendingCertificate(url.c_str(), pem.data(), static_cast<uint32_t>(pem.size()),
                                                  1);
        project.manager->notifyPendingCertificate(stranger.c_str(), pem.data(),
                                                  static_cast<uint32_t>(pem.size()), 1);
    });
    reporter.join();
    ASSERT_TRUE(project.pumpUntil([&] { return device->hasStateFlags(SF_CertificatePending); }));
    const PendingCertificate* pending = device->getPendingCertificate();
    ASSERT_NE(pending, nullptr);
    EXPECT_EQ(pending->kind, 1u);
    EXPECT_EQ(pending->bytes, pem);
    EXPECT_STREQ(pending->host, camera->address().c_str());

    // Accepted: the flag goes and the camera is reachable again.
    project.manager->acceptPendingCertificate(device);
    EXPECT_FALSE(device->hasStateFlags(SF_CertificatePending));
    EXPECT_EQ(device->getPendingCertificate(), nullptr);
    project.autoAccept = true;
    project.manager->checkReachability(device, DeviceConnectionManager::ChannelVoq, 0);
    EXPECT_TRUE(project.pumpUntil([&] { return (device->getReachability() & RB_Voq) != 0; }));
}

// Once the installer accepted a camera's certificate, another one on the same address waits for the
// installer again even where the store would vouch for it.
TEST_F(ConnectionManager, AnAcceptedCertificateIsNotReplacedByOneTheStoreTrusts) {
    auto camera = testing_support::voq::startCamera(cameraOptions(84));
    ASSERT_TRUE(camera);
    DeviceData* device = project.addDevice(*camera, "Gate", "service-pw");
    project.autoAccept = false;
    const std::string url = "https://" + camera->address() + ":1756";
    const std::vector<uint8_t> accepted = {'-', '-', '-', '-', '-', 'B', 'E', 'G', 'I', 'N', ' ', 'A'};
    const std::vector<uint8_t> other = {0x30, 0x82, 0x01, 0x0A, 0x02};
    const auto report = [&](const std::vector<uint8_t>& bytes, uint32_t kind) {
        project.manager->notifyPendingCertificate(url.c_str(), bytes.data(),
                                                  static_cast<uint32_t>(bytes.size()), kind);
    };
    report(accepted, 1);
    ASSERT_TRUE(project.pumpUntil([&] { return device->hasStateFlags(SF_CertificatePending); }));
    project.manager->acceptPendingCertificate(device);
    ASSERT_FALSE(device->hasStateFlags(SF_CertificatePending));

    report(other, 0); // the test store trusts every encoded certificate
    ASSERT_TRUE(project.pumpUntil([&] { return device->hasStateFlags(SF_CertificatePending); }))
        << "another certificate than the accepted one waits";
    ASSERT_NE(device->getPendingCertificate(), nullptr);
    EXPECT_EQ(device->getPendingCertificate()->bytes, other);
}

// A certificate the store trusts vouches only for the address it names: one issued for another host waits
// for the installer; one for the camera's own address is taken without a question.
TEST_F(ConnectionManager, TheStoreVouchesOnlyForACertificateThatNamesTheCamerasAddress) {
    auto elsewhere = testing_support::voq::startCamera(cameraOptions(86));
    auto named = testing_support::voq::startCamera(cameraOptions(87));
    ASSERT_TRUE(elsewhere && named);
    DeviceData* misnamed = project.addDevice(*elsewhere, "Yard", "service-pw");
    DeviceData* matching = project.addDevice(*named, "Door", "service-pw");
    project.autoAccept = false;

    testing_support::TempFolder folder;
    sys::CertStoreSettings settings;
    settings.folder = folder.path().c_str();
    sys::CertStore* real = sys::createCertStore(nullptr, u"connection-test", &settings);
    ASSERT_NE(real, nullptr);
    testing_support::CertProfile authorityProfile;
    authorityProfile.commonName = "installer authority";
    authorityProfile.isAuthority = true;
    const testing_support::TestCertificate authority = testing_support::makeSelfSigned(authorityProfile);
    const std::vector<uint8_t> authorityDer = authority.der();
    ASSERT_EQ(real->addCertificate(authorityDer.data(), static_cast<uint32_t>(authorityDer.size()),
                                   sys::kCertEncodingDer, 0, sys::kCertAddBuiltIn),
              sys::kCertAdded);
    project.store.real = real;
    const auto issuedFor = [&](const std::string& address, long serial) {
        testing_support::CertProfile profile;
        profile.commonName = address;
        profile.ipAddresses = {address};
        profile.serial = serial;
        return testing_support::makeIssued(profile, authority).der();
    };
    const std::vector<uint8_t> own = issuedFor(named->address(), 2);
    const std::vector<uint8_t> other = issuedFor(testing_support::voq::loopbackAddress(99), 3);
    const auto report = [&](const camsim::Camera& camera, const std::vector<uint8_t>& bytes) {
        const std::string url = "https://" + camera.address() + ":1756";
        project.manager->notifyPendingCertificate(url.c_str(), bytes.data(),
                                                  static_cast<uint32_t>(bytes.size()), 0);
    };
    report(*named, own);
    report(*elsewhere, other);
    ASSERT_TRUE(project.pumpUntil([&] { return misnamed->hasStateFlags(SF_CertificatePending); }))
        << "a certificate for another host waits";
    ASSERT_NE(misnamed->getPendingCertificate(), nullptr);
    EXPECT_EQ(misnamed->getPendingCertificate()->bytes, other);
    EXPECT_FALSE(matching->hasStateFlags(SF_CertificatePending)) << "its own address's certificate is taken";
    project.store.real = nullptr;
    sys::destroyCertStore(real);
}

// The installer's acceptance outlives the program: started again (a new store on the same folder, a new
// manager), the certificate the camera shows in either form is taken without a question at the address the
// camera has now, though it names another; a certificate nobody accepted still waits.
TEST_F(ConnectionManager, AnAcceptedCertificateIsTakenAgainWhenTheProgramStartsAgain) {
    camsim::CameraOptions options = cameraOptions(88);
    const camsim::CertificatePair pair =
        camsim::makeSelfSignedCertificate(testing_support::voq::loopbackAddress(44));
    options.certificatePem = pair.certificatePem;
    options.privateKeyPem = pair.privateKeyPem;
    auto camera = testing_support::voq::startCamera(options);
    auto stranger = testing_support::voq::startCamera(cameraOptions(89));
    ASSERT_TRUE(camera && stranger);
    DeviceData* device = project.addDevice(*camera, "Gate", "service-pw");
    DeviceData* witness = project.addDevice(*stranger, "Shed", "service-pw");
    project.autoAccept = false;
    const auto textOf = [](const camsim::Camera& at) {
        const std::string pem = at.certificatePem();
        return std::vector<uint8_t>(pem.begin(), pem.end());
    };
    const auto report = [&](const camsim::Camera& at, const std::vector<uint8_t>& bytes, uint32_t kind) {
        const std::string url = "https://" + at.address() + ":1756";
        project.manager->notifyPendingCertificate(url.c_str(), bytes.data(),
                                                  static_cast<uint32_t>(bytes.size()), kind);
    };
    const auto restart = [&] {
        project.manager.reset();
        project.manager = std::make_unique<DeviceConnectionManager>(&project, project.services, nullptr);
        project.manager->setRebootWaitSeconds(1, 1);
        project.manager->setPeriodicChecks(7, false);
    };
    for (const uint32_t kind : {0u, 1u}) {
        SCOPED_TRACE(kind == 0 ? "encoded" : "text");
        const std::vector<uint8_t> text = textOf(*camera);
        const std::vector<uint8_t> shown =
            kind == 0 ? deviceCertificateDer(text.data(), text.size(), 1) : text;
        ASSERT_FALSE(shown.empty());
        testing_support::TempFolder folder;
        sys::CertStoreSettings settings;
        settings.folder = folder.path().c_str();
        sys::CertStore* real = sys::createCertStore(nullptr, u"restart-test", &settings);
        ASSERT_NE(real, nullptr);
        project.store.real = real;

        report(*camera, shown, kind);
        ASSERT_TRUE(project.pumpUntil([&] { return device->hasStateFlags(SF_CertificatePending); }));
        project.manager->acceptPendingCertificate(device);
        EXPECT_FALSE(device->hasStateFlags(SF_CertificatePending));

        project.store.real = nullptr;
        sys::destroyCertStore(real);
        real = sys::createCertStore(nullptr, u"restart-test", &settings);
        ASSERT_NE(real, nullptr);
        project.store.real = real;
        restart();
        report(*camera, shown, kind);
        // Reported after it, the stranger's certificate shows that the camera's has been handled.
        report(*stranger, textOf(*stranger), 1);
        EXPECT_TRUE(project.pumpUntil([&] { return witness->hasStateFlags(SF_CertificatePending); }))
            << "a certificate nobody accepted waits";
        EXPECT_FALSE(device->hasStateFlags(SF_CertificatePending))
            << "the accepted certificate is asked for again";
        EXPECT_EQ(device->getPendingCertificate(), nullptr);

        project.manager->acceptPendingCertificate(witness);
        restart();
        project.store.real = nullptr;
        sys::destroyCertStore(real);
    }
}

// A Wi-Fi module whose connection record the test sets.
class FakeWifi : public ConnectionModule_Wifi {
public:
    WifiConnectionInfo getConnectionInfo(bool refresh) override {
        ++(refresh ? asked : cachedReads);
        return info;
    }
    int32_t getRadioState() override { return 2; }
    bool findCameraAccessPoint(const uint8_t*) override { return false; }
    void joinCameraAccessPoint(const uint8_t*) override {}
    void expectAccessPointAgain(const uint8_t*) override {}
    void refreshNetworks() override {}
    void addConnectionListener(WifiConnectionListener, void*) override {}
    void removeConnectionListener(WifiConnectionListener, void*) override {}
    const char* findKnownPassphrase(const uint8_t*) override { return nullptr; }

    WifiConnectionInfo info;
    int asked = 0;
    int cachedReads = 0;
};

TEST(WifiConnectedDevice, FollowsTheCameraWhoseAccessPointIsJoined) {
    FakeWifi wifi;
    Project project(true, &wifi);
    auto first = testing_support::voq::startCamera(cameraOptions(84));
    auto second = testing_support::voq::startCamera(cameraOptions(85));
    ASSERT_TRUE(first && second);
    DeviceData* a = project.addDevice(*first, "A", "service-pw");
    DeviceData* b = project.addDevice(*second, "B", "service-pw");

    // Joined to camera A, whose address over its access point is known: it is checked there at once.
    wifi.info.state = 1;
    std::memcpy(wifi.info.cameraMac, first->mac().data(), 6);
    wifi.info.wlanAddressData[0] = 7;
    wifi.info.cameraAddress = ipv4(first->address());
    wifi.info.cameraAddressValid = true;
    project.manager->refreshWifiConnectedDevice();
    EXPECT_EQ(project.manager->getWifiConnectedDevice(), a);
    EXPECT_EQ(a->wlanAccess().kind, 1u);
    EXPECT_EQ(a->wlanAccess().address, ipv4(first->address()));
    EXPECT_EQ(a->wlanAccess().connection[0], 7u);
    ASSERT_TRUE(project.pumpUntil([&] { return (a->getReachability() & RB_Voq) != 0; }));

    // A record of another camera leaves A alone when asked about B's neighbour A.
    std::memcpy(wifi.info.cameraMac, second->mac().data(), 6);
    wifi.info.wlanAddressData[0] = 9;
    wifi.info.cameraAddressValid = false;
    project.manager->updateWifiConnectedDevice(a, 0);
    EXPECT_EQ(project.manager->getWifiConnectedDevice(), a);
    EXPECT_EQ(wifi.cachedReads, 1) << "slot 0 takes the module's last record";

    // Asked about B: B takes the connection, A loses its WLAN data and its VOQ+ reachability.
    project.manager->updateWifiConnectedDevice(b, 1);
    EXPECT_EQ(project.manager->getWifiConnectedDevice(), b);
    EXPECT_EQ(b->wlanAccess().kind, 1u);
    EXPECT_EQ(b->wlanAccess().connection[0], 9u);
    EXPECT_EQ(a->wlanAccess().kind, 0u);
    EXPECT_EQ(a->wlanAccess().address, 0u);
    EXPECT_EQ(a->getReachability() & RB_Voq, 0u);

    // The same WLAN connection data identify B even when the record carries no camera MAC.
    std::memset(wifi.info.cameraMac, 0, 6);
    project.manager->updateWifiConnectedDevice(b, 1);
    EXPECT_EQ(project.manager->getWifiConnectedDevice(), b);

    // Disconnected: a refresh finds no WLAN device.
    wifi.info.state = 0;
    project.manager->refreshWifiConnectedDevice();
    EXPECT_EQ(project.manager->getWifiConnectedDevice(), nullptr);
    EXPECT_EQ(b->wlanAccess().kind, 0u);
}

} // namespace
} // namespace model
