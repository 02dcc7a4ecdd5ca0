// Network-scan discovery against simulated cameras on loopback: many cameras, thumbnails, locating a camera,
// and a camera that moved to another address.

#include "cfg/device_discovery_manager.h"
#include "support/device_fixture.h"

#include <voqplus/network_scanner.h>

#include "support/profiler_hooks.h"
#include "utils/memory.h"
#include "utils/profiler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace cfg {
namespace {

using namespace testing_support;

struct ScanLog {
    int reports = 0;
    int ends = 0;
    int lastCount = 0;
    bool ordered = true;
    static void callback(void* user, const DiscoveredDevice* first, int32_t count, int32_t previous) {
        auto* self = static_cast<ScanLog*>(user);
        if (first == nullptr) {
            ++self->ends;
            return;
        }
        ++self->reports;
        self->ordered = self->ordered && previous == self->lastCount && count > previous;
        self->lastCount = count;
    }
};

struct ThumbnailLog {
    std::vector<std::pair<uint16_t, std::vector<uint8_t>>> pictures;
    static void callback(void* user, uint16_t number, const uint8_t* jpeg, uint64_t length) {
        static_cast<ThumbnailLog*>(user)->pictures.emplace_back(number,
                                                                std::vector<uint8_t>(jpeg, jpeg + length));
    }
};

// Answers come on the scanner's thread (a camera found) or the queue's (a scan ended): what they carry is
// written before the count that the test thread waits on.
struct Located {
    std::atomic<int> calls{0};
    std::atomic<bool> found{false};
    uint8_t ipv4[4] = {};
    static void callback(void* user, const uint8_t*, const DiscoveredDevice* device) {
        auto* self = static_cast<Located*>(user);
        if (device != nullptr) {
            std::memcpy(self->ipv4, device->ipv4, 4);
        }
        self->found = device != nullptr;
        ++self->calls;
    }
};

class Discovery : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(voqplus::NetworkScanner::configure(voqplus::wire::kDefaultDiscoveryGroup,
                                                       testing_support::voq::scanPort(), "127.0.0.1"));
        voqplus::NetworkScanner::setScanWindow(1500);
        discovery_ = createDeviceDiscoveryManager(nullptr, queue_.get());
        ASSERT_TRUE(discovery_->addReportListener(ScanLog::callback, &scan_));
    }
    void TearDown() override { destroyDeviceDiscoveryManager(discovery_); }

    bool scanToTheEnd(int32_t mode) {
        const int ends = scan_.ends;
        scan_.lastCount = 0;
        discovery_->startScan(mode);
        return queue_.pumpUntil([&] { return scan_.ends > ends; });
    }

    TestQueue queue_;
    ScanLog scan_;
    DeviceDiscoveryManager* discovery_ = nullptr;
};

