// The camera's side of the control protocol, driven frame by frame: log-in at each level and its refusals,
// the initial-password state, requests and messages, faults a test injects, reboots, certificates and video.
#include "camsim/camera.h"
#include "device/commands.h"
#include "device/config_store.h"
#include "support/rtp_reassembler.h"
#include "support/voq_test_client.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace camsim {
namespace {

namespace wire = voqplus::wire;
using namespace std::chrono_literals;
using test::VoqTestClient;

constexpr uint32_t kControlReadMac = 0x00BC0C30;
constexpr uint32_t kControlWriteUnitName = 0x00241431;
constexpr uint32_t kControlReadUnitName = 0x00241430;
constexpr uint32_t kReadUnitName = 0x00241430;
constexpr uint32_t kReadBootState = 0x09E30830;
constexpr uint32_t kWritePasswordText = 0x028B1031;
constexpr uint32_t kWritePassword = 0x028B0C31;
constexpr uint32_t kReadCapabilities = 0x0B600C30;
constexpr uint32_t kBoardReset = 0x08110031;

CameraOptions controlOptions(const std::string& address, bool withPasswords) {
    CameraOptions o;
    o.address = address;
    o.voqPort = 0;
    o.scanPort = 41512;
    if (withPasswords) {
        o.servicePassword = "svc-secret";
        o.userPassword = "usr-secret";
        o.livePassword = "live-secret";
    }
    o.lines = {VideoLine{VideoCodec::H264, 320, 240, 25}, VideoLine{VideoCodec::Jpeg, 320, 240, 25}};
    o.rebootDuration = 200ms;
    return o;
}

Bytes controlVerifier(const std::string& password, uint32_t iterations = wire::kMinIterations) {
    wire::PasswordVerifier verifier;
    EXPECT_TRUE(wire::makePasswordVerifier(password, iterations, verifier));
    return wire::encodePasswordVerifier(verifier);
}

std::unique_ptr<VoqTestClient> controlLoggedIn(const Camera& camera, const std::string& user,
                                               const std::string& password) {
    auto client = std::make_unique<VoqTestClient>();
    if (!client->connect(camera.address(), camera.voqPort())) {
        return nullptr;
    }
    auto login = client->login(user, password);
    return login && login->result == 0 ? std::move(client) : nullptr;
}

class ControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        camera_ = std::make_unique<Camera>(controlOptions("127.0.22.1", true));
        ASSERT_TRUE(camera_->start()) << camera_->lastError();
    }
    std::unique_ptr<Camera> camera_;
};

TEST_F(ControlTest, LogInAtEachLevelAndRefusals) {
    struct Case {
        const char* user;
        const char* password;
        uint32_t result;
        uint8_t level;
    };
    const Case cases[] = {
        {"service", "svc-secret", 0, 2},
        {"user", "usr-secret", 0, 1},
        {"live", "live-secret", 0, 3},
        {"service", "usr-secret", 0xA0, 0},
        {"live", "", 0xA0, 0},
        {"admin", "svc-secret", 0xA0, 0},
        {"", "", 0, 0},
    };
    for (const Case& c : cases) {
        VoqTestClient client;
        ASSERT_TRUE(client.connect(camera_->address(), camera_->voqPort()));
        const auto started = std::chrono::steady_clock::now();
        const auto login = client.login(c.user, c.password);
        ASSERT_TRUE(login) << c.user;
        EXPECT_EQ(login->result, c.result) << c.user << "/" << c.password;
        if (c.result == 0) {
            EXPECT_EQ(login->level, c.level) << c.user;
            EXPECT_NE(login->session, 0u);
            EXPECT_TRUE(login->deviceProofOk) << "the camera proves it knows the key too";
            EXPECT_EQ(login->welcomeFlags & wire::kWelcomeInitialPassword, 0);
        } else {
            EXPECT_GE(std::chrono::steady_clock::now() - started, 150ms) << "refusals are slowed down";
            EXPECT_FALSE(client.receive(2s)) << "the camera closes after a refusal";
            EXPECT_NE(client.state(), VoqTestClient::State::Open);
        }
    }
    // The anonymous level may connect and learn whom it reached, but ask nothing else.
    auto anonymous = controlLoggedIn(*camera_, "", "");
    ASSERT_TRUE(anonymous);
    auto answer = anonymous->request(kControlReadMac, 0, {});
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->header.result, 0u);
    const camsim::Mac mac = camera_->mac();
    EXPECT_EQ(answer->payload, Bytes(mac.begin(), mac.end()));
    answer = anonymous->request(kControlReadUnitName, 0, {});
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->header.result, 0xA0u);
}

