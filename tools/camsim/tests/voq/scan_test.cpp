// The network scan as the discovery manager sees it: both reply forms, the description it parses, thumbnails
// and address changes addressed by MAC, and silence towards requests for other cameras.
#include "camsim/camera.h"
#include "support/av_decoder.h"

#include <voqplus/wire.h>

#include <rapidxml/rapidxml.hpp>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <map>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace camsim {
namespace {

namespace wire = voqplus::wire;
using namespace std::chrono_literals;

constexpr const char* kGroup = "239.255.17.56";

// CTest runs every case in its own process at the same time, and two runs of the suite may overlap, so each
// case gets a scan port that no other process holds and addresses of its own: a camera of one case must never
// hear the probes of another.
struct Site {
    uint16_t scanPort;
    int firstHost;
};

// A free UDP port, held for the test's lifetime so that no other process is given it; the cameras bind it
// beside this socket (both allow address reuse). The socket itself takes no group's traffic.
class ScanPortReservation {
public:
    ScanPortReservation() {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        const int zero = 0;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        setsockopt(fd_, IPPROTO_IP, IP_MULTICAST_ALL, &zero, sizeof zero);
        sockaddr_in any{};
        any.sin_family = AF_INET;
        socklen_t length = sizeof any;
        if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&any), sizeof any) == 0 &&
            getsockname(fd_, reinterpret_cast<sockaddr*>(&any), &length) == 0) {
            port_ = ntohs(any.sin_port);
        }
    }
    ~ScanPortReservation() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    ScanPortReservation(const ScanPortReservation&) = delete;
    ScanPortReservation& operator=(const ScanPortReservation&) = delete;

    uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

CameraOptions scanOptions(const Site& site, int index) {
    CameraOptions o;
    o.address = "127.0.23." + std::to_string(site.firstHost + index);
    o.voqPort = 0;
    o.scanPort = site.scanPort;
    o.mac[5] = static_cast<uint8_t>(site.firstHost + index);
    return o;
}

// The scanner's end: a socket on 127.0.0.1 that multicasts on the loopback interface only.
class Scanner {
public:
    explicit Scanner(uint16_t port) : port_(port) {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, "127.0.0.1", &local.sin_addr);
        bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local);
        in_addr loopback = local.sin_addr;
        setsockopt(fd_, IPPROTO_IP, IP_MULTICAST_IF, &loopback, sizeof loopback);
        const unsigned char ttl = 1;
        setsockopt(fd_, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
    }
    ~Scanner() { close(fd_); }

    void send(const wire::FrameHeader& header, const Bytes& payload) {
        const Bytes datagram = wire::encodeFrame(header, payload);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port_);
        inet_pton(AF_INET, kGroup, &to.sin_addr);
        sendto(fd_, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }

    struct Reply {
        wire::Frame frame;
        std::string from;
    };
    // Every reply until `quiet` passes without one.
    std::vector<Reply> collect(std::chrono::milliseconds quiet = 700ms) {
        std::vector<Reply> out;
        std::vector<uint8_t> buffer(70000);
        for (;;) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(quiet.count())) <= 0) {
                return out;
            }
            sockaddr_in from{};
            socklen_t len = sizeof from;
            const ssize_t n =
                recvfrom(fd_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
            Reply r;
            if (n > 0 && wire::decodeDatagram(buffer.data(), static_cast<size_t>(n), r.frame) ==
                             wire::DecodeStatus::Ok) {
                char text[INET_ADDRSTRLEN];
                inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
                r.from = text;
                out.push_back(std::move(r));
            }
        }
    }

    std::vector<Reply> probe(int32_t kind, uint32_t transaction) {
        wire::FrameHeader h;
        h.kind = wire::FrameKind::ScanProbe;
        h.transaction = transaction;
        send(h, wire::encodeScanProbe({kind, 255, 0}));
        return collect();
    }

    std::vector<Reply> macRequest(const Mac& mac, wire::MacOperation operation, uint32_t code,
                                  uint16_t number, const Bytes& body, uint32_t transaction) {
        wire::FrameHeader h;
        h.kind = wire::FrameKind::MacRequest;
        h.code = code;
        h.number = number;
        h.session = 0xFFFFFFFF;
        h.transaction = transaction;
        send(h, wire::encodeMacRequest({mac, operation}, body.data(), body.size()));
        return collect();
    }

