// The portal client against the fake portal over HTTPS on loopback: the account's devices and groups with
// the entries the client leaves out, relay connections and their access tokens, a refused login, an empty
// account, damaged and hostile answers, a server that stops answering and account changes; the reason each
// failed answer carries, duplicate device ids, a slow old answer and a relay that is another camera's.

#include "data/ca_portal_client.h"

#include "portalsim/portal_sim.h"
#include "support/http_test_env.h"
#include "support/local_http_server.h"
#include "support/wait.h"
#include "sys/task_queue.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr char kPortalTestEmail[] = "installer@example.com";
constexpr char kPortalTestPassword[] = "Portal#Pass1";
constexpr char kPortalGroupTop[] = "6f1c2a10-0000-4000-8000-000000000001";
constexpr char kPortalGroupBelow[] = "6f1c2a10-0000-4000-8000-000000000002";
constexpr char kPortalGroupOther[] = "6f1c2a10-0000-4000-8000-000000000003";

std::u16string portalText(const char16_t* text) {
    return std::u16string(text);
}

struct PortalEventLog {
    std::vector<RelvaneEvent> events;
    RelvaneAPI* api = nullptr;
    // Asked for from inside the listener, to show that the listener may call back into the client.
    bool requestRelayOnDevices = false;
    // The listener destroys the client on the first event, as a dialog released by its owner would.
    std::function<void()> destroyOnEvent;

    static void onEvent(void* context, const RelvaneEvent& event) {
        auto* self = static_cast<PortalEventLog*>(context);
        self->events.push_back(event);
        if (self->destroyOnEvent) {
            std::function<void()> destroy = std::move(self->destroyOnEvent);
            destroy();
            return;
        }
        if (event.kind == RelvaneEvent::DevicesUpdated && self->requestRelayOnDevices &&
            !self->api->devices().empty()) {
            self->requestRelayOnDevices = false;
            self->api->requestRelayConnection(self->api->devices().front().mac);
        }
    }
    // The newest event of a kind, or null.
    const RelvaneEvent* last(std::int32_t kind) const {
        const RelvaneEvent* found = nullptr;
        for (const RelvaneEvent& event : events) {
            found = event.kind == kind ? &event : found;
        }
        return found;
    }
    int count(std::int32_t kind) const {
        int n = 0;
        for (const RelvaneEvent& event : events) {
            n += event.kind == kind ? 1 : 0;
        }
        return n;
    }
};

class PortalClientTest : public testing_support::HttpClientEnvironment {
protected:
    void SetUp() override {
        HttpClientEnvironment::SetUp();
        authority_ = testing_support::makeSelfSigned(authorityFields("portal authority"));
        testing_support::CertProfile leaf;
        leaf.commonName = "portal";
        leaf.ipAddresses = {"127.0.0.1"};
        leaf.serial = 2;
        leaf_ = testing_support::makeIssued(leaf, authority_);
        const std::vector<std::uint8_t> der = authority_.der();
        ASSERT_EQ(store_->addCertificate(der.data(), static_cast<std::uint32_t>(der.size()),
                                         sys::kCertEncodingDer, 0, sys::kCertAddBuiltIn),
                  sys::kCertAdded);
        portal_ = std::make_unique<portalsim::PortalSim>(portalsim::PortalSimSettings{});
        server_ = std::make_unique<testing_support::LocalHttpServer>(leaf_);
        portal_->install(server_->routes());
        server_->start();
        host_ = "127.0.0.1:" + std::to_string(server_->port());
        queue_ = sys::createTaskQueueManaged(nullptr, 1 << 20, 128, nullptr);
        createClient();
    }

    void TearDown() override {
        portal_->setHanging(false);
        destroyClient();
        sys::destroyTaskQueueManaged(queue_);
        server_.reset();
        portal_.reset();
        HttpClientEnvironment::TearDown();
    }

    void createClient() {
        api_ = utils::createHeapObject<RelvaneAPI>(nullptr, host_.c_str(), queue_);
        log_.api = api_;
        api_->setListener(&PortalEventLog::onEvent, &log_);
    }
    void destroyClient() {
        utils::destroyHeapObject(api_);
        api_ = nullptr;
    }

