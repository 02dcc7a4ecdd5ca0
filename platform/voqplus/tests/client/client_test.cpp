// The control-protocol client against simulated cameras on loopback addresses.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <future>
#include <unistd.h>

#include "support/voq_test_support.h"

namespace voqplus {
namespace {

using namespace testing_support::voq;
using namespace std::chrono_literals;

constexpr uint32_t kReadCamName = 0x00191430;
constexpr uint32_t kWriteCamName = 0x00191431;
constexpr uint32_t kClientReadSoftwareVersion = 0x002F1030;
constexpr uint32_t kRelayMessage = 0x01C10030;
constexpr uint32_t kAlarmMessage = 0x08070C30;

// An authority that this process's system roots hold (SSL_CERT_FILE, set before the first connection makes
// the library's TLS context): a certificate it issued verifies as a public authority's would.
const camsim::CertificatePair& clientTestAuthority() {
    static const camsim::CertificatePair authority = [] {
        camsim::CertificatePair ca = camsim::makeCertificateAuthority("Client Test Root");
        char path[] = "/tmp/voq-client-roots-XXXXXX";
        const int fd = mkstemp(path);
        if (fd >= 0) {
            close(fd);
            std::ofstream(path) << ca.certificatePem;
            setenv("SSL_CERT_FILE", path, 1);
            static const std::string kept = path;
            std::atexit([] { std::remove(kept.c_str()); });
        }
        return ca;
    }();
    return authority;
}
const bool kClientTestRootsSet = (clientTestAuthority(), true);

const uint32_t kClientConnectionCodes[] = {kMsgConnected,    kMsgDisconnected,   kMsgConnectFailed,
                                           kMsgLoginRefused, kMsgConnectionLost, kMsgDeviceRefused};

class ClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A loaded machine may take long to connect; a case that wants a short time-out sets its own, and the
        // next case starts from this one again.
        VoqClient::setConnectTimeout(60000);
        camera_ = startCamera(cameraOptions(10));
        ASSERT_TRUE(camera_) << "simulated camera did not start";
        url_ = voqUrl(*camera_);
    }
    void TearDown() override { VoqClient::setConnectTimeout(60000); } // for the suites after this one

    std::unique_ptr<VoqClient> client(const char* user, const char* password, Recorder& messages) {
        auto c = std::make_unique<VoqClient>(url_.c_str(), Credentials(user, password), 0, 0);
        c->subscribeMessageCallback(Recorder::callback, &messages, kClientConnectionCodes, 6);
        return c;
    }

    std::unique_ptr<camsim::Camera> camera_;
    std::string url_;
};

TEST_F(ClientTest, LogsInAtEachLevel) {
    struct Case {
        const char* user;
        const char* password;
        int level;
    };
    const Case cases[] = {{"service", "service-pw", 2}, {"user", "user-pw", 1}, {"live", "live-pw", 3}};
    for (const Case& c : cases) {
        Recorder messages;
        auto cl = client(c.user, c.password, messages);
        EXPECT_EQ(cl->getPrivilegeLevel(), -1);
        int result = 7;
        cl->connect(result);
        EXPECT_EQ(result, 0);
        ASSERT_TRUE(messages.waitForCode(kMsgConnected)) << c.user;
        EXPECT_EQ(cl->getPrivilegeLevel(), c.level) << c.user;
        EXPECT_NE(cl->getSessionId(), 0u);
        cl->connect(result);
        EXPECT_EQ(result, -1) << "already logged in";
        EXPECT_NE(messages.events()[0].thread, std::this_thread::get_id());
    }
}

TEST_F(ClientTest, WrongPasswordIsRefusedAndFailsWaitingRequests) {
    Recorder messages, answers;
    auto cl = client("service", "not-the-password", messages);
    cl->sendRequest(0, kClientReadSoftwareVersion, noPayload(), Recorder::callback, &answers);
    ASSERT_TRUE(messages.waitForCode(kMsgLoginRefused))
        << std::hex << (messages.count() ? messages.events()[0].code : 0u);
    ASSERT_TRUE(answers.waitFor(1));
    EXPECT_EQ(answers.events()[0].result, kInvalidAuthorizationLevel);
    EXPECT_LE(cl->getPrivilegeLevel(), 0);
    EXPECT_EQ(messages.countCode(kMsgConnected), 0u);
}