private:
    uint16_t port_;
    int fd_ = -1;
};

std::map<std::string, std::string> deviceElements(const wire::Frame& frame) {
    std::string text(frame.payload.begin(), frame.payload.end());
    rapidxml::xml_document<> doc;
    doc.parse<0>(text.data());
    std::map<std::string, std::string> out;
    auto* root = doc.first_node("root");
    auto* device = root != nullptr ? root->first_node("device") : nullptr;
    for (auto* e = device != nullptr ? device->first_node() : nullptr; e != nullptr; e = e->next_sibling()) {
        out[e->name()] = e->value();
    }
    return out;
}

class ScanTest : public ::testing::Test {
protected:
    void startSite(int firstHost) {
        ASSERT_NE(scanPort_.port(), 0) << "no free UDP port";
        const Site site{scanPort_.port(), firstHost};
        scanner_ = std::make_unique<Scanner>(site.scanPort);
        for (int i = 0; i < 2; ++i) {
            cameras_.push_back(std::make_unique<Camera>(scanOptions(site, i)));
            ASSERT_TRUE(cameras_.back()->start()) << cameras_.back()->lastError();
        }
    }
    ScanPortReservation scanPort_;
    std::vector<std::unique_ptr<Camera>> cameras_;
    std::unique_ptr<Scanner> scanner_;
};

TEST_F(ScanTest, EveryCameraAnswersInTheFormsTheProbeAsksFor) {
    startSite(10);
    // Kind 21 asks for both forms, binary first; kind 53 for the description only.
    const auto both = scanner_->probe(21, 0x1234);
    const auto descriptionOnly = scanner_->probe(53, 0x1235);
    for (const auto& camera : cameras_) {
        std::vector<const wire::Frame*> fromThis;
        for (const auto& r : both) {
            if (r.from == camera->address()) {
                fromThis.push_back(&r.frame);
            }
        }
        ASSERT_EQ(fromThis.size(), 2u) << camera->address();
        EXPECT_EQ(fromThis[0]->header.kind, wire::FrameKind::ScanReply);
        EXPECT_EQ(fromThis[0]->header.transaction, 0x1234u);
        wire::BinaryScanReply binary;
        ASSERT_TRUE(wire::decodeBinaryScanReply(fromThis[0]->payload, binary));
        EXPECT_EQ(binary.mac, camera->mac());
        EXPECT_EQ(binary.voqPort, camera->voqPort());
        char ip[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, binary.ip.data(), ip, sizeof ip);
        EXPECT_EQ(std::string(ip), camera->address());

        const auto e = deviceElements(*fromThis[1]);
        EXPECT_EQ(e.at("unitIPAddress"), camera->address());
        EXPECT_EQ(e.at("VOQPort"), std::to_string(camera->voqPort()));
        EXPECT_EQ(e.at("HTTPPort"), std::to_string(camera->httpPort()));
        EXPECT_EQ(e.at("HTTPSPort"), std::to_string(camera->httpsPort()));
        char mac[18];
        const Mac m = camera->mac();
        std::snprintf(mac, sizeof mac, "%02X-%02X-%02X-%02X-%02X-%02X", m[0], m[1], m[2], m[3], m[4], m[5]);
        EXPECT_EQ(e.at("physAddress"), mac);
        ASSERT_EQ(e.at("serialNumber").size(), 17u);
        EXPECT_EQ(std::stoi(e.at("serialNumber").substr(4, 2), nullptr, 16), camera->options().deviceType);
        EXPECT_EQ(e.at("dhcp"), "0");
        EXPECT_EQ(e.at("BcJpeg"), "1");
        EXPECT_EQ(e.at("deviceTypeGUI"), camera->options().deviceTypeGui);
        // The capability answer as hexadecimal octets: tag 36 tells that the camera waits for its password.
        const std::string& hex = e.at("deviceCapabilities");
        ASSERT_EQ(hex.size() % 2, 0u);
        EXPECT_NE(hex.find("00240001"
                           "01"),
                  std::string::npos);

        int descriptions = 0;
        for (const auto& r : descriptionOnly) {
            if (r.from == camera->address()) {
                ++descriptions;
                EXPECT_EQ(r.frame.payload.at(0), '<') << "kind 53 asks for no binary form";
            }
        }
        EXPECT_EQ(descriptions, 1);
    }
}