    // Runs the main queue until the condition holds.
    bool pumpUntil(const std::function<bool()>& condition,
                   std::chrono::milliseconds timeout = std::chrono::seconds(40)) {
        return testing_support::waitUntil(
            [&] {
                sys::executeTaskQueue(queue_, -1);
                return condition();
            },
            timeout);
    }
    // Signs in, asks for both lists and waits for both events.
    void fetchLists(const char* password = kPortalTestPassword) {
        ASSERT_TRUE(api_->useAccount(kPortalTestEmail, password));
        const int devices = log_.count(RelvaneEvent::DevicesUpdated);
        const int groups = log_.count(RelvaneEvent::GroupsUpdated);
        api_->requestGroups();
        api_->requestDevices();
        ASSERT_TRUE(pumpUntil([&] {
            return log_.count(RelvaneEvent::DevicesUpdated) > devices &&
                   log_.count(RelvaneEvent::GroupsUpdated) > groups;
        }));
    }
    // Asks for a relay connection and waits for its answer: RelayReady or RelayFailed.
    const RelvaneEvent* relayFor(const std::uint8_t mac[6]) {
        const auto relayEvents = [&] {
            return log_.count(RelvaneEvent::RelayReady) + log_.count(RelvaneEvent::RelayFailed);
        };
        const int before = relayEvents();
        if (!api_->requestRelayConnection(mac) || !pumpUntil([&] { return relayEvents() > before; })) {
            return nullptr;
        }
        return &log_.events.back();
    }
    // Every relay request's slot is back once nothing is pending any more.
    bool relaySlotsAllFree() {
        return pumpUntil([&] {
            return !api_->hasPendingRequests() && api_->freeRelaySlotCount() == RelvaneAPI::kRelaySlotCount;
        });
    }

    testing_support::TestCertificate authority_, leaf_;
    std::unique_ptr<portalsim::PortalSim> portal_;
    std::unique_ptr<testing_support::LocalHttpServer> server_;
    std::string host_;
    sys::TaskQueueManaged* queue_ = nullptr;
    RelvaneAPI* api_ = nullptr;
    PortalEventLog log_;
};

TEST(PortalMacText, SixGroupsWithOneKindOfSeparator) {
    struct Case {
        const char* text;
        bool accepted;
        std::uint8_t mac[6];
    };
    const Case cases[] = {
        {"00:07:5f:a0:0b:ff", true, {0x00, 0x07, 0x5F, 0xA0, 0x0B, 0xFF}},
        {"00-07-5F-A0-0B-FF", true, {0x00, 0x07, 0x5F, 0xA0, 0x0B, 0xFF}},
        {"0:7:5f:a:b:f", true, {0x00, 0x07, 0x5F, 0x0A, 0x0B, 0x0F}},
        {"00:07-5f:a0:0b:ff", false, {}},
        {"00.07.5f.a0.0b.ff", false, {}},
        {"00075fa00bff", false, {}},
        {"00:07:5f:a0:0b:ff:", false, {}},
        {"00:07:5f:a0:0b:", false, {}},
        {"00:07:5f:a0:0b", false, {}},
        {"000:07:5f:a0:0b:f", false, {}},
        {"00:07:5f:a0:0b:fff", false, {}},
        {"00::07:5f:a0:0b", false, {}},
        {"0g:07:5f:a0:0b:ff", false, {}},
        {"", false, {}},
    };
    for (const Case& c : cases) {
        std::uint8_t mac[6] = {};
        EXPECT_EQ(parseRelvaneMac(c.text, mac), c.accepted) << c.text;
        if (c.accepted) {
            EXPECT_EQ(std::memcmp(mac, c.mac, 6), 0) << c.text;
            char text[18];
            formatRelvaneMac(mac, text);
            EXPECT_EQ(std::strlen(text), 17u);
        }
    }
    EXPECT_FALSE(parseRelvaneMac(nullptr, nullptr));
}