TEST_F(ClientTest, UnreachableDeviceReportsConnectFailure) {
    VoqClient::setConnectTimeout(500);
    // The time-out is process-wide: later tests log in with the usual one.
    struct RestoreConnectTimeout {
        ~RestoreConnectTimeout() { VoqClient::setConnectTimeout(10000); }
    } restore;
    Recorder messages, answers;
    const std::string url = "voqp://" + loopbackAddress(99) + ":9"; // nothing listens there
    VoqClient cl(url.c_str(), Credentials("service", "x"), 0, 0);
    cl.subscribeMessageCallback(Recorder::callback, &messages, kClientConnectionCodes, 6);
    cl.sendRequest(0, kClientReadSoftwareVersion, noPayload(), Recorder::callback, &answers);
    ASSERT_TRUE(messages.waitForCode(kMsgConnectFailed));
    ASSERT_TRUE(answers.waitFor(1));
    EXPECT_EQ(answers.events()[0].result, kConnectionError);

    Recorder bad;
    VoqClient malformed("no scheme here", 0, 0);
    malformed.sendRequest(0, kClientReadSoftwareVersion, noPayload(), Recorder::callback, &bad);
    ASSERT_TRUE(bad.waitFor(1));
    EXPECT_EQ(bad.events()[0].result, kConnectionError);
}

TEST_F(ClientTest, RequestsAreAnsweredWithTheirHeader) {
    camera_->setConfigText(0x0019, "Gate");
    Recorder messages, answers;
    auto cl = client("service", "service-pw", messages);
    int tag = 0;
    cl->sendRequest(0, kReadCamName, noPayload(), Recorder::callback, &answers, &tag);
    ASSERT_TRUE(answers.waitFor(1));
    Event e = answers.events()[0];
    EXPECT_EQ(e.code, kReadCamName);
    EXPECT_EQ(e.result, kSuccess);
    EXPECT_EQ(e.flags, kHeaderAccepted);
    EXPECT_EQ(e.tag, &tag);
    EXPECT_EQ(e.session, cl->getSessionId());
    EXPECT_FALSE(e.payload.empty());

    // Session and number travel as given; without an answer nothing comes back.
    VoqOutputStream name;
    name.write("\0N\0e\0w", 6);
    cl->sendRequest(0, kWriteCamName, cl->getSessionId(), 0, name, noResponse());
    cl->sendRequest(0, kClientReadSoftwareVersion, cl->getSessionId(), 5, noPayload(), Recorder::callback,
                    &answers);
    ASSERT_TRUE(answers.waitFor(2));
    EXPECT_EQ(answers.events()[1].number, 5);
    ASSERT_FALSE(camera_->writes().empty());
    EXPECT_EQ(camera_->writes().back().code, kWriteCamName);
    // Answers come in order: once a later request is answered, an answer to the write would have come too.
    cl->sendRequest(0, kClientReadSoftwareVersion, noPayload(), Recorder::callback, &answers);
    ASSERT_TRUE(answers.waitFor(3));
    EXPECT_EQ(answers.count(), 3u);
    EXPECT_EQ(answers.events()[2].code, kClientReadSoftwareVersion);
}

TEST_F(ClientTest, TimeOutsAndLateAnswers) {
    struct Case {
        const char* what;
        camsim::FaultKind fault;
        uint32_t timeout;
        uint32_t expected;
    };
    const Case cases[] = {
        {"stalled, own time-out", camsim::FaultKind::Stall, 300, kResponseTimeout},
        {"stalled, default time-out", camsim::FaultKind::Stall, 0, kResponseTimeout},
        {"late answer", camsim::FaultKind::Late, 200, kResponseTimeout},
        {"error result", camsim::FaultKind::ErrorResult, 2000, 0x70},
    };
    VoqClient::setDefaultTimeout(300);
    struct RestoreDefaultTimeout {
        ~RestoreDefaultTimeout() { VoqClient::setDefaultTimeout(10000); }
    } restore;
    Recorder messages;
    // The answers' recorders outlive the client: a case that fails leaves its requests waiting.
    std::deque<Recorder> recorders;
    auto cl = client("service", "service-pw", messages);
    for (const Case& c : cases) {
        camsim::Fault fault;
        fault.kind = c.fault;
        fault.code = kClientReadSoftwareVersion;
        fault.count = 1;
        fault.delay = 600ms;
        fault.result = 0x70;
        camera_->injectFault(fault);
        Recorder& answers = recorders.emplace_back();
        cl->sendRequest(c.timeout, kClientReadSoftwareVersion, noPayload(), Recorder::callback, &answers);
        ASSERT_TRUE(answers.waitFor(1)) << c.what;
        EXPECT_EQ(answers.events()[0].result, c.expected) << c.what;
        // A marker the camera answers after any late answer to the first request: once it is in, a late
        // answer has arrived too and must not have called again.
        camsim::Fault marker;
        marker.kind = camsim::FaultKind::Late;
        marker.code = kReadCamName;
        marker.count = 1;
        marker.delay = fault.delay + 100ms;
        camera_->injectFault(marker);
        Recorder& markerAnswer = recorders.emplace_back();
        cl->sendRequest(60000, kReadCamName, noPayload(), Recorder::callback, &markerAnswer);
        ASSERT_TRUE(markerAnswer.waitFor(1)) << c.what;
        EXPECT_EQ(answers.count(), 1u) << c.what;
        camera_->clearFaults();
    }
    EXPECT_EQ(messages.countCode(kMsgConnectionLost), 0u);
}

