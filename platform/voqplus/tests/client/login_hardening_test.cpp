// The log-in against devices that try to weaken it, and the password write that never carries the password.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "derived_key_cache.h"
#include "support/voq_test_support.h"

namespace voqplus {
namespace {

using namespace testing_support::voq;
using namespace std::chrono_literals;

const uint32_t kHardeningConnectionCodes[] = {kMsgConnected, kMsgLoginRefused, kMsgDeviceRefused,
                                              kMsgConnectFailed};

// Connects and returns the first connection message (connected or one of the refusals).
uint32_t hardeningLogIn(const camsim::Camera& camera, const char* user, const char* password) {
    Recorder messages;
    VoqClient client(voqUrl(camera).c_str(), Credentials(user, password), 0, 0);
    client.subscribeMessageCallback(Recorder::callback, &messages, kHardeningConnectionCodes, 4);
    int result = 0;
    client.connect(result);
    if (!messages.waitFor(1)) {
        return 0;
    }
    return messages.events()[0].code;
}

TEST(LoginHardening, ANoPasswordChallengeDoesNotMakeTheClientDropItsPassword) {
    auto options = cameraOptions(60);
    options.servicePassword.clear(); // a new camera: its challenge says "no password"
    auto camera = startCamera(options);
    ASSERT_TRUE(camera);
    EXPECT_EQ(hardeningLogIn(*camera, "service", "a-password"), kMsgLoginRefused)
        << "the client proves the password it holds, which the device does not have";
    EXPECT_EQ(hardeningLogIn(*camera, "service", ""), kMsgConnected) << "the initial log-in still works";
}

TEST(LoginHardening, IterationCountsBelowTheMinimumAreRefused) {
    struct Case {
        uint32_t iterations;
        uint32_t message;
    };
    for (const Case c : {Case{1000, kMsgDeviceRefused}, Case{wire::kMinIterations - 1, kMsgDeviceRefused},
                         Case{wire::kMinIterations, kMsgConnected}}) {
        auto options = cameraOptions(61);
        options.loginIterations = c.iterations;
        auto camera = startCamera(options);
        ASSERT_TRUE(camera);
        EXPECT_EQ(hardeningLogIn(*camera, "service", "service-pw"), c.message) << c.iterations;
    }
}

TEST(LoginHardening, APasswordIsWrittenAsAVerifierAndTakesEffect) {
    auto options = cameraOptions(62);
    options.servicePassword.clear();
    auto camera = startCamera(options);
    ASSERT_TRUE(camera);
    Recorder answers;
    {
        Recorder messages;
        VoqClient client(voqUrl(*camera).c_str(), Credentials("service", ""), 0, 0);
        client.subscribeMessageCallback(Recorder::callback, &messages, kHardeningConnectionCodes, 4);
        int result = 0;
        client.connect(result);
        ASSERT_TRUE(messages.waitForCode(kMsgConnected));
        VoqOutputStream text;
        text.write("chosen-pw\0", 10); // as the application writes texts, with their terminator
        client.sendRequest(0, kPasswordTextWrite, client.getSessionId(), 2, text, Recorder::callback,
                           &answers);
        ASSERT_TRUE(answers.waitFor(1));
        client.disconnect();
    }
    const Event answer = answers.events()[0];
    EXPECT_EQ(answer.code, kPasswordTextWrite) << "the caller sees the code it sent";
    EXPECT_EQ(answer.number, 2);
    EXPECT_EQ(answer.result, kSuccess);

    const auto writes = camera->writes();
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes.back().code, kPasswordVerifierWrite);
    const std::string secret = "chosen-pw";
    EXPECT_EQ(
        std::search(writes.back().payload.begin(), writes.back().payload.end(), secret.begin(), secret.end()),
        writes.back().payload.end())
        << "the password does not travel";
    wire::PasswordVerifier verifier;
    ASSERT_TRUE(wire::decodePasswordVerifier(writes.back().payload, verifier));
    EXPECT_FALSE(verifier.none);
    EXPECT_GE(verifier.iterations, wire::kMinIterations);