TEST_F(PortalClientTest, DevicesAndGroupsOfTheAccountWithTheEntriesLeftOut) {
    using portalsim::PortalDevice;
    std::vector<PortalDevice> devices = {
        {"00:07:5f:00:00:01", "Yard", "FIXED 5000i", kPortalGroupTop, "CAMERA", "SUBSCRIBED", 2, true},
        {"00-07-5F-00-00-02", "", "", kPortalGroupBelow, "", "", 1, false}, // no name, type, status
        {"00:07:5f:00:00:03", "Lower case type", "", "", "camera", "SUBSCRIBED", 1, true},
        {"00:07:5f:00:00:04", "Expired", "", "", "CAMERA", "EXPIRED", 1, true},
        {"00:07:5f:00:00:05", "Unsubscribed", "", "", "CAMERA", "UNSUBSCRIBED", 1, true},
        {"00:07:5f:00:00:06", "Trial", "", "short-id", "CAMERA", "TRIAL", 1, true}, // other status stays
        {"00:07-5f:00:00:07", "Mixed separators", "", "", "CAMERA", "", 1, true},
        {"00075f000008", "No separators", "", "", "CAMERA", "", 1, true},
        {"00:07:5f:00:00:09", "Recorder", "", "", "RECORDER", "", 1, true},
    };
    portal_->setDevices(devices);
    // The group with a bad id is left out; its child hangs below the nearest listed ancestor.
    portal_->setGroups(
        {{kPortalGroupTop, "Depot North", {{"not-a-group-id", "Broken", {{kPortalGroupBelow, "Gate", {}}}}}},
         {"00000000-0000-0000-0000-000000000000", "Zero id", {}},
         {kPortalGroupOther, "Depot South", {}}});
    fetchLists();

    const std::vector<RelvaneCamera>& cameras = api_->devices();
    ASSERT_EQ(cameras.size(), 3u);
    EXPECT_EQ(portalText(cameras[0].name), u"Yard");
    EXPECT_EQ(portalText(cameras[0].subType), u"FIXED 5000i");
    EXPECT_EQ(cameras[0].lineCount, 2);
    EXPECT_EQ(cameras[0].connected, 1);
    sys::uuid_t top{};
    sys::parseUUID(&top, kPortalGroupTop);
    EXPECT_EQ(cameras[0].groupId, top);
    // Without a friendly name the MAC text is the name, exactly as the portal wrote it.
    EXPECT_EQ(portalText(cameras[1].name), u"00-07-5F-00-00-02");
    EXPECT_EQ(portalText(cameras[1].subType), u"");
    EXPECT_EQ(cameras[1].connected, 0);
    const std::uint8_t second[6] = {0x00, 0x07, 0x5F, 0x00, 0x00, 0x02};
    EXPECT_EQ(std::memcmp(cameras[1].mac, second, 6), 0);
    EXPECT_EQ(portalText(cameras[2].name), u"Trial");
    EXPECT_FALSE(sys::isValidUUID(cameras[2].groupId));

    const std::vector<RelvaneGroup>& groups = api_->groups();
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(portalText(groups[0].name), u"Depot North");
    EXPECT_EQ(groups[0].parent, -1);
    EXPECT_EQ(groups[0].depth, 0);
    EXPECT_EQ(portalText(groups[1].name), u"Gate");
    EXPECT_EQ(groups[1].parent, 0);
    EXPECT_EQ(groups[1].depth, 1);
    EXPECT_EQ(portalText(groups[2].name), u"Depot South");
    EXPECT_EQ(groups[2].parent, -1);

    // What the client sent: GETs with the JSON content type, signed in.
    bool sawSignedIn = false;
    for (const portalsim::PortalRequest& request : portal_->requests()) {
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.contentType, "application/json");
        sawSignedIn = sawSignedIn || request.authorized;
    }
    EXPECT_TRUE(sawSignedIn);
}