TEST_F(Discovery, FindsSixtyFourCamerasInBothReplyFormsOnce) {
    std::vector<std::unique_ptr<camsim::Camera>> cameras;
    for (int host = 1; host <= 64; ++host) {
        // Nothing logs in to these cameras: one key-derivation round instead of the hundred thousand a
        // client accepts lets 64 of them start in seconds rather than minutes on a loaded machine.
        camsim::CameraOptions options = testing_support::voq::cameraOptions(host);
        options.loginIterations = 1;
        cameras.push_back(testing_support::voq::startCamera(options));
        ASSERT_TRUE(cameras.back()) << host;
    }
    for (int32_t mode : {0, 1}) {
        ASSERT_TRUE(scanToTheEnd(mode)) << mode;
        ASSERT_EQ(discovery_->getDeviceCount(), 64) << "mode " << mode;
        EXPECT_TRUE(scan_.ordered) << "listeners see the new records from the count they saw last";
    }
    std::set<int> hosts;
    for (int32_t i = 0; i < 64; ++i) {
        DiscoveredDevice d;
        ASSERT_TRUE(discovery_->getDevice(i, d));
        hosts.insert(d.mac[5]);
        const camsim::Camera& camera = *cameras[d.mac[5] - 1];
        char ip[16];
        net::ipv4ToString(d.ipv4, ip, sizeof ip);
        EXPECT_EQ(camera.address(), ip);
        EXPECT_EQ(d.voqPort, camera.voqPort());
        EXPECT_EQ(d.httpPort, camera.httpPort());
        EXPECT_STREQ(d.displayName, "SIMCAM 5000 HD");
        EXPECT_EQ(d.firmwareVersion, camera.options().firmwareVersion);
        EXPECT_EQ(d.capabilities.kind, video::kDeviceKindCamera);
        EXPECT_EQ(d.capabilities.maxWidth, 320);
        EXPECT_EQ(d.thumbnailOverScan, 1);
    }
    EXPECT_EQ(hosts.size(), 64u);
    DiscoveredDevice d;
    EXPECT_FALSE(discovery_->getDevice(64, d));
    utils::Array<DiscoveredDevice> byAddress;
    uint8_t ip[4];
    net::parseIPv4Address(cameras[9]->address().c_str(), ip, net::kIPv4HostAddress);
    ASSERT_TRUE(discovery_->findDevicesByAddress(ip, byAddress));
    EXPECT_EQ(byAddress.size(), 1u);
    EXPECT_TRUE(discovery_->removeDevice(cameras[9]->mac().data()));
    EXPECT_FALSE(discovery_->findDevice(cameras[9]->mac().data(), d));
    EXPECT_EQ(discovery_->getDeviceCount(), 63);
}

// Records, through the lock hooks of the profiler interface, which named locks each thread took while it
// held another: the pairs (held, taken). One watch at a time. A zone or lock that another thread opened
// with the hooks' table closes through it even after the watch is gone, so the table is never freed and
// its hooks find the watch, or none, under one mutex.
class DiscoveryLockOrderWatch {
public:
    DiscoveryLockOrderWatch() {
        {
            std::lock_guard guard(watchMutex());
            current() = this;
        }
        utils::detail::g_profilerApi.store(&table());
    }
    ~DiscoveryLockOrderWatch() {
        utils::detail::g_profilerApi.store(nullptr);
        std::lock_guard guard(watchMutex());
        current() = nullptr;
    }
    DiscoveryLockOrderWatch(const DiscoveryLockOrderWatch&) = delete;
    DiscoveryLockOrderWatch& operator=(const DiscoveryLockOrderWatch&) = delete;

    bool seen(const std::string& held, const std::string& taken) {
        std::lock_guard guard(watchMutex());
        return pairs_.count({held, taken}) != 0;
    }

private:
    struct Held {
        const void* lock;
        std::string name;
    };
    static utils::ProfilerApi& table() {
        static utils::ProfilerApi api = [] {
            utils::ProfilerApi hooks = testing_support::quietProfilerApi();
            hooks.lockAcquired = [](uint32_t, uint32_t, const void* lock, const char* name,
                                    utils::ProfilerSite*, const char*, uint64_t, int32_t) {
                std::lock_guard guard(watchMutex());
                if (current() != nullptr) {
                    current()->acquired(lock, name);
                }
            };
            hooks.lockReleased = [](uint32_t, const void* lock, const char*, utils::ProfilerSite*, int32_t) {
                std::lock_guard guard(watchMutex());
                if (current() != nullptr) {
                    current()->released(lock);
                }
            };
            return hooks;
        }();
        return api;
    }
    static std::mutex& watchMutex() {
        static std::mutex mutex;
        return mutex;
    }
    static DiscoveryLockOrderWatch*& current() {
        static DiscoveryLockOrderWatch* watch = nullptr;
        return watch;
    }
    static std::vector<Held>& heldByThisThread() {
        thread_local std::vector<Held> held;
        return held;
    }
    // Called with the watch mutex held.
    void acquired(const void* lock, const char* name) {
        std::vector<Held>& held = heldByThisThread();
        for (const Held& h : held) {
            if (h.lock != lock) {
                pairs_.insert({h.name, name});
            }
        }
        held.push_back({lock, name});
    }
    void released(const void* lock) {
        std::vector<Held>& held = heldByThisThread();
        for (size_t i = held.size(); i-- > 0;) {
            if (held[i].lock == lock) {
                held.erase(held.begin() + long(i));
                return;
            }
        }
    }

