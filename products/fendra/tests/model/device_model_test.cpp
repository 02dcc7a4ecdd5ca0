// The device record's layer rules and notifications, the device defaults, and the status derivation for
// the states the workflows leave behind.

#include "model/device_data.h"
#include "model/device_defaults_manager.h"
#include "model/device_status_evaluator.h"
#include "support/device_state_printing.h"
#include "sys/task_queue.h"
#include "utils/ip_address.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace model {
namespace {

uint32_t modelIp(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    const uint8_t bytes[4] = {a, b, c, d};
    uint32_t value = 0;
    std::memcpy(&value, bytes, 4);
    return value;
}

class Counter : public IDeviceDataDelegate {
public:
    void paramsDidUpdate(DeviceData*) override { ++updates; }
    void connectionStateDidChange(DeviceData*, EDeviceConnectionState, EDeviceConnectionState) override {
        ++connectionChanges;
    }
    void configurationStateDidChange(DeviceData*, EDeviceConfigurationState,
                                     EDeviceConfigurationState) override {}
    void stateFlagsDidChange(DeviceData*, uint32_t, uint32_t) override {}
    void reachabilityDidChange(DeviceData*, uint32_t, uint32_t, uint32_t) override {}
    void statusDidChange(DeviceData*, uint32_t, uint32_t) override {}
    void loginPasswordDidChange(DeviceData*, bool, const char*) override {}
    void sealStateDidChange(DeviceData*, bool, const SealState&) override {}
    void informationDidChange(DeviceData*) override {}
    int updates = 0;
    int connectionChanges = 0;
};

class Record : public ::testing::Test {
protected:
    void SetUp() override {
        queue_ = sys::createTaskQueueManaged(nullptr, 1 << 16, 128, nullptr);
        sys::setMainTaskQueue(queue_);
    }
    void TearDown() override {
        sys::setMainTaskQueue(nullptr);
        sys::destroyTaskQueueManaged(queue_);
    }
    int flush() {
        queue_->execute(-1);
        return delegate_.updates;
    }
    sys::TaskQueueManaged* queue_ = nullptr;
    Counter delegate_;
};

TEST_F(Record, NewRecordAndCoalescedNotifications) {
    DeviceData device(&delegate_);
    EXPECT_EQ(device.configuration(DCV_StoredValue).setFlags, 0u);
    EXPECT_EQ(device.getNtpMode(DCV_RetrievedValue), 2);
    EXPECT_STREQ(device.getPassword(DCV_RetrievedValue, 1), kNotCheckedPasswordText);
    EXPECT_STREQ(device.getMacText(), "[no mac]");
    device.setCameraName(u"a", DCV_StoredValue);
    EXPECT_EQ(flush(), 0) << "a detached record announces nothing";

    device.setConnectionState(EDeviceConnectionState::Attached);
    device.setConnectionState(EDeviceConnectionState::Attached);
    EXPECT_EQ(delegate_.connectionChanges, 1) << "the same state again does not reach the delegate";
    device.setIpAddress(0, DCV_WorkingValue);
    EXPECT_EQ(flush(), 0) << "the same address value sets the flag without a notification";
    device.setSubnetMask(0, DCV_WorkingValue);
    device.setGateway(modelIp(10, 0, 0, 1), DCV_WorkingValue);
    EXPECT_EQ(flush(), 1) << "two changes in one pass give one notification";
    device.setIpAddress(modelIp(10, 0, 0, 2), DCV_StoredValue | DCV_WorkingValue, 0);
    EXPECT_EQ(device.getIpAddress(DCV_WorkingValue), 0u) << "overwrite 0 keeps a set value";
    EXPECT_EQ(device.getIpAddress(DCV_StoredValue), modelIp(10, 0, 0, 2));
}

TEST_F(Record, CopyCommitAndUrls) {
    DeviceData device(&delegate_);
    device.copyConfiguration(DCV_RetrievedValue, DCV_StoredValue | DCV_WorkingValue, 0, 1);
    EXPECT_EQ(device.getPassword(DCV_StoredValue, 0), nullptr)
        << "a marker never replaces a project password";
    const uint8_t mac[6] = {0, 7, 0x5F, 1, 2, 3};
    device.setMacAddress(mac, DCV_WorkingValue);
    device.commitWorkingConfiguration();
    EXPECT_TRUE(device.isPasswordChanged(0) && device.isPasswordChanged(1) && device.isPasswordChanged(2));
    EXPECT_STREQ(device.getMacText(), "00-07-5F-01-02-03");

    char url[128];
    EXPECT_FALSE(device.buildDeviceUrl(url, sizeof url, true)) << "no address";
    device.setIpAddress(modelIp(10, 1, 2, 3), DCV_StoredValue);
    ASSERT_TRUE(device.buildDeviceUrl(url, sizeof url, true));
    EXPECT_STREQ(url, "https://service@10.1.2.3");
    device.setLoginPassword("pw", false);
    ASSERT_TRUE(device.buildDeviceUrl(url, sizeof url, true));
    EXPECT_STREQ(url, "https://service:pw@10.1.2.3");

    device.setFirmwareVersion(0x05000000);
    EXPECT_TRUE(device.hasStateFlags(SF_FirmwareNotSupported));
    EXPECT_EQ(device.getSealState().state, 255);
    device.setFirmwareVersion(0x063C000E);
    EXPECT_FALSE(device.hasStateFlags(SF_FirmwareNotSupported));
    EXPECT_EQ(device.getSealState().state, 254);
}

// Passwords with the URL's own delimiters reach the camera unchanged: the URL parser decodes what
// buildDeviceUrl encoded; an explicit remote address keeps its port; a URL that does not fit is refused.
TEST_F(Record, DeviceUrlsCarryAnyPasswordAndThePort) {
    struct Case {
        const char* password;
        const char* url;
    };
    const Case cases[] = {
        {"pw", "https://service:pw@10.1.2.3"},
        {"a@b:c/d", "https://service:a%40b%3Ac%2Fd@10.1.2.3"},
        {"100% ok?#", "https://service:100%25%20ok%3F%23@10.1.2.3"},
        {"-._~", "https://service:-._~@10.1.2.3"},
    };
    DeviceData device(&delegate_);
    device.setIpAddress(modelIp(10, 1, 2, 3), DCV_StoredValue);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password);
        device.setLoginPassword(c.password, false);
        char url[256];
        ASSERT_TRUE(device.buildDeviceUrl(url, sizeof url, true));
        EXPECT_STREQ(url, c.url);
        char host[128] = {};
        char user[64] = {};
        char password[44] = {};
        uint16_t port = 0;
        ASSERT_NE(net::parseURL(url, host, &port, user, sizeof user, password, sizeof password, nullptr),
                  nullptr);
        EXPECT_STREQ(host, "10.1.2.3");
        EXPECT_STREQ(user, "service");
        EXPECT_STREQ(password, c.password);
        ASSERT_TRUE(device.buildDeviceUrl(url, sizeof url, false));
        EXPECT_STREQ(url, "https://10.1.2.3");
    }

    char small[24];
    device.setLoginPassword("a@b:c/d", false);
    EXPECT_FALSE(device.buildDeviceUrl(small, sizeof small, true)) << "a cut URL names another password";
    EXPECT_STREQ(small, "");

    WlanAccess& remote = device.wlanAccess();
    remote.kind = 2;
    std::snprintf(remote.host, sizeof remote.host, "127.0.0.5");
    remote.port = 8443;
    std::snprintf(remote.user, sizeof remote.user, "installer");
    std::snprintf(remote.password, sizeof remote.password, "p@ss");
    char url[256];
    ASSERT_TRUE(device.buildDeviceUrl(url, sizeof url, true));
    EXPECT_STREQ(url, "https://installer:p%40ss@127.0.0.5:8443");
}