TEST_F(ClientTest, MessagesReachSubscribersOfTheirCode) {
    Recorder connection, alarms, other;
    auto cl = client("service", "service-pw", connection);
    auto second = std::make_unique<VoqClient>(*cl, 1);
    const uint32_t alarmCodes[] = {kAlarmMessage, kRelayMessage};
    const uint32_t otherCodes[] = {0x0B4A0C30};
    ASSERT_TRUE(cl->subscribeMessageCallback(Recorder::callback, &alarms, alarmCodes, 2));
    ASSERT_TRUE(second->subscribeMessageCallback(Recorder::callback, &other, otherCodes, 1));
    cl->connect();
    ASSERT_TRUE(connection.waitForCode(kMsgConnected));
    camera_->pushMessage(kAlarmMessage, {1, 2, 3}, 4);
    camera_->pushMessage(kRelayMessage, {1});
    ASSERT_TRUE(alarms.waitFor(2));
    EXPECT_EQ(alarms.events()[0].payload, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(alarms.events()[0].number, 4);
    EXPECT_EQ(other.count(), 0u);

    cl->unsubscribeMessageCallback(&alarms);
    camera_->pushMessage(kAlarmMessage, {9});
    camera_->pushMessage(0x0B4A0C30, {8});
    ASSERT_TRUE(other.waitFor(1)) << "the copy shares the connection";
    EXPECT_EQ(alarms.count(), 2u);
}

TEST_F(ClientTest, LostConnectionIsReportedAndConnectingAgainWorks) {
    Recorder messages;
    auto cl = client("service", "service-pw", messages);
    cl->connect();
    ASSERT_TRUE(messages.waitForCode(kMsgConnected));
    camera_->reboot();
    ASSERT_TRUE(messages.waitFor(2));
    const uint32_t ended = messages.events()[1].code;
    EXPECT_TRUE(ended == kMsgConnectionLost || ended == kMsgDisconnected) << std::hex << ended;
    EXPECT_EQ(cl->getPrivilegeLevel(), -1);
    ASSERT_TRUE(camera_->waitUntilUp(60000ms));

    Recorder answers;
    // Up means listening again: the first attempt connects.
    size_t seen = messages.count();
    cl->connect();
    uint32_t outcome = 0;
    while (outcome == 0) {
        ASSERT_TRUE(messages.waitFor(seen + 1));
        const uint32_t code = messages.events()[seen++].code;
        if (code == kMsgConnected || code == kMsgConnectFailed || code == kMsgLoginRefused ||
            code == kMsgDeviceRefused) {
            outcome = code;
        }
    }
    ASSERT_EQ(outcome, kMsgConnected) << std::hex << outcome;
    cl->sendRequest(0, kClientReadSoftwareVersion, noPayload(), Recorder::callback, &answers);
    ASSERT_TRUE(answers.waitFor(1));
    EXPECT_EQ(answers.events()[0].result, kSuccess);
}

TEST_F(ClientTest, LiveCheckNoticesADeadDevice) {
    Relay relay(loopbackAddress(11), camera_->address(), camera_->voqPort());
    const std::string url = "voqp://" + loopbackAddress(11) + ":" + std::to_string(relay.port());
    Recorder messages, answers;
    VoqClient cl(url.c_str(), Credentials("service", "service-pw"), 0, 0);
    cl.subscribeMessageCallback(Recorder::callback, &messages, kClientConnectionCodes, 6);
    cl.setLiveCheckInterval(1);
    cl.connect();
    ASSERT_TRUE(messages.waitForCode(kMsgConnected));
    // Idle but alive for more than two intervals: the pings are answered.
    EXPECT_FALSE(messages.waitForCode(kMsgConnectionLost, 2500ms));

    relay.freeze();
    // The request's own time-out is far away: only the live check can end it.
    cl.sendRequest(600000, kClientReadSoftwareVersion, noPayload(), Recorder::callback, &answers);
    ASSERT_TRUE(messages.waitForCode(kMsgConnectionLost, 60000ms));
    ASSERT_TRUE(answers.waitFor(1));
    EXPECT_EQ(answers.events()[0].result, kConnectionReset);
}

TEST_F(ClientTest, SuspendedMachineDoesNotDeclareDevicesDead) {
    Relay relay(loopbackAddress(12), camera_->address(), camera_->voqPort());
    const std::string url = "voqp://" + loopbackAddress(12) + ":" + std::to_string(relay.port());
    Recorder messages;
    VoqClient cl(url.c_str(), Credentials("service", "service-pw"), 0, 0);
    cl.subscribeMessageCallback(Recorder::callback, &messages, kClientConnectionCodes, 6);
    cl.setLiveCheckInterval(1);
    cl.connect();
    ASSERT_TRUE(messages.waitForCode(kMsgConnected));
    System::setSuspendState(kSuspended);
    relay.freeze();
    EXPECT_FALSE(messages.waitForCode(kMsgConnectionLost, 2500ms)) << "more than two intervals of silence";
    System::setSuspendState(kResumed);
    EXPECT_TRUE(messages.waitForCode(kMsgConnectionLost, 60000ms));
}

TEST(ClientAddresses, WebUrlsReachTheControlPortOfTheirHost) {
    auto options = cameraOptions(50);
    options.voqPort = wire::kDefaultPort;
    auto camera = startCamera(options);
    ASSERT_TRUE(camera);
    const std::string host = camera->address();
    struct Case {
        std::string url;
        bool withCredentials;
    };
    const Case cases[] = {
        {"https://" + host + ":443", true},
        {"http://" + host, true},
        {"voqp://" + host, true},
        {"https://service:service-pw@" + host + ":443/some/path", false}, // the URL's account
        {"HTTPS://service:service%2Dpw@" + host, false},                  // percent-encoded password
    };
    for (const Case& c : cases) {
        Recorder answers;
        auto client =
            c.withCredentials
                ? std::make_unique<VoqClient>(c.url.c_str(), Credentials("service", "service-pw"), 0, 0)
                : std::make_unique<VoqClient>(c.url.c_str(), 0, 0);
        EXPECT_EQ(std::string(client->getUrl()).find("service-pw"), std::string::npos)
            << "no password in " << c.url;
        client->sendRequest(60000, kClientReadSoftwareVersion, noPayload(), Recorder::callback, &answers);
        ASSERT_TRUE(answers.waitFor(1)) << c.url;
        EXPECT_EQ(answers.events()[0].result, kSuccess) << c.url;
        EXPECT_EQ(client->getPrivilegeLevel(), 2) << c.url;
    }
}

// ---- certificates ----

class CertificateTest : public ClientTest {
protected:
    void TearDown() override {
        VoqClient::setCertificateCheckingMode(kCertCheckOff, false, nullptr, nullptr);
    }
};

TEST_F(CertificateTest, PendingCertificateWaitsUntilApproved) {
    struct Case {
        int mode;
        uint32_t code;
    };
    for (const Case c : {Case{kCertCheckWithStore, kCertEncoded}, Case{kCertCheckWithoutStore, kCertText}}) {
        Recorder certificates, messages, answers;
        VoqClient::setCertificateCheckingMode(c.mode, c.mode == kCertCheckWithStore, Recorder::callback,
                                              &certificates);
        EXPECT_EQ(VoqClient::getCertificateCheckingMode().mode, c.mode);
        const std::string url =
            "voqp://" + loopbackAddress(20 + c.mode) + ":" + std::to_string(camera_->voqPort());
        auto options = cameraOptions(20 + c.mode);
        options.voqPort = camera_->voqPort();
        auto camera = startCamera(options);
        ASSERT_TRUE(camera);
        VoqClient cl(url.c_str(), Credentials("service", "service-pw"), 0, 0);
        cl.subscribeMessageCallback(Recorder::callback, &messages, kClientConnectionCodes, 6);
        cl.sendRequest(10000, kClientReadSoftwareVersion, noPayload(), Recorder::callback, &answers);
        Event cert;
        ASSERT_TRUE(certificates.waitForCode(c.code, 60000ms, &cert));
        EXPECT_EQ(cert.url, url);
        ASSERT_FALSE(cert.payload.empty());
        if (c.code == kCertText) {
            EXPECT_EQ(std::string(cert.payload.begin(), cert.payload.begin() + 27),
                      "-----BEGIN CERTIFICATE-----");
        } else {
            EXPECT_EQ(cert.payload[0], 0x30); // DER sequence
        }
        EXPECT_FALSE(messages.waitFor(1, 300ms)) << "nothing happens before the decision";
        EXPECT_EQ(answers.count(), 0u);

        VoqClient(url.c_str(), 0, 0).approved(); // a client made from the URL alone
        ASSERT_TRUE(messages.waitForCode(kMsgConnected));
        ASSERT_TRUE(answers.waitFor(1));
        EXPECT_EQ(answers.events()[0].result, kSuccess);
    }
}

TEST_F(CertificateTest, RejectedCertificateClosesTheConnection) {
    Recorder certificates, messages, answers;
    VoqClient::setCertificateCheckingMode(kCertCheckWithStore, true, Recorder::callback, &certificates);
    auto cl = client("service", "service-pw", messages);
    cl->sendRequest(0, kClientReadSoftwareVersion, noPayload(), Recorder::callback, &answers);
    ASSERT_TRUE(certificates.waitFor(1));
    VoqClient(url_.c_str(), 0, 0).disconnect();
    ASSERT_TRUE(messages.waitForCode(kMsgDisconnected));
    ASSERT_TRUE(answers.waitFor(1));
    EXPECT_EQ(answers.events()[0].result, kConnectionError);
    EXPECT_EQ(messages.countCode(kMsgConnected), 0u);
}

TEST_F(CertificateTest, ApprovedCertificateIsRememberedAndAChangedOneIsAskedAgain) {
    Recorder certificates, messages;
    VoqClient::setCertificateCheckingMode(kCertCheckWithStore, true, Recorder::callback, &certificates);
    auto cl = client("service", "service-pw", messages);
    cl->connect();
    ASSERT_TRUE(certificates.waitFor(1));
    cl->approved();
    ASSERT_TRUE(messages.waitForCode(kMsgConnected));

    cl->disconnect();
    ASSERT_TRUE(messages.waitForCode(kMsgDisconnected));
    cl->connect();
    ASSERT_TRUE(messages.waitFor(3));
    EXPECT_EQ(messages.countCode(kMsgConnected), 2u) << "same certificate: no question";
    EXPECT_EQ(certificates.count(), 1u);

    camera_->replaceCertificate(camsim::makeSelfSignedCertificate(camera_->address()));
    cl->disconnect();
    ASSERT_TRUE(messages.waitFor(4));
    cl->connect();
    ASSERT_TRUE(certificates.waitForCode(kCertEncodedChanged));
}

TEST_F(CertificateTest, ACertificateAnAuthorityVouchesForIsStillAskedAbout) {
    // The application keeps the certificate its user accepted for a camera: a certificate that a system
    // authority issued for the camera's address goes to it like any other, never straight to a log-in.
    ASSERT_TRUE(kClientTestRootsSet);
    auto options = cameraOptions(31);
    options.voqPort = camera_->voqPort();
    const camsim::CertificatePair issued =
        camsim::makeSignedCertificate(clientTestAuthority(), options.address);
    options.certificatePem = issued.certificatePem;
    options.privateKeyPem = issued.privateKeyPem;
    auto camera = startCamera(options);
    ASSERT_TRUE(camera);
    Recorder certificates, messages, answers;
    VoqClient::setCertificateCheckingMode(kCertCheckWithStore, true, Recorder::callback, &certificates);
    VoqClient cl(voqUrl(*camera).c_str(), Credentials("service", "service-pw"), 0, 0);
    cl.subscribeMessageCallback(Recorder::callback, &messages, kClientConnectionCodes, 6);
    cl.sendRequest(60000, kClientReadSoftwareVersion, noPayload(), Recorder::callback, &answers);
    ASSERT_TRUE(certificates.waitForCode(kCertEncoded, 60000ms))
        << "the authority's certificate is asked about";
    EXPECT_EQ(messages.countCode(kMsgConnected), 0u);
    EXPECT_EQ(answers.count(), 0u);
    cl.approved();
    ASSERT_TRUE(messages.waitForCode(kMsgConnected));
    ASSERT_TRUE(answers.waitFor(1));
    EXPECT_EQ(answers.events()[0].result, kSuccess);
}

TEST_F(CertificateTest, LastSettingWinsAndTheReplacedCallbackIsNotCalled) {
    Recorder first, second, messages;
    VoqClient::setCertificateCheckingMode(kCertCheckWithStore, true, Recorder::callback, &first);
    VoqClient::setCertificateCheckingMode(kCertCheckWithoutStore, false, Recorder::callback, &second);
    const auto setting = VoqClient::getCertificateCheckingMode();
    EXPECT_EQ(setting.mode, kCertCheckWithoutStore);
    EXPECT_EQ(setting.user, &second);
    auto cl = client("service", "service-pw", messages);
    cl->connect();
    ASSERT_TRUE(second.waitForCode(kCertText));
    EXPECT_EQ(first.count(), 0u);
    VoqClient::setCertificateCheckingMode(kCertCheckOff, false, nullptr, nullptr);
    cl->approved();
    ASSERT_TRUE(messages.waitForCode(kMsgConnected));
}

// ---- callback removal ----

struct RaceUser {
    std::atomic<int> running{0};
    std::atomic<bool> removed{false};
    std::atomic<int> lateCalls{0};
    std::atomic<int> calls{0};
};

void slowHandler(void* user, const VoqHeader&, VoqInputStream&) {
    auto* u = static_cast<RaceUser*>(user);
    u->running++;
    if (u->removed) {
        u->lateCalls++;
    }
    std::this_thread::sleep_for(200us);
    u->calls++;
    u->running--;
}

TEST_F(ClientTest, UnregisterWaitsForRunningCompletionsAndStopsLaterOnes) {
    Recorder messages;
    auto cl = client("service", "service-pw", messages);
    cl->connect();
    ASSERT_TRUE(messages.waitForCode(kMsgConnected));
    const uint32_t codes[] = {kAlarmMessage};
    int totalCalls = 0;
    for (int round = 0; round < 30; ++round) {
        RaceUser user;
        cl->subscribeMessageCallback(slowHandler, &user, codes, 1);
        for (int i = 0; i < 40; ++i) {
            cl->sendRequest(0, kClientReadSoftwareVersion, noPayload(), slowHandler, &user);
        }
        camera_->pushMessage(kAlarmMessage, {1});
        if (round % 2 == 0) {
            // Half the rounds remove the callback while a completion is surely under way (or past), however
            // slowly the machine runs; the others remove it at once, mostly before the first one ran.
            const auto deadline = std::chrono::steady_clock::now() + 60s;
            while (user.running.load() + user.calls.load() == 0 &&
                   std::chrono::steady_clock::now() < deadline) {
                std::this_thread::yield();
            }
            ASSERT_GT(user.running.load() + user.calls.load(), 0) << "no completion came within a minute";
        }
        cl->unregisterCallback(nullptr, &user);
        EXPECT_EQ(user.running.load(), 0) << "a handler still ran after unregisterCallback returned";
        user.removed = true;
        // Completions run in order on the connection's thread: once a later one ran, earlier ones are done.
        Recorder marker;
        cl->sendRequest(0, kClientReadSoftwareVersion, noPayload(), Recorder::callback, &marker);
        ASSERT_TRUE(marker.waitFor(1));
        EXPECT_EQ(user.lateCalls.load(), 0);
        totalCalls += user.calls;
    }
    EXPECT_GT(totalCalls, 0) << "the race never had a completion in flight";
}

struct SelfRemover {
    VoqClient* client = nullptr;
    std::promise<void> done;
};

void removeMyself(void* user, const VoqHeader&, VoqInputStream&) {
    auto* self = static_cast<SelfRemover*>(user);
    self->client->unregisterCallback(removeMyself, self); // on the library thread, from inside the handler
    self->done.set_value();
}

TEST_F(ClientTest, HandlerMayUnregisterItselfWithoutDeadlock) {
    Recorder messages;
    auto cl = client("service", "service-pw", messages);
    SelfRemover remover;
    remover.client = cl.get();
    auto done = remover.done.get_future();
    cl->sendRequest(0, kClientReadSoftwareVersion, noPayload(), removeMyself, &remover);
    ASSERT_EQ(done.wait_for(60s), std::future_status::ready);
    // The connection thread is still serving.
    Recorder answers;
    cl->sendRequest(0, kClientReadSoftwareVersion, noPayload(), Recorder::callback, &answers);
    EXPECT_TRUE(answers.waitFor(1));
}

TEST_F(ClientTest, ClientsOfOneDeviceShareTheConnectionAndDisconnectTogether) {
    Recorder m1, m2;
    auto a = client("service", "service-pw", m1);
    auto b = client("service", "service-pw", m2);
    a->connect();
    ASSERT_TRUE(m1.waitForCode(kMsgConnected));
    ASSERT_TRUE(m2.waitForCode(kMsgConnected));
    EXPECT_EQ(a->getSessionId(), b->getSessionId());
    EXPECT_EQ(camera_->connectionCount(), 1);
    VoqClient(url_.c_str(), 0, 0).disconnect();
    EXPECT_TRUE(m1.waitForCode(kMsgDisconnected));
    EXPECT_TRUE(m2.waitForCode(kMsgDisconnected));
}

// ---- timers ----

TEST(SystemTimers, OneShotPeriodicAndCancel) {
    Recorder once, periodic;
    VoqOutputStream payload;
    payload.writeULong(0xCAFEF00D);
    System::setTimer(50, 0, Recorder::callback, &once, payload);
    System::setTimer(20, 20, Recorder::callback, &periodic, noPayload());
    ASSERT_TRUE(once.waitFor(1));
    ASSERT_TRUE(periodic.waitFor(4));
    System::setTimer(0, 0, Recorder::callback, &periodic, noPayload());
    const size_t afterCancel = periodic.count();
    // Timers fire in time order on one thread: by the marker's time the periodic one would have fired again.
    Recorder marker;
    System::setTimer(150, 0, Recorder::callback, &marker, noPayload());
    ASSERT_TRUE(marker.waitFor(1));
    EXPECT_EQ(periodic.count(), afterCancel);
    EXPECT_EQ(once.count(), 1u);
    EXPECT_EQ(once.events()[0].payload, (std::vector<uint8_t>{0xCA, 0xFE, 0xF0, 0x0D}));
    EXPECT_NE(once.events()[0].thread, std::this_thread::get_id());
}

TEST(SystemTimers, RunOnTheGivenClockWhenDueAndNotBefore) {
    testing_support::voq::ManualTimerClock clock;
    Recorder once, periodic;
    System::setTimer(100, 0, Recorder::callback, &once, noPayload());
    System::setTimer(40, 40, Recorder::callback, &periodic, noPayload());
    struct Step {
        std::chrono::milliseconds advance;
        size_t once;
        size_t periodic;
    };
    // The fence itself moves the clock on by 1 ms: at 38 + 1 nothing is due, at 39 + 1 the periodic timer.
    const Step steps[] = {{38ms, 0, 0}, {0ms, 0, 1}, {58ms, 0, 2}, {0ms, 1, 2}, {18ms, 1, 2}, {0ms, 1, 3}};
    for (const Step& step : steps) {
        clock.advance(step.advance);
        ASSERT_TRUE(clock.fence());
        EXPECT_EQ(once.count(), step.once) << step.advance.count();
        EXPECT_EQ(periodic.count(), step.periodic) << step.advance.count();
    }
    System::setTimer(0, 0, Recorder::callback, &periodic, noPayload());
}

TEST(SystemOptions, ProxySettingsAreKept) {
    EXPECT_TRUE(System::setOption(kOptionProxy, "proxy.local:3128"));
    EXPECT_TRUE(System::setOption(kOptionProxyBypass, "<local>;*.example"));
    EXPECT_FALSE(System::setOption(3, "x"));
    EXPECT_EQ(System::getOption(kOptionProxy), "proxy.local:3128");
    EXPECT_EQ(System::getOption(kOptionProxyBypass), "<local>;*.example");
}

} // namespace
} // namespace voqplus