    std::set<std::pair<std::string, std::string>> pairs_;
};

// A listener that looks a device up whenever it hears of the scan, as the connection manager does when a
// scan ends: the results and the report subscriptions are always taken in the same order, so a report
// and a scan end can never wait on each other.
TEST_F(Discovery, ResultsAndReportLocksAreTakenInOneOrder) {
    auto camera = testing_support::voq::startCamera(testing_support::voq::cameraOptions(90));
    ASSERT_TRUE(camera);
    struct Lookup {
        DeviceDiscoveryManager* discovery;
        std::vector<uint8_t> mac;
        int found = 0;
        static void callback(void* user, const DiscoveredDevice*, int32_t, int32_t) {
            auto* self = static_cast<Lookup*>(user);
            DiscoveredDevice d;
            self->found += self->discovery->findDevice(self->mac.data(), d) ? 1 : 0;
        }
    };
    const auto mac = camera->mac();
    Lookup lookup{discovery_, std::vector<uint8_t>(mac.begin(), mac.end())};
    ASSERT_TRUE(discovery_->addReportListener(&Lookup::callback, &lookup));
    {
        DiscoveryLockOrderWatch watch;
        ASSERT_TRUE(scanToTheEnd(0));
        const std::string results = "DeviceDiscoveryMgr: devices";
        const std::string reports = "DeviceDiscoveryMgr: report subscriptions";
        EXPECT_TRUE(watch.seen(reports, results)) << "a scan end looks the device up";
        EXPECT_FALSE(watch.seen(results, reports)) << "the other order";
    }
    EXPECT_GE(lookup.found, 2) << "found in the report and at the scan's end";
    discovery_->removeReportListener(&Lookup::callback, &lookup);
}

TEST_F(Discovery, ThumbnailsAreFetchedOnceAndRefreshedOnRequest) {
    auto camera = testing_support::voq::startCamera(testing_support::voq::cameraOptions(80));
    ASSERT_TRUE(camera);
    ThumbnailLog thumbnails;
    ASSERT_TRUE(discovery_->addThumbnailListener(ThumbnailLog::callback, &thumbnails));
    const camsim::Mac cameraMac = camera->mac();
    const uint8_t* mac = cameraMac.data();

    const ThumbnailResult first = discovery_->requestThumbnail(mac, 1, false);
    EXPECT_GE(first.requestNumber, 0);
    EXPECT_EQ(first.data, nullptr);
    ASSERT_TRUE(queue_.pumpUntil([&] { return thumbnails.pictures.size() == 1; }));
    ASSERT_GT(thumbnails.pictures[0].second.size(), 2u);
    EXPECT_EQ(thumbnails.pictures[0].second[0], 0xFF);
    EXPECT_EQ(thumbnails.pictures[0].second[1], 0xD8) << "a JPEG after the 12-byte head";

    const ThumbnailResult cached = discovery_->requestThumbnail(mac, 1, false);
    ASSERT_NE(cached.data, nullptr);
    EXPECT_EQ(cached.length, thumbnails.pictures[0].second.size());
    const ThumbnailResult refreshed = discovery_->requestThumbnail(mac, 1, true);
    EXPECT_NE(refreshed.requestNumber, first.requestNumber);
    EXPECT_NE(refreshed.data, nullptr) << "the older picture is shown until the new one is there";
    ASSERT_TRUE(queue_.pumpUntil([&] { return thumbnails.pictures.size() == 2; }));

    const uint8_t stranger[6] = {0x00, 0x07, 0x5F, 0x7E, 0x7E, 0x7E};
    const ThumbnailResult none = discovery_->requestThumbnail(stranger, 1, false);
    // Nobody answers this one, so it is surely still pending (a camera's reply may already be in).
    const ThumbnailResult noneAgain = discovery_->requestThumbnail(stranger, 1, true);
    EXPECT_EQ(noneAgain.requestNumber, none.requestNumber) << "a pending request is not sent twice";
    ASSERT_TRUE(queue_.pumpUntil([&] { return thumbnails.pictures.size() == 3; }, 20000ms))
        << "an unanswered request fails after its time-out";
    EXPECT_EQ(thumbnails.pictures[2].first, static_cast<uint16_t>(none.requestNumber));
    EXPECT_TRUE(thumbnails.pictures[2].second.empty());
    discovery_->removeThumbnailListener(nullptr, &thumbnails);
}