TEST_F(ControlTest, FramesOnlyADeviceSendsEndTheConnection) {
    using K = wire::FrameKind;
    for (const K kind : {K::Response, K::Message, K::Challenge, K::Welcome, K::Hello, K::Proof}) {
        auto client = controlLoggedIn(*camera_, "service", "svc-secret");
        ASSERT_TRUE(client);
        wire::FrameHeader h;
        h.kind = kind;
        h.session = client->session();
        h.transaction = 9;
        ASSERT_TRUE(client->send(h, Bytes(32, 0)));
        EXPECT_FALSE(client->receive(10s)) << "nothing answers kind " << int(kind);
        EXPECT_NE(client->state(), VoqTestClient::State::Open) << "kind " << int(kind);
    }
}

TEST_F(ControlTest, RequestsAnswersAndMessages) {
    auto client = controlLoggedIn(*camera_, "service", "svc-secret");
    ASSERT_TRUE(client);
    auto mac = client->request(kControlReadMac, 0, {});
    ASSERT_TRUE(mac);
    EXPECT_EQ(mac->header.result, 0u);
    EXPECT_EQ(mac->header.flags & wire::kFlagAccepted, wire::kFlagAccepted);
    EXPECT_EQ(mac->header.session, client->session());
    const Mac expected = camera_->mac();
    EXPECT_EQ(mac->payload, Bytes(expected.begin(), expected.end()));

    // A request for another session is turned away; one without a response is still carried out.
    auto foreign = client->request(kControlReadMac, 0, {}, 5s, client->session() + 1);
    ASSERT_TRUE(foreign);
    EXPECT_EQ(foreign->header.result, 0xB0u);
    wire::FrameHeader quiet;
    quiet.kind = wire::FrameKind::Request;
    quiet.code = kControlWriteUnitName;
    quiet.flags = wire::kFlagNoResponse;
    quiet.transaction = 999;
    ASSERT_TRUE(client->send(quiet, ConfigStore::utf16("Quiet")));
    auto name = client->request(kReadUnitName, 0, {});
    ASSERT_TRUE(name);
    EXPECT_EQ(name->payload, ConfigStore::utf16("Quiet"));
    for (const auto& f : client->others) {
        EXPECT_NE(f.header.transaction, 999u) << "no answer to a request that asked for none";
    }

    wire::FrameHeader ping;
    ping.kind = wire::FrameKind::Ping;
    ping.transaction = 77;
    ASSERT_TRUE(client->send(ping, {}));
    auto pong = client->receive(2s);
    ASSERT_TRUE(pong);
    EXPECT_EQ(pong->header.kind, wire::FrameKind::Pong);
    EXPECT_EQ(pong->header.transaction, 77u);

    camera_->pushMessage(0x08070C20, {1, 2, 3}, 2);
    auto message = client->receive(2s);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->header.kind, wire::FrameKind::Message);
    EXPECT_EQ(message->header.code, 0x08070C20u);
    EXPECT_EQ(message->header.number, 2);
    EXPECT_EQ(message->header.session, client->session());
    EXPECT_EQ(message->payload, (Bytes{1, 2, 3}));
}