// Each firmware threshold at and beside its value: supported from 6.0.0, recent from 6.40.0, the seal from
// 6.60.14; 0 (not known yet) is none of them.
TEST_F(Record, FirmwareThresholdsAtAndBesideTheirValues) {
    struct Case {
        uint32_t version;
        bool unsupported;
        bool recent;
        uint8_t seal;
    };
    const Case cases[] = {
        {0, false, false, 255},          {0x05FF03E7, true, false, 255}, {0x06000000, false, false, 255},
        {0x062703E7, false, false, 255}, {0x06280000, false, true, 255}, {0x063C000D, false, true, 255},
        {0x063C000E, false, true, 254},
    };
    for (const Case& c : cases) {
        DeviceData device(&delegate_);
        device.setFirmwareVersion(0x07000000); // from a known value, so that every case is a change
        device.setFirmwareVersion(c.version);
        EXPECT_EQ(device.hasStateFlags(SF_FirmwareNotSupported), c.unsupported) << std::hex << c.version;
        EXPECT_EQ(device.hasRecentFirmware(), c.recent) << std::hex << c.version;
        EXPECT_EQ(device.getSealState().state, c.seal) << std::hex << c.version;
    }
}

// Observers are called while their screen holds them; a dropped one is skipped.
TEST_F(Record, StatusConfigurationAndRelvaneObservers) {
    DeviceData device(&delegate_);
    std::vector<std::string> calls;
    auto status = std::make_shared<DeviceEventObserver>([&](DeviceData*) { calls.push_back("status"); });
    auto configuration = std::make_shared<ConfigurationStateObserver>(
        [&](DeviceData*, EDeviceConfigurationState now, EDeviceConfigurationState old) {
            calls.push_back("configuration " + std::to_string(static_cast<uint32_t>(old)) + ">" +
                            std::to_string(static_cast<uint32_t>(now)));
        });
    auto relvane = std::make_shared<DeviceEventObserver>([&](DeviceData*) { calls.push_back("relvane"); });
    device.setStatusObserver(status);
    device.setConfigurationStateObserver(configuration);
    device.setRelvaneObserver(relvane);

    device.setStatus(3, 1, false);
    device.setStatus(3, 1, false);
    device.setConfigurationState(EDeviceConfigurationState::FoundOverWlan, false);
    device.setConfigurationState(EDeviceConfigurationState::FoundOverWlan, true);
    RelvaneRegistration record = device.getRelvaneRegistration();
    device.setRelvaneRegistration(record, false);
    record.flags = 1; // compared, though it marks nothing dirty
    device.setRelvaneRegistration(record, false);
    EXPECT_FALSE(device.isDirty());
    EXPECT_EQ(calls,
              (std::vector<std::string>{"status", "configuration 1>2", "configuration 2>2", "relvane"}));

    status.reset();
    calls.clear();
    device.setStatus(4, 1, false);
    EXPECT_TRUE(calls.empty());
}