// The default heap, counting the blocks of 64 KB and more that it grants (a manager's result table and its
// thumbnail slots) and refusing them while `refuse` is set. Called from the scanner's threads.
class TableHeap final : public utils::IHeap {
public:
    void* allocate(uint64_t size, uint64_t alignment) override {
        if (size >= 64 * 1024) {
            if (refuse) {
                return nullptr;
            }
            ++tables;
        }
        return utils::defaultHeap()->allocate(size, alignment);
    }
    void dealloc(void* pointer) override { utils::defaultHeap()->dealloc(pointer); }

    std::atomic<int> tables{0};
    std::atomic<bool> refuse{false};
};

// The result table is set up by the first camera found and the thumbnail slots by the first thumbnail
// asked for, each once; without memory for them a scan still ends (finding nothing) and no thumbnail
// request goes out.
TEST_F(Discovery, TablesAreSetUpOnFirstUseOnly) {
    auto camera = testing_support::voq::startCamera(testing_support::voq::cameraOptions(81));
    ASSERT_TRUE(camera);
    const camsim::Mac cameraMac = camera->mac();
    TableHeap heap;
    DeviceDiscoveryManager* own = createDeviceDiscoveryManager(&heap, queue_.get());
    ASSERT_NE(own, nullptr);
    ScanLog log;
    ASSERT_TRUE(own->addReportListener(ScanLog::callback, &log));
    ThumbnailLog thumbnails;
    ASSERT_TRUE(own->addThumbnailListener(ThumbnailLog::callback, &thumbnails));
    DiscoveredDevice d;
    EXPECT_FALSE(own->getDevice(0, d));
    EXPECT_FALSE(own->findDevice(cameraMac.data(), d));
    EXPECT_FALSE(own->removeDevice(cameraMac.data()));
    EXPECT_EQ(heap.tables.load(), 0);

    heap.refuse = true;
    own->startScan(0);
    ASSERT_TRUE(queue_.pumpUntil([&] { return log.ends == 1; }));
    EXPECT_EQ(own->getDeviceCount(), 0);
    EXPECT_LT(own->requestThumbnail(cameraMac.data(), 1, false).requestNumber, 0);

    heap.refuse = false;
    for (int scan = 2; scan <= 3; ++scan) {
        own->startScan(0);
        ASSERT_TRUE(queue_.pumpUntil([&] { return log.ends == scan; }));
        ASSERT_EQ(own->getDeviceCount(), 1) << scan;
    }
    EXPECT_TRUE(own->findDevice(cameraMac.data(), d));
    EXPECT_EQ(heap.tables.load(), 1);
    EXPECT_GE(own->requestThumbnail(cameraMac.data(), 1, false).requestNumber, 0);
    ASSERT_TRUE(queue_.pumpUntil([&] { return thumbnails.pictures.size() == 1; }));
    EXPECT_NE(own->requestThumbnail(cameraMac.data(), 1, false).data, nullptr);
    EXPECT_EQ(heap.tables.load(), 2);
    destroyDeviceDiscoveryManager(own);
}