TEST_F(PortalClientTest, APortalWhoseCertificateDoesNotFitIsNotTalkedTo) {
    struct Case {
        const char* what;
        std::vector<std::string> ipAddresses;
        std::vector<std::string> dnsNames;
        long notAfterOffset;
    };
    const Case cases[] = {
        {"another host's certificate", {}, {"portal.other.example"}, 30L * 24 * 3600},
        {"expired certificate", {"127.0.0.1"}, {}, -60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing_support::CertProfile profile;
        profile.commonName = "portal";
        profile.ipAddresses = c.ipAddresses;
        profile.dnsNames = c.dnsNames;
        profile.notBeforeOffset = -7200;
        profile.notAfterOffset = c.notAfterOffset;
        profile.serial = 3;
        const testing_support::TestCertificate leaf = testing_support::makeIssued(profile, authority_);
        portalsim::PortalSim portal{portalsim::PortalSimSettings{}};
        portal.setDevices({portalsim::portalCamera("00:07:5f:00:00:01", "Yard")});
        testing_support::LocalHttpServer server(leaf);
        portal.install(server.routes());
        server.start();
        const std::string host = "127.0.0.1:" + std::to_string(server.port());
        PortalEventLog log;
        RelvaneAPI* api = utils::createHeapObject<RelvaneAPI>(nullptr, host.c_str(), queue_);
        api->setListener(&PortalEventLog::onEvent, &log);
        ASSERT_TRUE(api->useAccount(kPortalTestEmail, kPortalTestPassword));
        api->requestDevices();
        ASSERT_TRUE(pumpUntil([&] { return log.count(RelvaneEvent::DevicesUpdated) == 1; }));
        EXPECT_TRUE(api->devices().empty());
        // The password never reached the server.
        for (const portalsim::PortalRequest& request : portal.requests()) {
            EXPECT_FALSE(request.authorized);
        }
        utils::destroyHeapObject(api);
        server.stop();
    }
}

TEST_F(PortalClientTest, ARefusedLoginAndAnEmptyAccountGiveEmptyLists) {
    portal_->setDevices({portalsim::portalCamera("00:07:5f:00:00:01", "Yard")});
    portal_->setGroups({{kPortalGroupTop, "Depot North", {}}});
    fetchLists("wrong password");
    EXPECT_TRUE(api_->devices().empty());
    EXPECT_TRUE(api_->groups().empty());

    // The right password is a new account: the lists arrive.
    fetchLists();
    EXPECT_EQ(api_->devices().size(), 1u);
    EXPECT_EQ(api_->groups().size(), 1u);

    // The account empties: the next answers replace the lists with empty ones.
    portal_->setDevices({});
    portal_->setGroups({});
    fetchLists();
    EXPECT_TRUE(api_->devices().empty());
    EXPECT_TRUE(api_->groups().empty());
}

TEST_F(PortalClientTest, DamagedAndHostileAnswersLeaveListsEmptyOrCut) {
    struct Case {
        const char* what;
        std::string groups;
        std::string devices;
        std::size_t groupCount;
        std::size_t deviceCount;
    };
    // A group tree nested far deeper than any account.
    std::string deep = "{\"children\":[";
    std::string close;
    for (int i = 0; i < 200; ++i) {
        char id[40];
        std::snprintf(id, sizeof id, "6f1c2a10-0000-4000-8000-%012d", i + 1);
        deep += std::string("{\"id\":\"") + id + "\",\"name\":\"level\",\"children\":[";
        close += "]}";
    }
    deep += close + "]}";
    const std::string longName(600, 'x');
    const Case cases[] = {
        {"not JSON", "<html>oops</html>", "{\"devices\": [", 0, 0},
        {"wrong types", "{\"children\": {\"id\": 5}}",
         "{\"devices\": [{\"macAddress\": \"00:07:5f:00:00:01\", \"connected\": \"true\"},"
         " {\"macAddress\": 7, \"connected\": true}, 12, null]}",
         0, 0},
        {"devices not an array", "[]", "{\"devices\": {\"macAddress\": \"00:07:5f:00:00:01\"}}", 0, 0},
        {"deep tree and a long name", deep,
         "{\"devices\": [{\"macAddress\": \"00:07:5f:00:00:01\", \"connected\": true, \"friendlyName\": \"" +
             longName + "\", \"numLines\": 4}]}",
         static_cast<std::size_t>(RelvaneAPI::kMaxGroupDepth), 1},
    };
    ASSERT_TRUE(api_->useAccount(kPortalTestEmail, kPortalTestPassword));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        portal_->setRawBody("groups", c.groups);
        portal_->setRawBody("devices", c.devices);
        fetchLists();
        EXPECT_EQ(api_->groups().size(), c.groupCount);
        ASSERT_EQ(api_->devices().size(), c.deviceCount);
        if (c.deviceCount == 1) {
            EXPECT_EQ(portalText(api_->devices()[0].name), std::u16string(128, u'x'));
            EXPECT_EQ(api_->devices()[0].lineCount, 4);
        }
        if (c.groupCount > 0) {
            EXPECT_EQ(api_->groups().back().depth, RelvaneAPI::kMaxGroupDepth - 1);
        }
    }
    // An error status is a failed request.
    portal_->setRawBody("groups", "");
    portal_->setRawBody("devices", "");
    portal_->setDevices({portalsim::portalCamera("00:07:5f:00:00:01", "Yard")});
    portal_->setFailureStatus(503);
    fetchLists();
    EXPECT_TRUE(api_->devices().empty());
}

TEST_F(PortalClientTest, ARelayConnectionGivesAnHttpsAddressWithTheAccessToken) {
    portal_->setDevices({portalsim::portalCamera("00:07:5f:00:00:2a", "Yard")});
    log_.requestRelayOnDevices = true;
    fetchLists();
    ASSERT_TRUE(pumpUntil([&] { return log_.count(RelvaneEvent::RelayReady) == 1; }));
    const RelvaneEvent* relay = nullptr;
    for (const RelvaneEvent& event : log_.events) {
        relay = event.kind == RelvaneEvent::RelayReady ? &event : relay;
    }
    ASSERT_NE(relay, nullptr);
    const std::uint8_t mac[6] = {0x00, 0x07, 0x5F, 0x00, 0x00, 0x2A};
    EXPECT_EQ(std::memcmp(relay->mac, mac, 6), 0);
    char url[512];
    ASSERT_TRUE(relay->address.toString(url, sizeof url, true));
    EXPECT_EQ(std::string(url),
              "https://cookie:" + portalsim::relayToken("00-07-5F-00-00-2A") + "@relay.relvane.invalid");
    EXPECT_TRUE(relaySlotsAllFree());
    bool sawPost = false;
    for (const portalsim::PortalRequest& request : portal_->requests()) {
        if (request.method == "POST") {
            sawPost = true;
            EXPECT_EQ(request.path, "/rest/video/v1/devices/00-07-5F-00-00-2A/relay_connections_admin");
            EXPECT_EQ(request.contentType, "application/json");
        }
    }
    EXPECT_TRUE(sawPost);
}