TEST_F(Record, SnapshotTimesAndConclusionTime) {
    DeviceData device(&delegate_);
    device.setConnectionState(EDeviceConnectionState::Attached);
    device.setSnapshotTime(2, 900, true);
    device.setSnapshotTime(1, 500, true);
    EXPECT_EQ(flush(), 1);
    device.clearDirty();
    device.setSnapshotTime(2, 900, true);
    EXPECT_TRUE(device.isDirty()) << "an update marks dirty even without a change";
    EXPECT_EQ(flush(), 1) << "an unchanged time is not announced";
    device.setSnapshotTime(2, 1000, true);
    EXPECT_EQ(flush(), 2);
    uint64_t time = 0;
    ASSERT_TRUE(device.getSnapshotTime(2, time));
    EXPECT_EQ(time, 1000u);
    EXPECT_FALSE(device.getSnapshotTime(3, time));
    ASSERT_EQ(device.getSnapshotTimes().size(), 2u);
    device.setSnapshotTimes({});
    EXPECT_TRUE(device.getSnapshotTimes().empty());

    device.setConclusionTime(86400, 3600);
    EXPECT_EQ(device.getConclusionTime().seconds, 86400u);
    EXPECT_EQ(device.getConclusionTime().offset, 3600);
    device.reset();
    EXPECT_EQ(device.getConclusionTime().seconds, 0u);
}

// The single-camera device takes over the standalone device's camera state but keeps its own identity.
TEST_F(Record, CopyStateFromKeepsIdentityAndOwnRecords) {
    DeviceData source(&delegate_);
    const uint8_t mac[6] = {0, 7, 0x5F, 9, 9, 9};
    source.setMacAddress(mac, DCV_StoredValue | DCV_RetrievedValue);
    source.setCameraName(u"Door", DCV_StoredValue);
    source.setConnectionState(EDeviceConnectionState::CameraNotRead);
    source.setConfigurationState(EDeviceConfigurationState::FoundInLocalNetwork, false);
    source.setStatus(12, 2, false);
    source.setStateFlags(SF_Recording, true);
    source.setReachability(RB_Voq, true);
    source.setSerialNumber(u"0123");
    source.setLineCount(2, false);
    source.setFeature(0, 2);
    source.setConclusionTime(100, 60);
    source.setLoginPassword("pw", false);
    source.setFirmwareVersion(0x063C000E);
    source.setSnapshotTime(1, 5, false);
    source.markDirty();

    DeviceData target(&delegate_);
    const sys::uuid_t ownId = target.id();
    target.setFirmwareVersion(0x06280000);
    target.setConnectionState(EDeviceConnectionState::Attached);
    const int before = flush();
    target.copyStateFrom(source);
    EXPECT_EQ(target.getConnectionState(), EDeviceConnectionState::CameraNotRead);
    EXPECT_EQ(target.getConfigurationState(), EDeviceConfigurationState::FoundInLocalNetwork);
    EXPECT_EQ(target.getStatus().first, 12u);
    EXPECT_TRUE(target.hasStateFlags(SF_Recording));
    EXPECT_EQ(target.getReachability(), static_cast<uint32_t>(RB_Voq));
    EXPECT_EQ(target.getSerialNumber(), u"0123");
    EXPECT_EQ(target.getLineCount(), 2u);
    EXPECT_TRUE(target.hasFeature(0, 2));
    EXPECT_EQ(target.getConclusionTime().seconds, 100u);
    EXPECT_STREQ(target.getLoginPassword(), "pw");
    EXPECT_STREQ(target.getMacText(), "00-07-5F-09-09-09");
    EXPECT_EQ(std::u16string(target.getCameraName(DCV_StoredValue)), u"Door");
    EXPECT_TRUE(target.isDirty());
    EXPECT_TRUE(target.id() == ownId);
    EXPECT_EQ(target.getFirmwareVersion(), 0x06280000u);
    EXPECT_TRUE(target.getSnapshotTimes().empty());
    EXPECT_EQ(flush(), before + 1) << "the new state is announced once";
}