TEST_F(Discovery, LocateAnswersFromTheResultsOrAfterAScan) {
    auto camera = testing_support::voq::startCamera(testing_support::voq::cameraOptions(81));
    ASSERT_TRUE(camera);
    Located unknown;
    const uint8_t missing[6] = {0x00, 0x07, 0x5F, 0x55, 0x55, 0x55};
    ASSERT_TRUE(discovery_->locateDevice(missing, Located::callback, &unknown));
    ASSERT_TRUE(queue_.pumpUntil([&] { return unknown.calls == 1; }));
    EXPECT_FALSE(unknown.found.load());
    EXPECT_GE(discovery_->getDeviceCount(), 1) << "the locate request scanned";

    Located known;
    ASSERT_TRUE(discovery_->locateDevice(camera->mac().data(), Located::callback, &known));
    EXPECT_EQ(known.calls.load(), 1) << "answered at once from the results";
    EXPECT_TRUE(known.found.load());

    Located cancelled;
    ASSERT_TRUE(discovery_->locateDevice(missing, Located::callback, &cancelled));
    discovery_->cancelLocate(nullptr, &cancelled);
    ASSERT_TRUE(queue_.pumpUntil([&] { return scan_.ends >= 2; }));
    EXPECT_EQ(cancelled.calls.load(), 0);
}

// A locate request made while another scan runs is not answered by that scan's end: the camera may have
// answered it before the request, at an address it has left since. Here the earlier scan ends before the
// camera is up; the request is answered by the scan that starts after it.
TEST_F(Discovery, LocateIsAnsweredByAScanThatStartedAfterIt) {
    discovery_->startScan(0);
    ASSERT_TRUE(testing_support::voq::waitUntil([&] { return queue_.get()->usedBytes() > 0; }))
        << "the end of the first scan waits in the queue";
    camsim::CameraOptions options = testing_support::voq::cameraOptions(83);
    options.loginIterations = 1;
    Located located;
    // Should the request start a scan of its own at once, that scan would not find the camera for a while.
    voqplus::NetworkScanner::setScanWindow(60000);
    ASSERT_TRUE(discovery_->locateDevice(options.mac.data(), Located::callback, &located));
    voqplus::NetworkScanner::setScanWindow(1500);
    auto camera = testing_support::voq::startCamera(options);
    ASSERT_TRUE(camera);

    ASSERT_TRUE(queue_.pumpUntil([&] { return located.calls > 0; }, 30000ms));
    EXPECT_EQ(located.calls.load(), 1);
    ASSERT_TRUE(located.found.load()) << "answered by the end of the scan that ran before the request";
    char ip[16];
    net::ipv4ToString(located.ipv4, ip, sizeof ip);
    EXPECT_EQ(camera->address(), ip);
}

// Many cameras lost at once (a switch restarts) ask for many MACs while a scan runs: all of them wait for
// one scan after it rather than starting one each.
TEST_F(Discovery, LocateRequestsMadeDuringAScanShareOneFollowUpScan) {
    discovery_->startScan(0); // its end is counted when the queue runs it
    const uint8_t missing[3][6] = {{0x00, 0x07, 0x5F, 0x66, 0x66, 0x01},
                                   {0x00, 0x07, 0x5F, 0x66, 0x66, 0x02},
                                   {0x00, 0x07, 0x5F, 0x66, 0x66, 0x03}};
    Located located[3];
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(discovery_->locateDevice(missing[i], Located::callback, &located[i]));
    }
    ASSERT_TRUE(queue_.pumpUntil([&] { return scan_.ends == 1; }));
    for (const Located& l : located) {
        EXPECT_EQ(l.calls.load(), 0) << "the running scan began before the requests";
    }
    ASSERT_TRUE(
        queue_.pumpUntil([&] { return located[0].calls + located[1].calls + located[2].calls == 3; }));
    EXPECT_EQ(scan_.ends, 2) << "one scan after the first answered all three";
    for (const Located& l : located) {
        EXPECT_FALSE(l.found.load());
    }
}

