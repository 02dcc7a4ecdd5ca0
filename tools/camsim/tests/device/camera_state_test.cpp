// The camera's answers as the application reads them: identity texts, the capability record, the rules of
// reads and writes, the boot state after a reboot, and faults that tests inject.
#include "device/camera_state.h"
#include "device/commands.h"

#include <voqplus/wire.h>

#include <gtest/gtest.h>

namespace camsim {
namespace {

using namespace cmd;

constexpr uint32_t code(uint16_t command, uint8_t type, uint8_t direction) {
    return uint32_t{command} << 16 | uint32_t{type} << 8 | direction;
}

CameraOptions optionsWithPasswords() {
    CameraOptions o;
    o.address = "127.0.20.1";
    o.servicePassword = "service-pw";
    o.userPassword = "user-pw";
    o.livePassword = "live-pw";
    o.lines = {VideoLine{VideoCodec::H264, 640, 360, 10}, VideoLine{VideoCodec::Jpeg, 320, 240, 5}};
    return o;
}

// The reading rules the application applies to the version texts.
uint32_t firmwareFromText(const std::string& s) {
    auto d = [&](size_t i) { return static_cast<uint32_t>(s[i] - '0'); };
    return (10 * d(4) + d(5)) << 24 | (10 * d(6) + d(7)) << 16 | (100 * d(3) + 10 * d(0) + d(1));
}

struct Capability {
    uint16_t tag;
    Bytes value;
};
std::vector<Capability> parseCapabilities(const Bytes& b) {
    std::vector<Capability> out;
    if (b.size() < 4) {
        return out;
    }
    const uint32_t count = static_cast<uint32_t>(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3];
    size_t at = 4;
    for (uint32_t i = 0; i < count && at + 4 <= b.size(); ++i) {
        const uint16_t tag = static_cast<uint16_t>(b[at] << 8 | b[at + 1]);
        const size_t length = static_cast<size_t>(b[at + 2] << 8 | b[at + 3]);
        at += 4;
        if (at + length > b.size()) {
            return {};
        }
        out.push_back({tag, Bytes(b.begin() + static_cast<ptrdiff_t>(at),
                                  b.begin() + static_cast<ptrdiff_t>(at + length))});
        at += length;
    }
    return at == b.size() ? out : std::vector<Capability>{};
}
Bytes capability(const std::vector<Capability>& list, uint16_t tag) {
    for (const Capability& c : list) {
        if (c.tag == tag) {
            return c.value;
        }
    }
    return {};
}

TEST(CameraIdentity, VersionTextsReadBackAsTheConfiguredValues) {
    struct Case {
        uint8_t type;
        uint32_t firmware;
    };
    for (const Case c :
         {Case{42, 0x060A0000}, Case{0x2F, 0x061E0041}, Case{252, 0x033C03E7}, Case{0, 0x05000001}}) {
        const std::string hardware = ConfigStore::hardwareText(c.type);
        ASSERT_EQ(hardware.size(), 8u);
        EXPECT_EQ(std::stoi(hardware.substr(4, 2), nullptr, 16), c.type);
        const std::string firmware = ConfigStore::firmwareText(c.firmware);
        ASSERT_EQ(firmware.size(), 8u);
        EXPECT_EQ(firmwareFromText(firmware), c.firmware) << firmware;
        const std::string serial = ConfigStore::serialNumberText(c.type, c.firmware);
        ASSERT_EQ(serial.size(), 17u);
        EXPECT_EQ(serial.substr(0, 8), hardware);
        EXPECT_EQ(serial.substr(9), firmware);
    }
}

TEST(CameraIdentity, CapabilityRecordIsWellFormedAndTracksTheInitialPassword) {
    CameraOptions o = optionsWithPasswords();
    o.servicePassword.clear();
    CameraState state(o);
    auto caps = parseCapabilities(state.capabilities());
    ASSERT_FALSE(caps.empty());
    EXPECT_EQ(capability(caps, 1), Bytes{2}) << "kind: camera";
    EXPECT_EQ(capability(caps, 5), (Bytes{0, 2})) << "two lines";
    EXPECT_EQ(capability(caps, 27), (Bytes{0, 0, 0x02, 0x80, 0, 0, 0x01, 0x68}))
        << "largest picture 640 x 360";
    EXPECT_EQ(capability(caps, 36), Bytes{1}) << "a new camera waits for its service password";
    EXPECT_TRUE(state.waitsForInitialPassword());

    // Setting the service password through the protocol ends the initial state.
    voqplus::wire::PasswordVerifier verifier;
    ASSERT_TRUE(voqplus::wire::makePasswordVerifier("first", voqplus::wire::kMinIterations, verifier));
    const Outcome o1 = state.handleRequest(Level::Service, code(CONF_PASSWORD_SETTINGS, 0x0C, 0x31), 2,
                                           voqplus::wire::encodePasswordVerifier(verifier), true);
    EXPECT_EQ(o1.result, 0u);
    EXPECT_FALSE(state.waitsForInitialPassword());
    EXPECT_EQ(capability(parseCapabilities(state.capabilities()), 36), Bytes{0});
    EXPECT_TRUE(state.checkHttpCredentials("service", "first"));
    EXPECT_FALSE(state.checkHttpCredentials("service", "First"));
}

TEST(CameraRequests, AnswersFollowTheAccessRulesAndDataTypes) {
    CameraState state(optionsWithPasswords());
    const Bytes mac(state.options().mac.begin(), state.options().mac.end());
    struct Case {
        const char* what;
        Level level;
        uint32_t code;
        uint16_t numeric;
        Bytes payload;
        uint32_t result;
        Bytes answer; // checked when the result is 0 and this is not empty
    };
    const Case cases[] = {
        {"MAC read by a live viewer", Level::Live, code(CONF_MAC_ADDRESS, 0x0C, 0x30), 0, {}, 0, mac},
        {"anonymous identity read", Level::None, code(CONF_MAC_ADDRESS, 0x0C, 0x30), 0, {}, 0, mac},
        {"anonymous read of anything else",
         Level::None,
         code(CONF_UNIT_NAME, 0x14, 0x30),
         0,
         {},
         kInvalidAuthorizationLevel,
         {}},
        {"unknown command", Level::Service, code(0x0777, 0x0C, 0x30), 0, {}, kInvalidCmd, {}},
        {"client notification code", Level::Service, 0x00100020, 0, {}, 0x30, {}},
        {"write by a user account",
         Level::User,
         code(CONF_UNIT_NAME, 0x14, 0x31),
         0,
         ConfigStore::utf16("x"),
         kInvalidAuthorizationLevel,
         {}},
        {"octet write of two bytes",
         Level::Service,
         code(CONF_DHCP_VAL, 0x01, 0x31),
         0,
         {1, 0},
         kPacketSizeError,
         {}},
        {"32-bit write of three bytes",
         Level::Service,
         code(CONF_NTP_SYNC_MODE, 0x08, 0x31),
         0,
         {0, 0, 1},
         kPacketSizeError,
         {}},
        {"name write is echoed", Level::Service, code(CONF_UNIT_NAME, 0x14, 0x31), 0,
         ConfigStore::utf16("Gate"), 0, ConfigStore::utf16("Gate")},
        {"password read by service tells only that one is set",
         Level::Service,
         code(CONF_PASSWORD_SETTINGS, 0x10, 0x30),
         3,
         {},
         0,
         ConfigStore::text("********")},
        {"password read below the service level",
         Level::User,
         code(CONF_PASSWORD_SETTINGS, 0x10, 0x30),
         1,
         {},
         kInvalidAuthorizationLevel,
         {}},
        {"read naming another data type",
         Level::Service,
         code(CONF_SOFTWARE_VERSION, 0x14, 0x30),
         0,
         {},
         kInvalidDataType,
         {}},
        {"write naming another data type",
         Level::Service,
         code(CONF_DHCP_VAL, 0x08, 0x31),
         0,
         {0, 0, 0, 1},
         kInvalidDataType,
         {}},
        {"password read of no account",
         Level::Service,
         code(CONF_PASSWORD_SETTINGS, 0x10, 0x30),
         4,
         {},
         kInvalidCmd,
         {}},
        {"address outside loopback",
         Level::Service,
         code(CONF_IP_STR, 0x10, 0x31),
         0,
         ConfigStore::text("192.168.0.10"),
         kWriteError,
         {}},
        {"resolution of line 2",
         Level::Live,
         code(CONF_ENC_CURRENT_RESOLUTION, 0x0C, 0x30),
         0,
         {2, 1},
         0,
         {2, 1, 0x01, 0x40, 0x00, 0xF0}},
        {"resolution of a missing line",
         Level::Live,
         code(CONF_ENC_CURRENT_RESOLUTION, 0x0C, 0x30),
         0,
         {3, 1},
         kInvalidCmd,
         {}},
        {"booted camera", Level::User, code(CONF_BOOT_STATE, 0x08, 0x30), 0, {}, 0, {0, 0, 0, 100}},
        {"write of an unknown command",
         Level::Service,
         code(0x0777, 0x0C, 0x31),
         0,
         Bytes(64, 7),
         kInvalidCmd,
         {}},
        {"write of a read-only command",
         Level::Service,
         code(CONF_MAC_ADDRESS, 0x0C, 0x31),
         0,
         Bytes(6, 1),
         kInvalidAccessType,
         {}},
        {"read of a write-only command",
         Level::Service,
         code(CONF_KLD_COMMISSION, 0x0C, 0x30),
         0,
         {},
         kReadNotSupported,
         {}},
        {"block shorter than its command's head",
         Level::Service,
         code(CONF_KLD_STATUS, 0x0C, 0x31),
         0,
         {1},
         kPacketSizeError,
         {}},
        {"name of line 2",
         Level::User,
         code(CONF_CAMNAME, 0x14, 0x30),
         2,
         {},
         0,
         ConfigStore::utf16("Camera 2")},
        {"name of a line that does not exist",
         Level::User,
         code(CONF_CAMNAME, 0x14, 0x30),
         3,
         {},
         kInvalidCmd,
         {}},
        {"name write to a line that does not exist",
         Level::Service,
         code(CONF_CAMNAME, 0x14, 0x31),
         3,
         ConfigStore::utf16("x"),
         kInvalidCmd,
         {}},
        {"relay that does not exist",
         Level::User,
         code(CONF_RELAY_OUTPUT_STATE, 0x00, 0x30),
         2,
         {},
         kInvalidCmd,
         {}},
        {"number of a command without instances is ignored",
         Level::User,
         code(CONF_UNIT_NAME, 0x14, 0x30),
         2,
         {},
         0,
         ConfigStore::utf16("Gate")},
    };
    for (const Case& c : cases) {
        const Outcome out = state.handleRequest(c.level, c.code, c.numeric, c.payload, true);
        EXPECT_EQ(out.what, Disposition::Answer) << c.what;
        EXPECT_EQ(out.result, c.result) << c.what;
        if (c.result == 0 && !c.answer.empty()) {
            EXPECT_EQ(out.payload, c.answer) << c.what;
        }
    }
    EXPECT_EQ(state.config(CONF_UNIT_NAME, 0), ConfigStore::utf16("Gate")) << "an accepted write is stored";
    EXPECT_EQ(state.config(CONF_DHCP_VAL, 0), Bytes{0}) << "a refused write changes nothing";
    EXPECT_FALSE(state.config(0x0777, 0)) << "nothing is kept for an unknown command";
    for (const WriteRecord& w : state.writes()) {
        EXPECT_NE(commandOf(w.code), 0x0777) << "nor is the write logged";
        EXPECT_FALSE(commandOf(w.code) == CONF_CAMNAME && w.numeric == 3) << "a line that does not exist";
    }
    EXPECT_EQ(state.requestCount(code(CONF_MAC_ADDRESS, 0x0C, 0x30)), 2);
}

TEST(CameraRequests, NetworkChangesWaitForTheApplyCommandReachTheScanAndBoardResetReboots) {
    CameraState state(optionsWithPasswords());
    const Outcome ip = state.handleRequest(Level::Service, code(CONF_IP_STR, 0x10, 0x31), 0,
                                           ConfigStore::text("127.0.20.9"), true);
    EXPECT_EQ(ip.result, 0u);
    EXPECT_FALSE(ip.moveAfterAnswer);
    EXPECT_EQ(state.address(), "127.0.20.1");
    const Outcome apply = state.handleRequest(Level::Service, code(CONF_APPLY_NETWORK_SETTINGS, 0x08, 0x31),
                                              0, {0, 0, 0, 1}, true);
    EXPECT_TRUE(apply.moveAfterAnswer);
    state.applyPendingAddress();
    EXPECT_EQ(state.address(), "127.0.20.9");
    EXPECT_EQ(ConfigStore::textOf(*state.config(CONF_IP_STR, 0)), "127.0.20.9");

    // Mask and gateway written over the control protocol are what the scan reply tells from then on.
    for (const auto& [command, value] :
         {std::pair{CONF_SUBNET_STR, "255.255.0.0"}, std::pair{CONF_GATEWAY_IP_STR, "127.0.20.254"}}) {
        EXPECT_EQ(
            state.handleRequest(Level::Service, code(command, 0x10, 0x31), 0, ConfigStore::text(value), true)
                .result,
            0u)
            << value;
    }
    EXPECT_EQ(state.subnetMask(), "255.255.0.0");
    EXPECT_EQ(state.gateway(), "127.0.20.254");
    const std::string reply = state.scanDescription(1756, 80, 443);
    EXPECT_NE(reply.find("<unitSubnetMask>255.255.0.0</unitSubnetMask>"), std::string::npos) << reply;
    EXPECT_NE(reply.find("<unitGatewayIp>127.0.20.254</unitGatewayIp>"), std::string::npos) << reply;

    const Outcome reset =
        state.handleRequest(Level::Service, code(CONF_BOARD_RESET, 0x00, 0x31), 0, {1}, true);
    EXPECT_EQ(reset.result, 0u);
    EXPECT_TRUE(reset.rebootAfterAnswer);
}

// The head's presets as a test reads them back: one from the options, one stored where the head points
// and named over Ibrel, none outside the sixteen numbers.
TEST(CameraPtz, PresetsReadBackWithTheirNamesAndPositions) {
    CameraOptions o = optionsWithPasswords();
    o.ptz = true;
    o.ptzPresets.push_back({1, u"Gate", PtzPosition{1200, 4500, 150}});
    CameraState state(o);
    const uint32_t ibrel = code(CONF_IBREL_COMMAND, 0x0C, 0x31);
    // To pan 90 degrees, then preset 3 stored there and named "Dock".
    EXPECT_EQ(state
                  .handleRequest(Level::User, ibrel, 0,
                                 {0x80, 0, 6, 0x01, 0xD0, 2, 0x23, 0x28, 0x23, 0x28, 0, 0, 1, 0}, true)
                  .result,
              0u);
    EXPECT_EQ(state.handleRequest(Level::User, ibrel, 0, {0x80, 0, 6, 0x20, 0x30, 0x80}, true).result, 0u);
    EXPECT_EQ(state
                  .handleRequest(Level::User, ibrel, 0,
                                 {0x80, 0, 6, 0x20, 0x32, 2, 0, 'D', 0, 'o', 0, 'c', 0, 'k'}, true)
                  .result,
              0u);
    const std::optional<PtzPresetOption> gate = state.ptzPreset(1);
    ASSERT_TRUE(gate.has_value());
    EXPECT_EQ(gate->name, u"Gate");
    EXPECT_EQ(gate->position.pan, 1200);
    const std::optional<PtzPresetOption> dock = state.ptzPreset(3);
    ASSERT_TRUE(dock.has_value());
    EXPECT_EQ(dock->index, 3);
    EXPECT_EQ(dock->name, u"Dock");
    EXPECT_EQ(dock->position.pan, 9000);
    EXPECT_EQ(dock->position.tilt, 9000);
    for (const int none : {0, 2, 15, 16, -1}) {
        EXPECT_FALSE(state.ptzPreset(none).has_value()) << none;
    }
}

TEST(CameraBoot, BootStateCountsUpAfterAReboot) {
    CameraOptions o = optionsWithPasswords();
    o.bootReadsUntilReady = 3;
    CameraState state(o);
    EXPECT_EQ(state.bootState(), 100u) << "a camera that was just switched on in a test is ready";
    state.beginBoot();
    std::vector<uint32_t> seen;
    for (int i = 0; i < 5; ++i) {
        const Outcome out = state.handleRequest(Level::User, code(CONF_BOOT_STATE, 0x08, 0x30), 0, {}, true);
        ASSERT_EQ(out.payload.size(), 4u);
        seen.push_back(out.payload[3]);
    }
    EXPECT_EQ(seen, (std::vector<uint32_t>{50, 66, 83, 100, 100}));
    EXPECT_EQ(state.rebootCount(), 1);
}

TEST(CameraFaults, FaultsHitOnlyTheirCodeAndCount) {
    CameraState state(optionsWithPasswords());
    const uint32_t mac = code(CONF_MAC_ADDRESS, 0x0C, 0x30);
    const uint32_t name = code(CONF_UNIT_NAME, 0x14, 0x31);
    struct Case {
        Fault fault;
        uint32_t code;
        Disposition what;
    };
    const Case cases[] = {
        {{FaultKind::DropConnection, mac, 1}, mac, Disposition::Drop},
        {{FaultKind::Stall, 0, 1}, mac, Disposition::Stall},
        {{FaultKind::Garbage, mac, 1}, mac, Disposition::Garbage},
        {{FaultKind::RebootDuringWrite, 0, 1}, name, Disposition::RebootSilent},
    };
    for (const Case& c : cases) {
        state.injectFault(c.fault);
        // A request of another code passes untouched while the fault waits for its own code.
        if (c.fault.code != 0) {
            EXPECT_EQ(state.handleRequest(Level::Service, name, 0, ConfigStore::utf16("a"), true).what,
                      Disposition::Answer);
        }
        const Bytes payload = c.code == name ? ConfigStore::utf16("half") : Bytes{};
        EXPECT_EQ(state.handleRequest(Level::Service, c.code, 0, payload, true).what, c.what);
        EXPECT_EQ(state.handleRequest(Level::Service, c.code, 0, payload, true).what, Disposition::Answer)
            << "a fault with count 1 hits once";
        state.clearFaults();
    }

    // A write cut short by a reboot is logged but never stored.
    state.clearWrites();
    state.injectFault({FaultKind::RebootDuringWrite, name, 1});
    EXPECT_EQ(state.handleRequest(Level::Service, mac, 0, {}, true).what, Disposition::Answer)
        << "reads are not writes";
    EXPECT_EQ(state.handleRequest(Level::Service, name, 0, ConfigStore::utf16("lost"), true).what,
              Disposition::RebootSilent);
    EXPECT_NE(state.config(CONF_UNIT_NAME, 0), ConfigStore::utf16("lost"));
    ASSERT_EQ(state.writes().size(), 1u);
    EXPECT_EQ(state.writes()[0].payload, ConfigStore::utf16("lost"));

    state.injectFault({FaultKind::Late, 0, 2, std::chrono::milliseconds(250)});
    EXPECT_EQ(state.handleRequest(Level::Service, mac, 0, {}, true).delay, std::chrono::milliseconds(250));
    EXPECT_EQ(state.handleRequest(Level::Service, mac, 0, {}, true).delay, std::chrono::milliseconds(250));
    EXPECT_EQ(state.handleRequest(Level::Service, mac, 0, {}, true).delay, std::chrono::milliseconds(0));

    Fault error{FaultKind::ErrorResult, mac, -1};
    error.result = 0xC0;
    state.injectFault(error);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(state.handleRequest(Level::Service, mac, 0, {}, true).result, 0xC0u)
            << "count -1 lasts until cleared";
    }
    state.clearFaults();
    EXPECT_EQ(state.handleRequest(Level::Service, mac, 0, {}, true).result, 0u);