TEST_F(Record, SearchAndBusyFlags) {
    DeviceData device(&delegate_);
    device.setSearching(0x2, 2, true);
    EXPECT_FALSE(device.hasStateFlags(SF_Checking));
    device.setSearching(0x2, 1, true);
    EXPECT_TRUE(device.hasStateFlags(SF_Checking));
    device.setRunningWorkflows(RW_CheckReachability, true);
    EXPECT_FALSE(device.hasStateFlags(SF_Busy));
    device.setRunningWorkflows(RW_AuthUser, true);
    EXPECT_TRUE(device.hasStateFlags(SF_Busy));
    device.setConfigurationPending(true);
    device.setStateFlags(SF_Recording, true);
    EXPECT_FALSE(device.isConfigurationPending());
}

// ---- Defaults

class Defaults : public IDeviceDefaultsHost {
public:
    bool isRegularProject() override { return true; }
    ProjectDefaults projectDefaults() override { return defaults; }
    size_t activeDeviceCount() override { return devices.size(); }
    DeviceData* activeDeviceAt(size_t i) override { return devices[i]; }
    DeviceData* findDeviceByIp(uint32_t address) override {
        for (DeviceData* d : devices) {
            bool set = false;
            if (d->getIpAddress(DCV_StoredValue, &set) == address && set) {
                return d;
            }
        }
        return nullptr;
    }
    void askToApplyDefaults(std::function<void()> onOk) override {
        ++asked;
        if (answerOk) {
            onOk();
        }
    }
    ProjectDefaults defaults;
    std::vector<DeviceData*> devices;
    int asked = 0;
    bool answerOk = true;
};

TEST(DeviceDefaults, PoolClaimsAndTimeServer) {
    Defaults host;
    host.defaults.setBits = kDefaultIpRangeLower | kDefaultIpRangeUpper;
    host.defaults.rangeLower = modelIp(192, 168, 0, 250);
    host.defaults.rangeUpper = modelIp(192, 168, 1, 5);
    DeviceDefaultsManager manager(&host);
    ASSERT_EQ(manager.pool().size(), 9u) << ".250 to .254 and 1.1 to 1.4";
    EXPECT_EQ(manager.pool()[5].address, modelIp(192, 168, 1, 1));

    Counter delegate;
    DeviceData a(&delegate);
    DeviceData b(&delegate);
    host.devices = {&a, &b};
    a.setIpAddress(modelIp(192, 168, 0, 251), DCV_StoredValue);
    EXPECT_EQ(manager.claimAddress(&a), 0);
    b.setIpAddress(modelIp(192, 168, 0, 251), DCV_StoredValue);
    EXPECT_EQ(manager.claimAddress(&b), 2) << "used by another device";
    a.setIpAddress(modelIp(192, 168, 0, 252), DCV_StoredValue);
    EXPECT_EQ(manager.claimAddress(&a), 0);
    EXPECT_EQ(manager.claimAddress(&b), 0) << "the old entry became free";
    uint32_t address = 0;
    EXPECT_EQ(manager.takeFreeAddress(address), 0);
    EXPECT_EQ(address, modelIp(192, 168, 0, 250));

    host.defaults.timeServer = u"ntp.example";
    manager.update(kDefaultTimeServer);
    EXPECT_EQ(host.asked, 1);
    bool set = false;
    EXPECT_EQ(std::u16string(a.getNtpServer(DCV_StoredValue, &set)), u"ntp.example");
    EXPECT_EQ(a.getNtpMode(DCV_StoredValue), 1);
    manager.update(kDefaultTimeServer);
    EXPECT_EQ(host.asked, 1) << "every camera already uses it";
    host.defaults.timeServer.clear();
    manager.update(kDefaultTimeServer);
    EXPECT_EQ(host.asked, 2);
    EXPECT_EQ(a.getNtpMode(DCV_StoredValue), 2);
}