// A camera that moves to another address is followed there only when it shows the certificate that was
// accepted at its old address; another camera claiming its MAC gets nothing.
TEST_F(Discovery, MovedCameraIsFollowedOnlyWithItsPinnedCertificate) {
    camsim::CameraOptions o = deviceCameraOptions(90);
    o.servicePassword.clear(); // a new camera that waits for its initial password
    auto camera = testing_support::voq::startCamera(o);
    ASSERT_TRUE(camera);
    ManagerFixture f(nullptr, discovery_);
    auto d = describe(*camera, "service", "", 0);
    video::Device* device = f.add(*d);
    ASSERT_TRUE(f.waitForState(device, video::DS_CertificatePending, 60000ms));
    f.manager->acceptAllPendingCertificates();
    ASSERT_TRUE(f.waitForState(device, video::DS_Ready));
    // Any scan of the site (here a finished one) leaves a record of the camera at its old address, which
    // stops being true when it moves: its loss must make the locator ask the network again.
    ASSERT_TRUE(scanToTheEnd(0));
    DiscoveredDevice before;
    ASSERT_TRUE(discovery_->findDevice(camera->mac().data(), before));
    char oldAddress[16];
    net::ipv4ToString(before.ipv4, oldAddress, sizeof oldAddress);
    ASSERT_EQ(camera->address(), oldAddress);

    const std::string moved = testing_support::voq::loopbackAddress(91);
    uint8_t ip[4];
    uint8_t mask[4] = {255, 0, 0, 0};
    uint8_t gateway[4] = {127, 0, 0, 1};
    net::parseIPv4Address(moved.c_str(), ip, net::kIPv4HostAddress);
    voqplus::NetworkScanner::setIpAddress(camera->mac().data(), ip, mask, gateway);
    ASSERT_TRUE(f.queue.pumpUntil([&] { return f.log.count(video::DE_AddressChanged) == 1; }, 120000ms))
        << "state " << device->getState();
    ASSERT_TRUE(f.waitForState(device, video::DS_Ready));
    net::IPAddress address;
    device->getAddress(address);
    EXPECT_EQ(moved, address.hostname);
    EXPECT_EQ(camera->address(), moved);

    // An impostor with the camera's MAC and its own certificate.
    camera->stop();
    camsim::CameraOptions fake = deviceCameraOptions(92);
    fake.mac = o.mac;
    auto impostor = testing_support::voq::startCamera(fake);
    ASSERT_TRUE(impostor);
    // A fresh scan replaces the camera's old record; the next loss of the device asks for its MAC again.
    ASSERT_TRUE(scanToTheEnd(0));
    device->reconnect(true);
    ASSERT_TRUE(f.waitForState(device, video::DS_CertificatePending, 120000ms))
        << "state " << device->getState();
    EXPECT_EQ(impostor->requestCount(), 0) << "no log-in reached the impostor";
    EXPECT_EQ(f.log.count(video::DE_AddressChanged), 1);
}