TEST(ControlInitialPassword, NewCameraTakesItsServicePasswordOnce) {
    Camera camera(controlOptions("127.0.22.2", false));
    ASSERT_TRUE(camera.start()) << camera.lastError();
    ASSERT_TRUE(camera.waitsForInitialPassword());

    VoqTestClient first;
    ASSERT_TRUE(first.connect(camera.address(), camera.voqPort()));
    auto login = first.login("service", "");
    ASSERT_TRUE(login);
    ASSERT_EQ(login->result, 0u);
    EXPECT_EQ(login->challengeFlags & wire::kChallengeNoPassword, wire::kChallengeNoPassword);
    EXPECT_EQ(login->welcomeFlags & wire::kWelcomeInitialPassword, wire::kWelcomeInitialPassword);
    // The password itself is never taken: only the verifier the account keeps, within the log-in's limits.
    auto clear = first.request(kWritePasswordText, 2, ConfigStore::text("chosen-pw"));
    ASSERT_TRUE(clear);
    EXPECT_EQ(clear->header.result, 0x60u);
    auto weak = first.request(kWritePassword, 2, controlVerifier("chosen-pw", 1000));
    ASSERT_TRUE(weak);
    EXPECT_EQ(weak->header.result, 0x70u);
    auto shortBlock = first.request(kWritePassword, 2, Bytes{1, 0, 1});
    ASSERT_TRUE(shortBlock);
    EXPECT_EQ(shortBlock->header.result, 0x80u);
    EXPECT_TRUE(camera.waitsForInitialPassword());
    auto set = first.request(kWritePassword, 2, controlVerifier("chosen-pw"));
    ASSERT_TRUE(set);
    EXPECT_EQ(set->header.result, 0u);
    EXPECT_EQ(set->header.number, 2) << "the application tells the accounts apart by the echoed number";
    EXPECT_FALSE(camera.waitsForInitialPassword());

    EXPECT_FALSE(controlLoggedIn(camera, "service", "")) << "the empty password no longer works";
    auto again = controlLoggedIn(camera, "service", "chosen-pw");
    ASSERT_TRUE(again);
    auto caps = again->request(kReadCapabilities, 0, {});
    ASSERT_TRUE(caps);
    const Bytes& b = caps->payload;
    bool tag36Clear = false;
    for (size_t at = 4; at + 4 <= b.size();) {
        const int tag = b[at] << 8 | b[at + 1];
        const size_t length = static_cast<size_t>(b[at + 2] << 8 | b[at + 3]);
        if (tag == 36) {
            tag36Clear = length == 1 && b[at + 4] == 0;
        }
        at += 4 + length;
    }
    EXPECT_TRUE(tag36Clear);
}

TEST_F(ControlTest, InjectedFaultsDoWhatTheySay) {
    // Drop: the connection ends without an answer.
    {
        auto client = controlLoggedIn(*camera_, "service", "svc-secret");
        ASSERT_TRUE(client);
        camera_->injectFault({FaultKind::DropConnection, kControlReadMac, 1});
        EXPECT_FALSE(client->request(kControlReadMac, 0, {}, 3s));
        EXPECT_EQ(client->state(), VoqTestClient::State::Closed);
    }
    // Stall: no answer, but the connection stays alive.
    {
        auto client = controlLoggedIn(*camera_, "service", "svc-secret");
        ASSERT_TRUE(client);
        camera_->injectFault({FaultKind::Stall, kControlReadMac, 1});
        EXPECT_FALSE(client->request(kControlReadMac, 0, {}, 400ms));
        EXPECT_EQ(client->state(), VoqTestClient::State::Open);
        auto next = client->request(kControlReadMac, 0, {});
        ASSERT_TRUE(next) << "only the stalled request goes unanswered";
    }
    // Garbage: bytes that are not a frame.
    {
        auto client = controlLoggedIn(*camera_, "service", "svc-secret");
        ASSERT_TRUE(client);
        camera_->injectFault({FaultKind::Garbage, 0, 1});
        EXPECT_FALSE(client->request(kControlReadMac, 0, {}, 3s));
        EXPECT_EQ(client->state(), VoqTestClient::State::Invalid);
    }
    // Late: the answer comes, after the delay.
    {
        auto client = controlLoggedIn(*camera_, "service", "svc-secret");
        ASSERT_TRUE(client);
        camera_->injectFault({FaultKind::Late, kControlReadMac, 1, 400ms});
        const auto started = std::chrono::steady_clock::now();
        auto answer = client->request(kControlReadMac, 0, {}, 5s);
        ASSERT_TRUE(answer);
        EXPECT_GE(std::chrono::steady_clock::now() - started, 380ms);
        EXPECT_EQ(answer->header.result, 0u);
    }
    // An error result, then normal service once the fault is used up.
    {
        auto client = controlLoggedIn(*camera_, "service", "svc-secret");
        ASSERT_TRUE(client);
        Fault busy{FaultKind::ErrorResult, kControlReadMac, 1};
        busy.result = 0xC0;
        camera_->injectFault(busy);
        auto refused = client->request(kControlReadMac, 0, {});
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->header.result, 0xC0u);
        EXPECT_EQ(refused->header.flags & wire::kFlagAccepted, 0);
        auto fine = client->request(kControlReadMac, 0, {});
        ASSERT_TRUE(fine);
        EXPECT_EQ(fine->header.result, 0u);
    }
    // Refused log-in, once.
    camera_->injectFault({FaultKind::RefuseLogin, 0, 1});
    EXPECT_FALSE(controlLoggedIn(*camera_, "service", "svc-secret"));
    EXPECT_TRUE(controlLoggedIn(*camera_, "service", "svc-secret"));
}

