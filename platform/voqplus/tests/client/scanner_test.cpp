// Discovery and MAC-addressed requests against simulated cameras; multicast stays on the loopback interface.

#include <gtest/gtest.h>

#include <set>

#include "support/voq_test_support.h"

namespace voqplus {
namespace {

using namespace testing_support::voq;
using namespace std::chrono_literals;

class ScannerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(NetworkScanner::configure(wire::kDefaultDiscoveryGroup, scanPort(), "127.0.0.1"));
        NetworkScanner::setScanWindow(1500);
    }

    void startCameras(int count) {
        for (int host = 1; host <= count; ++host) {
            auto camera = startCamera(cameraOptions(host));
            ASSERT_TRUE(camera) << "camera " << host;
            cameras_.push_back(std::move(camera));
        }
    }

    // Runs one scan and returns its replies (without the final one).
    std::vector<Event> scan(int32_t kind) {
        Recorder replies;
        EXPECT_TRUE(NetworkScanner::triggerScan(kind, 255, 0, Recorder::callback, &replies));
        std::vector<Event> out;
        for (size_t n = 1; replies.waitFor(n, 5000ms); ++n) {
            const Event e = replies.events()[n - 1];
            if (e.payload.size() < 4) {
                return out; // the end of the scan
            }
            out.push_back(e);
        }
        ADD_FAILURE() << "the scan did not end";
        return out;
    }

    std::vector<std::unique_ptr<camsim::Camera>> cameras_;
};

std::string element(const Event& e, const std::string& name) {
    const std::string text(e.payload.begin(), e.payload.end());
    const size_t open = text.find("<" + name + ">");
    const size_t close = text.find("</" + name + ">");
    if (open == std::string::npos || close == std::string::npos) {
        return {};
    }
    return text.substr(open + name.size() + 2, close - open - name.size() - 2);
}

TEST_F(ScannerTest, FindsSixtyFourCamerasOncePerReplyForm) {
    startCameras(64);
    struct Case {
        int32_t kind;
        size_t binary;
        size_t described;
    };
    for (const Case c : {Case{53, 0, 64}, Case{21, 64, 64}}) {
        std::set<std::string> macs, addresses;
        size_t binary = 0;
        for (const Event& e : scan(c.kind)) {
            if (e.payload[0] == 0x99 && e.payload[1] == 0x39 && e.payload[2] == 0xA4 &&
                e.payload[3] == 0x27) {
                ++binary;
                continue;
            }
            macs.insert(element(e, "physAddress"));
            addresses.insert(element(e, "unitIPAddress"));
        }
        EXPECT_EQ(binary, c.binary) << "kind " << c.kind;
        EXPECT_EQ(macs.size(), c.described) << "kind " << c.kind;
        EXPECT_EQ(addresses.size(), c.described) << "kind " << c.kind;
        EXPECT_TRUE(addresses.count(loopbackAddress(64)));
    }
}

TEST_F(ScannerTest, RequestsAddressedByMac) {
    startCameras(2);
    const camsim::Mac mac = cameras_[1]->mac();
    Recorder answers;
    const int32_t number = NetworkScanner::sendRequest(30000, mac.data(), 0x099E0C30, 0xFFFFFFFF, 1,
                                                       noPayload(), Recorder::callback, &answers);
    ASSERT_GT(number, 0);
    ASSERT_TRUE(answers.waitFor(1));
    Event e = answers.events()[0];
    EXPECT_EQ(e.number, static_cast<uint16_t>(number));
    EXPECT_EQ(e.result, kSuccess);
    ASSERT_GT(e.payload.size(), 12u);
    EXPECT_EQ(e.payload[12], 0xFF); // JPEG start after the 12-byte prefix
    EXPECT_EQ(e.payload[13], 0xD8);

    const uint8_t nobody[6] = {0x02, 0, 0, 0, 0, 0x99};
    Recorder silence;
    const int32_t second = NetworkScanner::sendRequest(300, nobody, 0x099E0C30, 0xFFFFFFFF, 1, noPayload(),
                                                       Recorder::callback, &silence);
    EXPECT_NE(second, number);
    ASSERT_TRUE(silence.waitFor(1));
    EXPECT_EQ(silence.events()[0].result, kResponseTimeout);
    EXPECT_EQ(silence.events()[0].number, static_cast<uint16_t>(second));
}

TEST_F(ScannerTest, IpAddressChangeThroughTheScanner) {
    startCameras(1);
    camsim::Camera& camera = *cameras_[0];
    const std::string target = loopbackAddress(200);
    uint8_t ip[4], mask[4] = {255, 0, 0, 0}, gateway[4] = {127, 0, 0, 1};
    ASSERT_EQ(sscanf(target.c_str(), "%hhu.%hhu.%hhu.%hhu", &ip[0], &ip[1], &ip[2], &ip[3]), 4);
    const camsim::Mac mac = camera.mac();
    ASSERT_GT(NetworkScanner::setIpAddress(mac.data(), ip, mask, gateway), 0);
    EXPECT_TRUE(waitUntil([&] { return camera.address() == target; }));
    EXPECT_EQ(camera.address(), target) << camera.configText(0x007D) << "/" << camera.lastError();
    ASSERT_TRUE(camera.waitUntilUp(60000ms));

    // DHCP through the scanner.
    VoqOutputStream on;
    on.writeULong(1);
    ASSERT_GT(NetworkScanner::setCommand(mac.data(), 1, on), 0);
    EXPECT_TRUE(waitUntil([&] { return camera.config(0x00AF) == camsim::Bytes{1}; }));
    EXPECT_EQ(camera.config(0x00AF), camsim::Bytes{1});
}

TEST_F(ScannerTest, UnregisteredScanCallbackIsNotCalled) {
    startCameras(3);
    Recorder replies;
    ASSERT_TRUE(NetworkScanner::triggerScan(53, 255, 0, Recorder::callback, &replies));
    System::unregisterCallback(nullptr, &replies);
    const size_t seen = replies.count();
    // A scan started afterwards ends (with its empty closing call) after the first one's window.
    Recorder later;
    ASSERT_TRUE(NetworkScanner::triggerScan(53, 255, 0, Recorder::callback, &later));
    ASSERT_TRUE(waitUntil([&] {
        for (const Event& e : later.events()) {
            if (e.payload.empty()) {
                return true;
            }
        }
        return false;
    }));
    EXPECT_EQ(replies.count(), seen);
}

} // namespace
} // namespace voqplus