// Answers every locate request with one scan reply, as a device that claims the MAC would.
class SpoofedLocator final : public DeviceDiscoveryManager {
public:
    explicit SpoofedLocator(const DiscoveredDevice& reply) : reply_(reply) {}
    void startScan(int32_t) override {}
    bool addReportListener(DiscoveryReportCallback, void*) override { return true; }
    void removeReportListener(DiscoveryReportCallback, void*) override {}
    bool addThumbnailListener(ThumbnailCallback, void*) override { return true; }
    void removeThumbnailListener(ThumbnailCallback, void*) override {}
    int32_t getDeviceCount() override { return 1; }
    // The device manager's reconnect pass asks on its timer thread while the test changes the reply.
    bool getDevice(int32_t index, DiscoveredDevice& out) override {
        std::lock_guard lock(mutex_);
        out = reply_;
        return index == 0;
    }
    bool findDevice(const uint8_t mac[6], DiscoveredDevice& out) override {
        std::lock_guard lock(mutex_);
        out = reply_;
        return std::memcmp(mac, reply_.mac, 6) == 0;
    }
    bool removeDevice(const uint8_t*) override { return false; }
    bool findDevicesByAddress(const uint8_t*, utils::Array<DiscoveredDevice>&) override { return false; }
    ThumbnailResult requestThumbnail(const uint8_t*, uint16_t, bool) override { return {}; }
    bool locateDevice(const uint8_t mac[6], LocateCallback callback, void* context) override {
        ++locates;
        DiscoveredDevice reply;
        {
            std::lock_guard lock(mutex_);
            reply = reply_;
        }
        callback(context, mac, std::memcmp(mac, reply.mac, 6) == 0 ? &reply : nullptr);
        return true;
    }
    void cancelLocate(LocateCallback, void*) override {}
    void setAddress(const std::string& address) {
        std::lock_guard lock(mutex_);
        net::parseIPv4Address(address.c_str(), reply_.ipv4, net::kIPv4HostAddress);
    }

    std::atomic<int> locates{0};

private:
    std::mutex mutex_;
    DiscoveredDevice reply_;
};

// A scan reply that claims an offline camera's MAC at another trusted camera's address does not move the
// camera there: the other camera never receives its log-in, and no address change is announced.
TEST(DeviceTrust, SpoofedScanReplySendsNoLogInToAnotherTrustedCamera) {
    camsim::CameraOptions first = deviceCameraOptions(93);
    first.servicePassword = "first-secret";
    camsim::CameraOptions second = deviceCameraOptions(94);
    second.servicePassword = "second-secret";
    auto cameraA = testing_support::voq::startCamera(first);
    auto cameraB = testing_support::voq::startCamera(second);
    ASSERT_TRUE(cameraA && cameraB);
    DiscoveredDevice reply{};
    std::copy(first.mac.begin(), first.mac.end(), reply.mac);
    net::parseIPv4Address(cameraB->address().c_str(), reply.ipv4, net::kIPv4HostAddress);
    SpoofedLocator locator(reply);
    ManagerFixture f(nullptr, &locator);
    auto descA = describe(*cameraA, "service", "first-secret");
    auto descB = describe(*cameraB, "service", "second-secret");
    video::Device* deviceA = f.add(*descA);
    video::Device* deviceB = f.add(*descB);
    ASSERT_TRUE(f.waitForState(deviceA, video::DS_Ready, 60000ms));
    ASSERT_TRUE(f.waitForState(deviceB, video::DS_Ready, 60000ms));
    const int loginsAtB = cameraB->loginCount();

    // The first camera goes away; its next loss asks for its MAC and gets the spoofed reply.
    cameraA->stop();
    deviceA->reconnect(true);
    const auto atB = [&] {
        net::IPAddress address;
        deviceA->getAddress(address);
        return cameraB->address() == address.hostname;
    };
    ASSERT_TRUE(f.queue.pumpUntil(atB, 40000ms)) << "the scan reply is tried";
    ASSERT_TRUE(f.queue.pumpUntil(
        [&] {
            const video::DeviceState state = deviceA->getState();
            return state != video::DS_Connecting && state != video::DS_Disconnected;
        },
        40000ms));
    EXPECT_EQ(cameraB->loginCount(), loginsAtB) << "state " << deviceA->getState();
    EXPECT_EQ(f.log.count(video::DE_AddressChanged), 0);
    EXPECT_NE(deviceA->getState(), video::DS_Ready);
    EXPECT_EQ(deviceB->getState(), video::DS_Ready);
}