TEST_F(PortalClientTest, UnusableRelayAnswersPostTheirFailureAndFreeTheirSlot) {
    struct Case {
        const char* what;
        std::string body;
        const char* expectedUrl; // null: no connection
    };
    const std::string token32(32, 'k');
    const Case cases[] = {
        {"token of 16 characters", "{\"cloudAccessUri\": \"https://relay.example/r/0123456789abcdef/\"}",
         nullptr},
        {"token too long for a password",
         "{\"cloudAccessUri\": \"https://relay.example/r/" + std::string(44, 't') + "\"}", nullptr},
        {"plain http", "{\"cloudAccessUri\": \"http://relay.example/r/" + token32 + "/\"}", nullptr},
        {"no path", "{\"cloudAccessUri\": \"https://" + token32 + ".example\"}", nullptr},
        {"no URI", "{\"uri\": \"https://relay.example/r/" + token32 + "/\"}", nullptr},
        {"URI not a string", "{\"cloudAccessUri\": 17}", nullptr},
        {"explicit port, no trailing slash",
         "{\"cloudAccessUri\": \"https://relay.example:8443/r/" + token32 + "\"}",
         "https://cookie:kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk@relay.example:8443"},
    };
    portal_->setDevices({portalsim::portalCamera("00:07:5f:00:00:2a", "Yard")});
    ASSERT_TRUE(api_->useAccount(kPortalTestEmail, kPortalTestPassword));
    const std::uint8_t mac[6] = {0x00, 0x07, 0x5F, 0x00, 0x00, 0x2A};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log_.events.clear();
        portal_->setRawBody("relay", c.body);
        ASSERT_TRUE(api_->requestRelayConnection(mac));
        ASSERT_TRUE(relaySlotsAllFree());
        sys::executeTaskQueue(queue_, -1);
        if (c.expectedUrl == nullptr) {
            EXPECT_EQ(log_.count(RelvaneEvent::RelayReady), 0);
            ASSERT_EQ(log_.count(RelvaneEvent::RelayFailed), 1);
            EXPECT_EQ(log_.events.back().failure, RelvaneFailure::NoRelayAccess);
            continue;
        }
        ASSERT_EQ(log_.count(RelvaneEvent::RelayReady), 1);
        char url[512];
        ASSERT_TRUE(log_.events.back().address.toString(url, sizeof url, true));
        EXPECT_STREQ(url, c.expectedUrl);
    }
    // A camera the portal does not know: refused, no connection.
    portal_->setRawBody("relay", "");
    log_.events.clear();
    const std::uint8_t unknown[6] = {1, 2, 3, 4, 5, 6};
    ASSERT_TRUE(api_->requestRelayConnection(unknown));
    ASSERT_TRUE(relaySlotsAllFree());
    sys::executeTaskQueue(queue_, -1);
    EXPECT_EQ(log_.count(RelvaneEvent::RelayReady), 0);
    EXPECT_EQ(log_.count(RelvaneEvent::RelayFailed), 1);
}

TEST_F(PortalClientTest, RelaySlotsRunOutAndAnAccountChangeFreesThem) {
    portal_->setDevices({portalsim::portalCamera("00:07:5f:00:00:2a", "Yard")});
    ASSERT_TRUE(api_->useAccount(kPortalTestEmail, kPortalTestPassword));
    portal_->setHanging(true);
    const std::uint8_t mac[6] = {0x00, 0x07, 0x5F, 0x00, 0x00, 0x2A};
    for (int i = 0; i < RelvaneAPI::kRelaySlotCount; ++i) {
        ASSERT_TRUE(api_->requestRelayConnection(mac)) << i;
    }
    EXPECT_FALSE(api_->requestRelayConnection(mac));
    EXPECT_EQ(api_->freeRelaySlotCount(), 0);
    // The same account again changes nothing; another one cancels the requests and frees every slot.
    EXPECT_TRUE(api_->useAccount(kPortalTestEmail, kPortalTestPassword));
    EXPECT_EQ(api_->freeRelaySlotCount(), 0);
    EXPECT_TRUE(api_->useAccount("other@example.com", "Other#Pass2"));
    EXPECT_EQ(api_->freeRelaySlotCount(), RelvaneAPI::kRelaySlotCount);
    EXPECT_FALSE(api_->hasPendingRequests());
    portal_->setHanging(false);
    sys::executeTaskQueue(queue_, -1);
    EXPECT_TRUE(log_.events.empty());
    // Texts that do not fit the credential record are refused.
    EXPECT_FALSE(api_->useAccount(std::string(300, 'e').c_str(), "x"));
}