// The login test of an export account waits for its FTP server without holding up the camera: while a
// server that never greets keeps one client's test open, another client's requests are answered; the test
// itself answers once the server goes away.
TEST(ControlExportAccounts, ASilentFtpServerHoldsUpOnlyItsOwnLoginTest) {
    const std::string address = "127.0.22.9";
    // A server that takes connections and never says a word.
    const int silent = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(silent, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    inet_pton(AF_INET, address.c_str(), &at.sin_addr);
    ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    ASSERT_EQ(listen(silent, 4), 0);
    socklen_t length = sizeof at;
    ASSERT_EQ(getsockname(silent, reinterpret_cast<sockaddr*>(&at), &length), 0);

    CameraOptions options = controlOptions(address, true);
    ExportAccountOption account;
    account.name = "silent";
    account.server = address + ":" + std::to_string(ntohs(at.sin_port));
    account.user = "ftp";
    account.password = "ftp-secret";
    account.folder = "clips";
    options.exportAccounts = {account};
    Camera camera(options);
    ASSERT_TRUE(camera.start()) << camera.lastError();
    auto testing = controlLoggedIn(camera, "service", "svc-secret");
    auto other = controlLoggedIn(camera, "user", "usr-secret");
    ASSERT_TRUE(testing && other);

    constexpr uint32_t kLoginTest = 0x0B360430;
    wire::FrameHeader h;
    h.kind = wire::FrameKind::Request;
    h.code = kLoginTest;
    h.number = 1;
    h.session = testing->session();
    h.transaction = 77;
    ASSERT_TRUE(testing->send(h, {}));
    ASSERT_TRUE(testing_support::waitUntil([&] { return camera.requestCount(kLoginTest) == 1; }, 20s));
    for (int i = 0; i < 3; ++i) {
        const auto answer = other->request(kReadUnitName, 0, {}, 10s);
        ASSERT_TRUE(answer) << "answered while the login test waits";
        EXPECT_EQ(answer->header.result, 0u);
    }
    EXPECT_FALSE(testing->receive(0ms)) << "the login test is still waiting for its server";

    close(silent); // the waiting connection is reset
    const auto result = testing->receive(60s);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->header.transaction, 77u);
    ASSERT_EQ(result->payload.size(), 4u);
    EXPECT_NE(result->payload[3], 0) << "no login";
}

TEST(ControlReboot, AWriteCutByARebootIsLostAndTheCameraComesBackBooting) {
    CameraOptions o = controlOptions("127.0.22.3", true);
    o.bootReadsUntilReady = 2;
    Camera camera(o);
    ASSERT_TRUE(camera.start()) << camera.lastError();
    auto client = controlLoggedIn(camera, "service", "svc-secret");
    ASSERT_TRUE(client);
    camera.injectFault({FaultKind::RebootDuringWrite, kControlWriteUnitName, 1});
    EXPECT_FALSE(client->request(kControlWriteUnitName, 0, ConfigStore::utf16("Lost"), 3s));
    EXPECT_NE(client->state(), VoqTestClient::State::Open);
    ASSERT_TRUE(camera.waitUntilUp(5s));

    auto after = controlLoggedIn(camera, "service", "svc-secret");
    ASSERT_TRUE(after);
    auto name = after->request(kReadUnitName, 0, {});
    ASSERT_TRUE(name);
    EXPECT_NE(name->payload, ConfigStore::utf16("Lost"));
    std::vector<uint8_t> boot;
    for (int i = 0; i < 3; ++i) {
        auto state = after->request(kReadBootState, 0, {});
        ASSERT_TRUE(state);
        ASSERT_EQ(state->payload.size(), 4u);
        boot.push_back(state->payload[3]);
    }
    EXPECT_LT(boot[0], boot[1]);
    EXPECT_EQ(boot[2], 100);

    // A board reset is answered first, then the camera goes away and comes back.
    auto reset = after->request(kBoardReset, 0, {1});
    ASSERT_TRUE(reset);
    EXPECT_EQ(reset->header.result, 0u);
    const auto announced = after->receive(10s);
    ASSERT_TRUE(announced);
    EXPECT_EQ(announced->header.code, 0x08110030u) << "the restart message";
    EXPECT_FALSE(after->receive(10s));
    EXPECT_NE(after->state(), VoqTestClient::State::Open);
    ASSERT_TRUE(camera.waitUntilUp(5s));
    EXPECT_TRUE(controlLoggedIn(camera, "user", "usr-secret"));

    // And on request from the test.
    camera.reboot();
    VoqTestClient down;
    EXPECT_FALSE(down.connect(camera.address(), camera.voqPort())) << "off the network while rebooting";
    ASSERT_TRUE(camera.waitUntilUp(5s));
    EXPECT_TRUE(controlLoggedIn(camera, "user", "usr-secret"));
    EXPECT_EQ(camera.rebootCount(), 3);
}

