// The camera's Relvane portal link as the application's workflows meet it: the operation mode written and
// read back, the connectivity that follows it, a registration that runs for a read and then registers or
// fails by the account, the acknowledgement of a result, and damaged registration blocks.
#include "device/camera_state.h"
#include "device/commands.h"

#include <gtest/gtest.h>

namespace camsim {
namespace {

using namespace cmd;

constexpr uint32_t relvaneCode(uint16_t command, uint8_t type, uint8_t direction) {
    return uint32_t{command} << 16 | uint32_t{type} << 8 | direction;
}
constexpr uint32_t kModeRead = relvaneCode(CONF_SOCKET_KNOCKER_MODE, 0x08, 0x30);
constexpr uint32_t kModeWrite = relvaneCode(CONF_SOCKET_KNOCKER_MODE, 0x08, 0x31);
constexpr uint32_t kConnectivityRead = relvaneCode(CONF_SOCKET_KNOCKER_STATUS, 0x0C, 0x30);
constexpr uint32_t kStatusRead = relvaneCode(CONF_KLD_STATUS, 0x0C, 0x30);
constexpr uint32_t kStatusWrite = relvaneCode(CONF_KLD_STATUS, 0x0C, 0x31);
constexpr uint32_t kRegister = relvaneCode(CONF_KLD_COMMISSION, 0x0C, 0x31);

Bytes registration(const std::string& email, const std::string& password) {
    Bytes b{1};
    b.insert(b.end(), email.begin(), email.end());
    b.push_back(0);
    b.insert(b.end(), password.begin(), password.end());
    b.push_back(0);
    return b;
}

class RelvaneLinkTest : public ::testing::Test {
protected:
    explicit RelvaneLinkTest() { options.address = "127.0.20.2"; }
    Outcome request(uint32_t code, const Bytes& payload = {}) {
        return state->handleRequest(Level::Service, code, 0, payload, true);
    }
    void start() { state = std::make_unique<CameraState>(options); }

    CameraOptions options;
    std::unique_ptr<CameraState> state;
};

TEST_F(RelvaneLinkTest, TheModeIsReadBackAndTheConnectivityFollowsIt) {
    start();
    EXPECT_EQ(request(kModeRead).payload, (Bytes{0, 0, 0, 2}));
    EXPECT_EQ(request(kConnectivityRead).payload, (Bytes{2, 0, 0, 0}));
    const Outcome off = request(kModeWrite, {0, 0, 0, 0});
    EXPECT_EQ(off.result, kSuccess);
    EXPECT_EQ(off.payload, (Bytes{0, 0, 0, 0}));
    EXPECT_EQ(request(kConnectivityRead).payload, (Bytes{0, 0, 0, 0}));
    EXPECT_EQ(request(kModeWrite, {0, 0, 0, 7}).result, kWriteError);
    EXPECT_EQ(request(kModeRead).payload, (Bytes{0, 0, 0, 0}));
}

struct RegistrationCase {
    const char* name;
    std::string email;
    uint8_t failure;
    uint32_t mode;
    Bytes finalStatus;
};

TEST_F(RelvaneLinkTest, ARegistrationRunsForAReadThenEndsByTheAccount) {
    const RegistrationCase cases[] = {
        {"the portal account", "installer@example.com", 0, 1, {0, 0}},
        {"another account", "someone@example.com", 0, 1, {2, 229}},
        {"a portal that fails", "installer@example.com", 228, 1, {2, 228}},
        {"a camera switched off", "installer@example.com", 0, 0, {2, 254}},
    };
    for (const RegistrationCase& c : cases) {
        SCOPED_TRACE(c.name);
        options.relvane.failure = c.failure;
        start();
        ASSERT_EQ(request(kModeWrite, {0, 0, 0, static_cast<uint8_t>(c.mode)}).result, kSuccess);
        EXPECT_EQ(request(kStatusRead).payload, (Bytes{2, 0}));
        ASSERT_EQ(request(kRegister, registration(c.email, "Portal#Pass1")).result, kSuccess);
        EXPECT_EQ(request(kStatusRead).payload, (Bytes{1, 1}));
        EXPECT_EQ(request(kStatusRead).payload, c.finalStatus);
        EXPECT_EQ(state->relvaneAccount(true), c.email);
        EXPECT_EQ(state->relvaneAccount(false), c.finalStatus[0] == 0 ? c.email : "");
    }
}

TEST_F(RelvaneLinkTest, AFailureKeepsAnEarlierRegistrationAndAnAcknowledgementClearsTheResult) {
    options.relvane.registeredAccount = "first@example.com";
    options.relvane.readsWhileRegistering = 0;
    start();
    EXPECT_EQ(request(kStatusRead).payload, (Bytes{0, 0}));
    ASSERT_EQ(request(kRegister, registration("installer@example.com", "wrong")).result, kSuccess);
    EXPECT_EQ(request(kStatusRead).payload, (Bytes{0, 229}));
    EXPECT_EQ(request(kStatusWrite).result, kSuccess);
    EXPECT_EQ(request(kStatusRead).payload, (Bytes{0, 0}));
    EXPECT_EQ(state->relvaneAccount(false), "first@example.com");
}

TEST_F(RelvaneLinkTest, DamagedRegistrationBlocksAreRefused) {
    start();
    const Bytes blocks[] = {{}, {2, 'a', 0, 'b', 0}, {1, 'a', 0, 'b'}, {1, 'a'}};
    for (const Bytes& block : blocks) {
        EXPECT_NE(request(kRegister, block).result, kSuccess);
    }
    EXPECT_EQ(request(kStatusRead).payload, (Bytes{2, 0}));
    EXPECT_EQ(request(kStatusWrite, {1}).result, kPacketSizeError);
}

} // namespace
} // namespace camsim