TEST_F(PortalClientTest, AServerThatStopsAnsweringEndsInEmptyListsAndAFreedSlot) {
    portal_->setDevices({portalsim::portalCamera("00:07:5f:00:00:2a", "Yard")});
    fetchLists();
    ASSERT_EQ(api_->devices().size(), 1u);
    portal_->setHanging(true);
    const std::uint8_t mac[6] = {0x00, 0x07, 0x5F, 0x00, 0x00, 0x2A};
    ASSERT_TRUE(api_->requestRelayConnection(mac));
    api_->requestDevices();
    // The HTTP client's time-out answers the requests as failed.
    ASSERT_TRUE(pumpUntil([&] { return log_.count(RelvaneEvent::DevicesUpdated) == 2; }));
    EXPECT_TRUE(api_->devices().empty());
    EXPECT_EQ(log_.last(RelvaneEvent::DevicesUpdated)->failure, RelvaneFailure::TimedOut);
    EXPECT_TRUE(relaySlotsAllFree());
    EXPECT_EQ(log_.count(RelvaneEvent::RelayReady), 0);
    ASSERT_TRUE(pumpUntil([&] { return log_.count(RelvaneEvent::RelayFailed) == 1; }));
    EXPECT_EQ(log_.last(RelvaneEvent::RelayFailed)->failure, RelvaneFailure::TimedOut);
}

TEST_F(PortalClientTest, AListenerThatDestroysTheClientEndsTheDispatch) {
    ASSERT_TRUE(api_->useAccount(kPortalTestEmail, kPortalTestPassword));
    api_->requestGroups();
    api_->requestDevices();
    // Both answers wait in the queue before the dispatch runs.
    ASSERT_TRUE(testing_support::waitUntil([&] { return !api_->hasPendingRequests(); }));
    log_.destroyOnEvent = [this] { destroyClient(); };
    sys::executeTaskQueue(queue_, -1);
    EXPECT_EQ(api_, nullptr);
    EXPECT_EQ(log_.events.size(), 1u);
}

TEST_F(PortalClientTest, DestroyingTheClientWhileAnswersArePendingDeliversNothing) {
    portal_->setDevices({portalsim::portalCamera("00:07:5f:00:00:2a", "Yard")});
    fetchLists();
    const std::size_t before = log_.events.size();
    // An answer waiting in the main queue and a request still on its way.
    api_->requestGroups();
    ASSERT_TRUE(testing_support::waitUntil([&] { return !api_->hasPendingRequests(); }));
    portal_->setHanging(true);
    api_->requestDevices();
    destroyClient();
    sys::executeTaskQueue(queue_, -1);
    EXPECT_EQ(log_.events.size(), before);
}