TEST_F(ControlTest, ReplacedCertificateIsPresentedToNewConnections) {
    VoqTestClient before;
    ASSERT_TRUE(before.connect(camera_->address(), camera_->voqPort()));
    EXPECT_EQ(before.peerCertificatePem(), camera_->certificatePem());
    const CertificatePair fresh = makeSelfSignedCertificate(camera_->address());
    ASSERT_TRUE(camera_->replaceCertificate(fresh));
    EXPECT_FALSE(
        camera_->replaceCertificate({fresh.certificatePem, makeSelfSignedCertificate("other").privateKeyPem}))
        << "a key that does not fit its certificate is refused";
    EXPECT_EQ(camera_->certificatePem(), fresh.certificatePem);
    VoqTestClient after;
    ASSERT_TRUE(after.connect(camera_->address(), camera_->voqPort()));
    EXPECT_EQ(after.peerCertificatePem(), fresh.certificatePem);
}

TEST_F(ControlTest, VideoFlowsInterleavedAndOverUdp) {
    auto client = controlLoggedIn(*camera_, "live", "live-secret");
    ASSERT_TRUE(client);

    wire::FrameHeader connect;
    connect.kind = wire::FrameKind::MediaConnect;
    connect.transaction = 5;
    connect.number = 9;
    ASSERT_TRUE(client->send(connect, wire::encodeMediaConnect({})));
    auto missing = client->receive(3s);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->header.result, 0x40u) << "there is no line 9";

    connect.number = 2; // the JPEG line
    connect.transaction = 6;
    ASSERT_TRUE(client->send(connect, wire::encodeMediaConnect({})));
    std::optional<wire::Frame> accepted;
    int packets = 0;
    uint32_t ssrc = 0;
    test::Reassembler jpeg(VideoCodec::Jpeg);
    int frames = 0;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (frames < 3 && std::chrono::steady_clock::now() < deadline) {
        auto frame = client->receive(2s);
        ASSERT_TRUE(frame);
        if (frame->header.kind == wire::FrameKind::MediaConnect) {
            accepted = frame;
            ASSERT_EQ(frame->header.result, 0u);
            wire::Reader r(frame->payload);
            ASSERT_TRUE(r.u32(ssrc));
            continue;
        }
        ASSERT_EQ(frame->header.kind, wire::FrameKind::MediaPacket);
        ASSERT_TRUE(accepted) << "media only after the stream was accepted";
        EXPECT_EQ(frame->header.session, accepted->header.session);
        EXPECT_EQ(frame->header.number, 2);
        test::RtpPacketView view;
        ASSERT_TRUE(test::parseRtp(frame->payload, view));
        EXPECT_EQ(view.payloadType, kPayloadTypeJpeg);
        EXPECT_EQ(view.ssrc, ssrc);
        ASSERT_TRUE(jpeg.add(view)) << jpeg.error();
        if (view.marker) {
            EXPECT_FALSE(jpeg.take().empty());
            ++frames;
        }
        ++packets;
    }
    EXPECT_EQ(frames, 3);

    wire::FrameHeader disconnect;
    disconnect.kind = wire::FrameKind::MediaDisconnect;
    disconnect.session = accepted->header.session;
    ASSERT_TRUE(client->send(disconnect, {}));
    // Fences: the camera answers in order, after every packet queued before it. The answer to a request sent
    // after the disconnect follows the last packet of the stream; nothing may come between it and the answer
    // to a second request.
    ASSERT_TRUE(client->request(kControlReadMac, 0, {}, 30s));
    client->others.clear();
    ASSERT_TRUE(client->request(kControlReadMac, 0, {}, 30s));
    EXPECT_TRUE(client->others.empty()) << "no media after the stream was ended";

    // UDP: datagrams from the camera's own address to the port the client named.
    const int udp = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.1", &local.sin_addr);
    ASSERT_EQ(bind(udp, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    socklen_t len = sizeof local;
    getsockname(udp, reinterpret_cast<sockaddr*>(&local), &len);
    wire::MediaConnect overUdp;
    overUdp.transport = wire::kTransportUdp;
    overUdp.udpPort = ntohs(local.sin_port);
    connect.number = 1;
    connect.transaction = 7;
    ASSERT_TRUE(client->send(connect, wire::encodeMediaConnect(overUdp)));
    auto udpAccepted = client->receive(3s);
    ASSERT_TRUE(udpAccepted);
    EXPECT_EQ(udpAccepted->header.result, 0u);
    pollfd p{udp, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 10000), 1);
    uint8_t datagram[2048];
    sockaddr_in from{};
    socklen_t fromLen = sizeof from;
    const ssize_t n =
        recvfrom(udp, datagram, sizeof datagram, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
    close(udp);
    ASSERT_GE(n, 12);
    char fromText[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &from.sin_addr, fromText, sizeof fromText);
    EXPECT_EQ(std::string(fromText), camera_->address());
    test::RtpPacketView view;
    ASSERT_TRUE(test::parseRtp(Bytes(datagram, datagram + n), view));
    EXPECT_EQ(view.payloadType, kPayloadTypeH264);
}

// One connection carries a live stream and a replay of the same line. Ending the live stream leaves the
// replay as it was: paused, it still answers a seek with the one picture of the sought time.
TEST_F(ControlTest, AReplayOutlivesTheOtherStreamsOfItsConnection) {
    auto client = controlLoggedIn(*camera_, "live", "live-secret");
    ASSERT_TRUE(client);
    // The answer to the stream connect with `transaction`, media packets of other streams passed over.
    auto connected = [&](uint32_t transaction) -> std::optional<wire::Frame> {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < deadline) {
            auto frame = client->receive(2s);
            if (frame && frame->header.kind == wire::FrameKind::MediaConnect &&
                frame->header.transaction == transaction) {
                return frame;
            }
        }
        return std::nullopt;
    };
    wire::FrameHeader connect;
    connect.kind = wire::FrameKind::MediaConnect;
    connect.number = 1;
    connect.transaction = 5;
    ASSERT_TRUE(client->send(connect, wire::encodeMediaConnect({})));
    const auto live = connected(5);
    ASSERT_TRUE(live);
    ASSERT_EQ(live->header.result, 0u);
    wire::MediaConnect recorded;
    recorded.codingFlags = 0x02000000; // the replay of the line's recording
    connect.transaction = 6;
    ASSERT_TRUE(client->send(connect, wire::encodeMediaConnect(recorded)));
    const auto replay = connected(6);
    ASSERT_TRUE(replay);
    ASSERT_EQ(replay->header.result, 0u);
    ASSERT_NE(replay->header.session, live->header.session);

    const auto paused = client->request(0x09020431, 1, {0, 0, 0, 0}, 30s);
    ASSERT_TRUE(paused);
    EXPECT_EQ(paused->payload, (Bytes{0, 0, 0, 0})) << "paused";
    wire::FrameHeader disconnect;
    disconnect.kind = wire::FrameKind::MediaDisconnect;
    disconnect.session = live->header.session;
    ASSERT_TRUE(client->send(disconnect, {}));

    // 800000000 s and 250 ms after 2000-01-01.
    const uint64_t soughtMs = 800000000250;
    const auto sought = client->request(0x09050C31, 1, {0x2F, 0xAF, 0x08, 0x00, 0x00, 0xFA}, 30s);
    ASSERT_TRUE(sought);
    EXPECT_EQ(sought->header.result, 0u);
    // The replay's picture of the sought time comes on the replay's session, and the replay reports it.
    bool pictureCame = false;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    for (std::size_t i = 0; !pictureCame && std::chrono::steady_clock::now() < deadline; ++i) {
        std::optional<wire::Frame> frame;
        if (i < client->others.size()) {
            frame = client->others[i];
        } else {
            frame = client->receive(2s);
        }
        test::RtpPacketView view;
        pictureCame = frame && frame->header.kind == wire::FrameKind::MediaPacket &&
                      frame->header.session == replay->header.session &&
                      test::parseRtp(frame->payload, view) && view.timestamp == uint32_t(soughtMs * 90);
    }
    EXPECT_TRUE(pictureCame) << "the picture of the sought time";
    // The replay tells the picture's time once the picture went out: the frames after it bring the news.
    const auto reported = std::chrono::steady_clock::now() + 30s;
    while (camera_->replayPositionMs() != soughtMs && std::chrono::steady_clock::now() < reported) {
        (void)client->receive(200ms);
    }
    EXPECT_EQ(camera_->replayPositionMs(), soughtMs);
}

} // namespace
} // namespace camsim