// ---- Status derivation of the states the workflows leave

TEST(Status, DerivedFromStateAndFlags) {
    using Conn = EDeviceConnectionState;
    using Cfg = EDeviceConfigurationState;
    struct Case {
        const char* what;
        Conn conn;
        uint32_t flags;
        uint32_t reach;
        Cfg cfg;
        uint32_t code;
        uint32_t action;
    } cases[] = {
        {"configured and reachable", Conn::CameraAgrees, 0, RB_Voq, Cfg::FoundInLocalNetwork, 18, 0},
        {"configured, not reachable", Conn::CameraAgrees, 0, 0, Cfg::NotFound, 11, 0},
        {"busy", Conn::CameraAgrees, SF_Busy, RB_Voq, Cfg::FoundInLocalNetwork, 27, 0},
        {"rebooting", Conn::CameraAgrees, SF_Rebooting, 0, Cfg::NotFound, 28, 28},
        {"searching", Conn::CameraNotRead, SF_Checking, 0, Cfg::NotFound, 29, 29},
        {"certificate waits", Conn::CameraAgrees, SF_CertificatePending, RB_Voq, Cfg::FoundInLocalNetwork, 7,
         7},
        {"login failed", Conn::CameraNotRead, SF_NoServiceAccess, RB_Voq, Cfg::FoundInLocalNetwork, 0, 8},
        {"busy while the login failed", Conn::CameraNotRead, SF_Busy | SF_NoServiceAccess, RB_Voq,
         Cfg::FoundInLocalNetwork, 27, 0},
        {"camera differs", Conn::CameraDiffers, 0, RB_Voq, Cfg::FoundInLocalNetwork, 30, 31},
        {"recording", Conn::CameraAgrees, SF_Recording, RB_Voq, Cfg::FoundInLocalNetwork, 18, 0},
        {"managed by a recorder while edited", Conn::ConfigurationEdited, SF_ManagedByRecorder, RB_Voq,
         Cfg::FoundInLocalNetwork, 3, 0},
        {"firmware too old", Conn::CameraAgrees, SF_FirmwareNotSupported, RB_Voq, Cfg::FoundInLocalNetwork, 5,
         0},
        {"no MAC", Conn::MacAddressMissing, 0, 0, Cfg::NoMacAddress, 21, 0},
        {"edited invalidly", Conn::InvalidEntries, 0, RB_Voq, Cfg::FoundInLocalNetwork, 16, 0},
        {"incomplete", Conn::ConfigurationIncomplete, 0, RB_Voq, Cfg::FoundInLocalNetwork, 22, 31},
        {"not found", Conn::CameraNotRead, 0, 0, Cfg::NotFound, 24, 0},
        {"found only by the scan", Conn::CameraNotRead, 0, RB_NetworkScan, Cfg::FoundInLocalNetwork, 9, 0},
        {"found only over WLAN", Conn::CameraNotRead, 0, RB_Wlan, Cfg::FoundOverWlan, 24, 13},
    };
    Counter delegate;
    DeviceStatusEvaluator evaluator;
    for (const Case& c : cases) {
        DeviceData device(&delegate);
        const uint8_t mac[6] = {0, 7, 0x5F, 0, 0, 1};
        device.setMacAddress(mac, DCV_StoredValue, 1, false);
        device.setConnectionState(c.conn);
        device.setStateFlags(c.flags, true);
        device.setReachability(c.reach, true);
        device.setConfigurationState(c.cfg, false);
        uint32_t code = 99;
        uint32_t action = 99;
        evaluator.deriveStatus(device, code, action);
        EXPECT_EQ(code, c.code) << c.what;
        EXPECT_EQ(action, c.action) << c.what;
    }
    EXPECT_EQ(DeviceStatusEvaluator::statusColor(2), 6u);
    EXPECT_EQ(DeviceStatusEvaluator::statusColor(16), 0u);
    EXPECT_EQ(std::u16string(DeviceStatusEvaluator::statusDescription(5, false)).find(u"6.0.0") !=
                  std::u16string::npos,
              true);
    EXPECT_EQ(DeviceStatusEvaluator::statusDescription(5, false),
              DeviceStatusEvaluator::statusDescription(5, true))
        << "formatted once";
}

} // namespace
} // namespace model