    EXPECT_FALSE(camera->waitsForInitialPassword());
    EXPECT_EQ(hardeningLogIn(*camera, "service", "chosen-pw"), kMsgConnected);
    EXPECT_EQ(hardeningLogIn(*camera, "service", ""), kMsgLoginRefused);
}

// A client that must first learn the device's MAC sends its account's HELLO only to the device with that
// MAC; another device at the address sees an anonymous log-in and nothing else.
TEST(LoginHardening, ARequiredMacIsProvedBeforeTheAccountLogsIn) {
    auto camera = startCamera(cameraOptions(65));
    ASSERT_TRUE(camera);
    camsim::Mac other = camera->mac();
    other[5] ^= 0x5A;
    struct Case {
        camsim::Mac mac;
        uint32_t message;
        int namedLogins;
    };
    for (const Case& c : {Case{other, kMsgDeviceRefused, 0}, Case{camera->mac(), kMsgConnected, 1}}) {
        const int before = camera->namedLoginCount();
        Credentials credentials("service", "service-pw");
        credentials.requireDeviceMac(c.mac.data());
        Recorder messages;
        VoqClient client(voqUrl(*camera).c_str(), credentials, 0, 0);
        client.subscribeMessageCallback(Recorder::callback, &messages, kHardeningConnectionCodes, 4);
        int result = 0;
        client.connect(result);
        ASSERT_TRUE(messages.waitFor(1, 60000ms));
        EXPECT_EQ(messages.events()[0].code, c.message);
        EXPECT_EQ(camera->namedLoginCount() - before, c.namedLogins);
        if (c.message == kMsgConnected) {
            EXPECT_EQ(client.getPrivilegeLevel(), 2) << "the account's session, not the anonymous one";
        }
        client.disconnect();
    }
}

// A log-in with a password, salt and iteration count this process derived a key for before skips the
// derivation; whatever differs derives anew, and a wrong password is refused as ever.
TEST(LoginHardening, ALogInAgainReusesItsKeyAndAWrongPasswordIsStillRefused) {
    auto options = cameraOptions(66);
    options.loginIterations = wire::kMinIterations + 66;
    auto camera = startCamera(options);
    ASSERT_TRUE(camera);
    const detail::DerivedKeyCache& keys = detail::DerivedKeyCache::instance();
    struct Case {
        const char* password;
        uint32_t message;
        std::uint64_t derivations;
    };
    for (const Case c : {Case{"service-pw", kMsgConnected, 1}, Case{"service-pw", kMsgConnected, 0},
                         Case{"wrong-pw", kMsgLoginRefused, 1}, Case{"wrong-pw", kMsgLoginRefused, 0},
                         Case{"service-pw", kMsgConnected, 0}}) {
        const std::uint64_t before = keys.derivations();
        EXPECT_EQ(hardeningLogIn(*camera, "service", c.password), c.message) << c.password;
        EXPECT_EQ(keys.derivations() - before, c.derivations) << c.password;
    }
    // The same password under another iteration count is another key.
    auto other = cameraOptions(67);
    other.loginIterations = wire::kMinIterations + 67;
    auto second = startCamera(other);
    ASSERT_TRUE(second);
    const std::uint64_t before = keys.derivations();
    EXPECT_EQ(hardeningLogIn(*second, "service", "service-pw"), kMsgConnected);
    EXPECT_EQ(keys.derivations() - before, 1u);
}

TEST(DerivedKeys, EveryKeyEqualsADerivationOfItsOwnInputsAcrossEvictions) {
    detail::DerivedKeyCache cache;
    const std::vector<uint8_t> salt(16, 0x5A);
    std::vector<uint8_t> longerSalt = salt;
    longerSalt.push_back(0);
    const auto expectKey = [&](std::string_view password, const std::vector<uint8_t>& s, uint32_t rounds) {
        wire::Key fromCache{};
        wire::Key direct{};
        ASSERT_TRUE(cache.derive(password, s, rounds, fromCache));
        ASSERT_TRUE(wire::deriveKey(password, s, rounds, direct));
        EXPECT_EQ(fromCache, direct) << password << " " << s.size() << " " << rounds;
    };
    // Inputs that differ in one field only; a salt one zero byte longer is another salt.
    expectKey("pw", salt, 2);
    expectKey("pw", longerSalt, 2);
    expectKey("pw", salt, 3);
    expectKey("pw2", salt, 2);
    expectKey("", salt, 2);
    EXPECT_EQ(cache.derivations(), 5u);
    expectKey("pw", salt, 2);
    EXPECT_EQ(cache.derivations(), 5u) << "kept";
    for (uint32_t i = 0; i < detail::DerivedKeyCache::kCapacity; ++i) {
        expectKey("filler-" + std::to_string(i), salt, 2);
    }
    const std::uint64_t before = cache.derivations();
    expectKey("pw", salt, 2);
    EXPECT_EQ(cache.derivations() - before, 1u) << "the oldest keys made room";
}

// Requests a device cannot carry out come back with the device's result, no ACCEPTED flag and no payload.
TEST(DeviceRefusals, RefusedRequestsReachTheCallerWithTheDevicesResult) {
    auto camera = startCamera(cameraOptions(63));
    ASSERT_TRUE(camera);
    Recorder messages;
    VoqClient client(voqUrl(*camera).c_str(), Credentials("service", "service-pw"), 0, 0);
    client.subscribeMessageCallback(Recorder::callback, &messages, kHardeningConnectionCodes, 4);
    int result = 0;
    client.connect(result);
    ASSERT_TRUE(messages.waitForCode(kMsgConnected));
    struct Case {
        const char* what;
        uint32_t code;
        uint16_t number;
        std::vector<uint8_t> payload;
        uint32_t result;
    };
    const Case cases[] = {
        {"read of an unknown command", 0x07770C30, 0, {}, kInvalidCmd},
        {"write of an unknown command", 0x07770C31, 0, std::vector<uint8_t>(4096, 1), kInvalidCmd},
        {"write of a read-only command", 0x00BC0C31, 0, {1, 2, 3, 4, 5, 6}, kInvalidAccessType},
        {"block too short for its command", 0x0C730C31, 0, {1}, kPacketSizeError},
        {"line that does not exist", 0x00191430, 9, {}, kInvalidCmd},
        {"account that does not exist", 0x028B1030, 4, {}, kInvalidCmd},
    };
    for (const Case& c : cases) {
        Recorder answers;
        VoqOutputStream payload;
        payload.write(c.payload.data(), c.payload.size());
        client.sendRequest(0, c.code, client.getSessionId(), c.number, payload, Recorder::callback, &answers);
        ASSERT_TRUE(answers.waitFor(1)) << c.what;
        const Event e = answers.events()[0];
        EXPECT_EQ(e.result, c.result) << c.what;
        EXPECT_EQ(e.flags & kHeaderAccepted, 0) << c.what;
        EXPECT_TRUE(e.payload.empty()) << c.what;
    }
    for (const auto& w : camera->writes()) {
        EXPECT_NE(w.code, 0x07770C31u) << "nothing is kept of an unknown command";
    }
}

} // namespace
} // namespace voqplus