// Answers a real portal may give to a good account, each ending in an empty list with its reason, after one
// request each: nothing is retried or followed.
TEST_F(PortalClientTest, AwkwardAnswersEndInEmptyListsWithTheirReason) {
    // Another host, which must never see the account: the portal's redirects point there.
    testing_support::LocalHttpServer elsewhere;
    std::vector<std::string> elsewhereSaw;
    std::mutex elsewhereLock;
    elsewhere.routes().Get(".*", [&](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard lock(elsewhereLock);
        elsewhereSaw.push_back(request.path + " " + request.get_header_value("Authorization"));
        response.set_content("{\"devices\": []}", "application/json");
    });
    elsewhere.start();
    const std::string huge = "{\"devices\": [" + std::string(9 << 20, ' ') + "]}";
    struct Case {
        const char* what;
        std::function<void(portalsim::PortalSim&)> arrange;
        RelvaneFailure failure;
        std::int32_t retryAfter;
    };
    const Case cases[] = {
        {"sign-in expired after a good one", [](portalsim::PortalSim& p) { p.setSignInLasts(0); },
         RelvaneFailure::SignInRefused, 0},
        {"429 with Retry-After in seconds", [](portalsim::PortalSim& p) { p.setFailureStatus(429, "30"); },
         RelvaneFailure::RateLimited, 30},
        {"429 with an endless Retry-After",
         [](portalsim::PortalSim& p) { p.setFailureStatus(429, "999999999999999999999"); },
         RelvaneFailure::RateLimited, RelvaneAPI::kMaxRetryAfterSeconds},
        {"429 with a date",
         [](portalsim::PortalSim& p) { p.setFailureStatus(429, "Wed, 21 Oct 2037 07:28:00 GMT"); },
         RelvaneFailure::RateLimited, 0},
        {"503", [](portalsim::PortalSim& p) { p.setFailureStatus(503); }, RelvaneFailure::PortalError, 0},
        {"200 with an HTML page",
         [](portalsim::PortalSim& p) {
             p.setContentType("text/html");
             p.setRawBody("devices", "<html><body>Maintenance</body></html>");
             p.setRawBody("groups", "<html><body>Maintenance</body></html>");
         },
         RelvaneFailure::UnexpectedAnswer, 0},
        {"malformed JSON",
         [](portalsim::PortalSim& p) {
             p.setRawBody("devices", "{\"devices\": [{\"macAddress\": ");
             p.setRawBody("groups", "{\"children\": [");
         },
         RelvaneFailure::UnexpectedAnswer, 0},
        {"an answer larger than any account's",
         [&](portalsim::PortalSim& p) {
             p.setRawBody("devices", huge);
             p.setRawBody("groups", huge);
         },
         RelvaneFailure::UnexpectedAnswer, 0},
        {"a dropped connection", [](portalsim::PortalSim& p) { p.setDropConnection(true); },
         RelvaneFailure::NoAnswer, 0},
        {"a redirect to another host carrying nothing",
         [&](portalsim::PortalSim& p) { p.setRedirect(elsewhere.url() + "/rest/video/v1/devices"); },
         RelvaneFailure::Redirected, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        destroyClient();
        server_.reset();
        portal_ = std::make_unique<portalsim::PortalSim>(portalsim::PortalSimSettings{});
        server_ = std::make_unique<testing_support::LocalHttpServer>(leaf_);
        portal_->install(server_->routes());
        portal_->setDevices({portalsim::portalCamera("00:07:5f:00:00:01", "Yard")});
        portal_->setGroups({{kPortalGroupTop, "Depot North", {}}});
        server_->start();
        host_ = "127.0.0.1:" + std::to_string(server_->port());
        createClient();
        log_.events.clear();
        fetchLists();
        ASSERT_EQ(api_->devices().size(), 1u);
        c.arrange(*portal_);
        const int requestsBefore = portal_->requestCount();
        fetchLists();
        EXPECT_TRUE(api_->devices().empty());
        EXPECT_TRUE(api_->groups().empty());
        for (const std::int32_t kind : {RelvaneEvent::DevicesUpdated, RelvaneEvent::GroupsUpdated}) {
            const RelvaneEvent* event = log_.last(kind);
            ASSERT_NE(event, nullptr);
            EXPECT_EQ(event->failure, c.failure) << kind;
            EXPECT_EQ(event->retryAfterSeconds, c.retryAfter) << kind;
        }
        // One request per list, or one more where the HTTP client answers a challenge once.
        EXPECT_LE(portal_->requestCount() - requestsBefore, 4);
        ASSERT_FALSE(api_->hasPendingRequests());
    }
    std::lock_guard lock(elsewhereLock);
    EXPECT_TRUE(elsewhereSaw.empty()) << elsewhereSaw.front();
}

TEST_F(PortalClientTest, ADeviceListThatLinksToItselfIsReadOnce) {
    portal_->setRawBody("devices",
                        "{\"devices\": [{\"macAddress\": \"00:07:5f:00:00:01\", \"connected\": true}],"
                        " \"next\": \"/rest/video/v1/devices?type=ALL\","
                        " \"links\": {\"next\": {\"href\": \"/rest/video/v1/devices?type=ALL\"}}}");
    fetchLists();
    EXPECT_EQ(api_->devices().size(), 1u);
    EXPECT_EQ(log_.last(RelvaneEvent::DevicesUpdated)->failure, RelvaneFailure::None);
    ASSERT_TRUE(pumpUntil([&] { return !api_->hasPendingRequests(); }));
    // Each list once (a request the portal challenged first is sent again once, signed in).
    int signedIn = 0;
    for (const portalsim::PortalRequest& request : portal_->requests()) {
        signedIn += request.authorized ? 1 : 0;
    }
    EXPECT_EQ(signedIn, 2);
}

// The portal's id of a device is its MAC address: a second entry under an id already listed is another
// record for the same relay, and listing it would hand the user a camera other than the row pressed.
TEST_F(PortalClientTest, ADuplicateDeviceIdListsItsFirstEntryOnly) {
    portal_->setDevices({portalsim::portalCamera("00:07:5f:00:00:01", "Yard"),
                         portalsim::portalCamera("00:07:5f:00:00:02", "Gate"),
                         portalsim::portalCamera("00-07-5F-00-00-01", "Vault")});
    fetchLists();
    ASSERT_EQ(api_->devices().size(), 2u);
    EXPECT_EQ(portalText(api_->devices()[0].name), u"Yard");
    EXPECT_EQ(portalText(api_->devices()[1].name), u"Gate");
}

// A relay answer that carries the address and token another camera was given is not a connection to the
// camera asked for.
TEST_F(PortalClientTest, ACameraHandedAnotherCamerasRelayIsNotConnected) {
    portal_->setDevices({portalsim::portalCamera("00:07:5f:00:00:01", "Yard"),
                         portalsim::portalCamera("00:07:5f:00:00:02", "Gate")});
    ASSERT_TRUE(api_->useAccount(kPortalTestEmail, kPortalTestPassword));
    const std::uint8_t yard[6] = {0x00, 0x07, 0x5F, 0x00, 0x00, 0x01};
    const std::uint8_t gate[6] = {0x00, 0x07, 0x5F, 0x00, 0x00, 0x02};
    const RelvaneEvent* first = relayFor(yard);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->kind, RelvaneEvent::RelayReady);
    // The portal now answers every camera with the yard's relay.
    portal_->setRawBody("relay", "{\"cloudAccessUri\": \"https://relay.relvane.invalid/relay/" +
                                     portalsim::relayToken("00-07-5F-00-00-01") + "/\"}");
    const RelvaneEvent* second = relayFor(gate);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->kind, RelvaneEvent::RelayFailed);
    EXPECT_EQ(second->failure, RelvaneFailure::AnotherCamerasRelay);
    EXPECT_EQ(std::memcmp(second->mac, gate, 6), 0);
    EXPECT_EQ(second->address.password[0], 0);
    // The yard itself may have its relay again.
    const RelvaneEvent* again = relayFor(yard);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->kind, RelvaneEvent::RelayReady);
    EXPECT_TRUE(relaySlotsAllFree());
}