TEST_F(ScanTest, MacRequestsReachOnlyTheirCamera) {
    startSite(20);
    const Camera& target = *cameras_[1];
    const auto thumbnail =
        scanner_->macRequest(target.mac(), wire::MacOperation::Request, 0x099E0C30, 1, {}, 41);
    ASSERT_EQ(thumbnail.size(), 1u) << "one camera answers";
    EXPECT_EQ(thumbnail[0].from, target.address());
    const wire::Frame& reply = thumbnail[0].frame;
    EXPECT_EQ(reply.header.kind, wire::FrameKind::MacResponse);
    EXPECT_EQ(reply.header.transaction, 41u);
    EXPECT_EQ(reply.header.result, 0u);
    ASSERT_GT(reply.payload.size(), 12u);
    const Bytes jpeg(reply.payload.begin() + 12, reply.payload.end());
    EXPECT_LE(jpeg.size(), 8192u);
    EXPECT_GT(test::decodeJpeg(jpeg).width, 0);

    const Mac nobody = {0x00, 0x07, 0x5F, 0xAA, 0xBB, 0xCC};
    EXPECT_TRUE(scanner_->macRequest(nobody, wire::MacOperation::Request, 0x099E0C30, 1, {}, 42).empty());
}

TEST_F(ScanTest, SetIpAddressMovesAnUnconfiguredCamera) {
    startSite(30);
    Camera& target = *cameras_[0];
    auto body = [](const char* ip, const char* mask, const char* gateway) {
        Bytes b(12);
        inet_pton(AF_INET, ip, b.data());
        inet_pton(AF_INET, mask, b.data() + 4);
        inet_pton(AF_INET, gateway, b.data() + 8);
        return b;
    };
    const auto refused = scanner_->macRequest(target.mac(), wire::MacOperation::SetIpAddress, 0, 0,
                                              body("192.168.1.20", "255.255.255.0", "192.168.1.1"), 51);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_NE(refused[0].frame.header.result, 0u) << "the simulated camera stays on loopback";
    EXPECT_EQ(target.address(), "127.0.23.30");

    const auto moved = scanner_->macRequest(target.mac(), wire::MacOperation::SetIpAddress, 0, 0,
                                            body("127.0.23.9", "255.255.0.0", "127.0.23.254"), 52);
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(moved[0].frame.header.result, 0u);
    ASSERT_TRUE(target.waitUntilUp(5s));
    EXPECT_EQ(target.address(), "127.0.23.9");

    bool seen = false;
    for (const auto& r : scanner_->probe(53, 0x77)) {
        if (r.from == "127.0.23.9") {
            const auto e = deviceElements(r.frame);
            seen = e.at("unitIPAddress") == "127.0.23.9" && e.at("unitSubnetMask") == "255.255.0.0" &&
                   e.at("unitGatewayIp") == "127.0.23.254";
        }
        EXPECT_NE(r.from, "127.0.23.30") << "nothing answers from the old address";
    }
    EXPECT_TRUE(seen) << "the camera answers from its new address with its new settings";
}

} // namespace
} // namespace camsim