    state.injectFault({FaultKind::RefuseLogin, 0, 1});
    EXPECT_TRUE(state.takeLoginRefusal());
    EXPECT_FALSE(state.takeLoginRefusal());
}

TEST(CameraRequests, ScannerChannelServesOnlyIdentityAndThumbnails) {
    CameraState state(optionsWithPasswords());
    const Outcome thumb = state.handleScannerRequest(code(CONF_JPEG, 0x0C, 0x30), 1, {});
    ASSERT_EQ(thumb.result, 0u);
    ASSERT_GT(thumb.payload.size(), 12u);
    EXPECT_LE(thumb.payload.size() - 12, 8192u) << "thumbnails fit the discovery cache";
    EXPECT_EQ(thumb.payload[12], 0xFF);
    EXPECT_EQ(thumb.payload[13], 0xD8);
    EXPECT_EQ(state.handleScannerRequest(code(CONF_PASSWORD_SETTINGS, 0x10, 0x30), 2, {}).result,
              kInvalidAuthorizationLevel);
    EXPECT_EQ(state.handleScannerRequest(code(CONF_UNIT_NAME, 0x14, 0x31), 0, ConfigStore::utf16("x")).result,
              kInvalidAuthorizationLevel);
}

TEST(CameraRecording, SliceQueriesPageForwardAndBackward) {
    CameraOptions o = optionsWithPasswords();
    o.recordingHours = 4;
    o.recordingEnd = 800000000; // a given end, instead of when the camera was created
    CameraState state(o);
    const auto& files = state.recording();
    ASSERT_EQ(files.size(), 4u);
    EXPECT_EQ(files.front().start, 800000000u - 4 * 3600);
    EXPECT_EQ(files.back().end, 800000000u);
    auto query = [&](uint32_t time, uint32_t direction, uint32_t most) {
        Bytes payload;
        for (uint32_t v : {time, direction, most, uint32_t{0}}) {
            const Bytes b = ConfigStore::u32(v);
            payload.insert(payload.end(), b.begin(), b.end());
        }
        return state.handleRequest(Level::Live, code(CONF_HD_PARTITION_FILE_INFO, 0x0C, 0x30), 0, payload,
                                   true);
    };
    auto ids = [](const Outcome& out) {
        std::vector<uint32_t> result;
        for (size_t at = 0; at + 16 <= out.payload.size(); at += 16) {
            result.push_back(out.payload[at + 15]);
        }
        return result;
    };
    struct Case {
        const char* what;
        uint32_t time;
        uint32_t direction;
        uint32_t most;
        std::vector<uint32_t> files;
    };
    const Case cases[] = {
        {"latest file", 0xFFFFFFFF, 0, 1, {4}},
        {"everything, newest first", 0xFFFFFFFF, 0, 32, {4, 3, 2, 1}},
        {"before the third file", files[2].start, 0, 32, {2, 1}},
        {"from the start, oldest first", 0, 0xFFFFFFFF, 2, {1, 2}},
        {"after the second file ended", files[1].end + 1, 0xFFFFFFFF, 32, {3, 4}},
        {"after the end of the recording", files[3].end + 1, 0xFFFFFFFF, 32, {}},
        {"live registration", 0xFFFFFFFF, 0, 0, {}},
    };
    for (const Case& c : cases) {
        const Outcome out = query(c.time, c.direction, c.most);
        EXPECT_EQ(out.result, 0u) << c.what;
        EXPECT_EQ(ids(out), c.files) << c.what;
    }
    const Bytes shortQuery{0, 0, 0, 1};
    EXPECT_EQ(
        state.handleRequest(Level::Live, code(CONF_HD_PARTITION_FILE_INFO, 0x0C, 0x30), 0, shortQuery, true)
            .result,
        kPacketSizeError);
}

} // namespace
} // namespace camsim