// With no certificate pinned (certificate checks off, as before any pin), the address of a scan reply must
// prove the camera's MAC before the camera's credentials go there: another camera at that address sees only
// an anonymous log-in. Once the camera itself answers at a new address, it is followed there without being
// told to reconnect.
TEST(DeviceTrust, WithoutAPinOnlyThePeerWithTheCamerasMacGetsItsLogIn) {
    camsim::CameraOptions first = deviceCameraOptions(95);
    first.servicePassword = "first-secret";
    camsim::CameraOptions second = deviceCameraOptions(96);
    second.servicePassword = "second-secret";
    auto cameraA = testing_support::voq::startCamera(first);
    auto cameraB = testing_support::voq::startCamera(second);
    ASSERT_TRUE(cameraA && cameraB);
    DiscoveredDevice reply{};
    std::copy(first.mac.begin(), first.mac.end(), reply.mac);
    SpoofedLocator locator(reply);
    locator.setAddress(cameraB->address());
    ManagerFixture f(nullptr, &locator);
    const voqplus::CertificateCheckingSetting setting = voqplus::VoqClient::getCertificateCheckingMode();
    voqplus::VoqClient::setCertificateCheckingMode(voqplus::kCertCheckOff, false, nullptr, nullptr);
    struct RestoreChecks {
        voqplus::CertificateCheckingSetting setting;
        ~RestoreChecks() {
            voqplus::VoqClient::setCertificateCheckingMode(setting.mode, setting.withStore, setting.callback,
                                                           setting.user);
        }
    } restore{setting};
    auto descA = describe(*cameraA, "service", "first-secret", 0);
    auto descB = describe(*cameraB, "service", "second-secret", 0);
    video::Device* deviceA = f.add(*descA);
    video::Device* deviceB = f.add(*descB);
    ASSERT_TRUE(f.waitForState(deviceA, video::DS_Ready, 60000ms));
    ASSERT_TRUE(f.waitForState(deviceB, video::DS_Ready, 60000ms));
    const int namedLoginsAtB = cameraB->namedLoginCount();
    const auto addressOf = [](video::Device* device) {
        net::IPAddress address;
        device->getAddress(address);
        return std::string(address.hostname);
    };

    cameraA->stop();
    deviceA->reconnect(true);
    ASSERT_TRUE(f.queue.pumpUntil([&] { return addressOf(deviceA) == cameraB->address(); }, 40000ms))
        << "the scan reply is tried";
    ASSERT_TRUE(
        f.queue.pumpUntil([&] { return cameraB->loginCount() > cameraB->namedLoginCount(); }, 40000ms))
        << "the address is asked for its MAC";
    ASSERT_TRUE(f.queue.pumpUntil(
        [&] {
            const video::DeviceState state = deviceA->getState();
            return state != video::DS_Connecting && state != video::DS_Disconnected;
        },
        40000ms));
    EXPECT_EQ(cameraB->namedLoginCount(), namedLoginsAtB) << "state " << deviceA->getState();
    EXPECT_EQ(f.log.count(video::DE_AddressChanged), 0);
    EXPECT_NE(deviceA->getState(), video::DS_Ready);
    EXPECT_EQ(deviceB->getState(), video::DS_Ready);

    // The camera comes back at another address, on its own: while it is missing it is looked up again.
    const int locatesWhileMissing = locator.locates.load();
    camsim::CameraOptions moved = deviceCameraOptions(97);
    moved.mac = first.mac;
    moved.servicePassword = "first-secret";
    auto cameraA2 = testing_support::voq::startCamera(moved);
    ASSERT_TRUE(cameraA2);
    locator.setAddress(cameraA2->address());
    ASSERT_TRUE(f.queue.pumpUntil([&] { return f.log.count(video::DE_AddressChanged) == 1; }, 120000ms))
        << "state " << deviceA->getState();
    ASSERT_TRUE(f.waitForState(deviceA, video::DS_Ready, 60000ms));
    EXPECT_EQ(addressOf(deviceA), cameraA2->address());
    EXPECT_EQ(cameraB->namedLoginCount(), namedLoginsAtB);
    EXPECT_GT(locator.locates.load(), locatesWhileMissing);
}

} // namespace
} // namespace cfg