TEST_F(PortalClientTest, AFailedRelayRequestSaysWhy) {
    portal_->setDevices({portalsim::portalCamera("00:07:5f:00:00:01", "Yard")});
    ASSERT_TRUE(api_->useAccount(kPortalTestEmail, kPortalTestPassword));
    const std::uint8_t yard[6] = {0x00, 0x07, 0x5F, 0x00, 0x00, 0x01};
    const std::uint8_t unknown[6] = {1, 2, 3, 4, 5, 6};
    struct Case {
        const char* what;
        std::function<void()> arrange;
        const std::uint8_t* mac;
        RelvaneFailure failure;
    };
    const Case cases[] = {
        {"a camera the portal does not know", [] {}, unknown, RelvaneFailure::PortalError},
        {"429", [&] { portal_->setFailureStatus(429, "5"); }, yard, RelvaneFailure::RateLimited},
        {"no access URI",
         [&] {
             portal_->setFailureStatus(0);
             portal_->setRawBody("relay", "{}");
         },
         yard, RelvaneFailure::NoRelayAccess},
        {"sign-in expired", [&] { portal_->setSignInLasts(0); }, yard, RelvaneFailure::SignInRefused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        const RelvaneEvent* event = relayFor(c.mac);
        ASSERT_NE(event, nullptr);
        EXPECT_EQ(event->kind, RelvaneEvent::RelayFailed);
        EXPECT_EQ(event->failure, c.failure);
        EXPECT_EQ(std::memcmp(event->mac, c.mac, 6), 0);
    }
    EXPECT_TRUE(relaySlotsAllFree());
}

// A slow answer to an older request arrives after the newer one's: the newer list stays.
TEST_F(PortalClientTest, ASlowOldAnswerNeverReplacesANewerList) {
    portal_->setDevices({portalsim::portalCamera("00:07:5f:00:00:01", "Old")});
    ASSERT_TRUE(api_->useAccount(kPortalTestEmail, kPortalTestPassword));
    // The old answer is made when its request arrives and held back; the new one goes out at once.
    portal_->setDelayMs(3000);
    api_->requestDevices();
    ASSERT_TRUE(testing_support::waitUntil([&] { return portal_->requestCount() >= 1; }));
    portal_->setDelayMs(0);
    portal_->setDevices({portalsim::portalCamera("00:07:5f:00:00:02", "New")});
    api_->requestDevices();
    ASSERT_TRUE(pumpUntil([&] { return !api_->hasPendingRequests(); }));
    sys::executeTaskQueue(queue_, -1);
    ASSERT_EQ(api_->devices().size(), 1u);
    EXPECT_EQ(portalText(api_->devices()[0].name), u"New");
}

} // namespace
