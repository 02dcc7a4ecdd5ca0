#include "connectivity/ipv4_interface.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <fstream>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sstream>
#include <string>
#include <vector>

namespace connectivity {
namespace {

TEST(Ipv4InterfaceTest, AddressAndGatewayOfKnownInterfaces) {
    uint8_t address[4] = {1, 1, 1, 1};
    uint8_t gateway[4] = {1, 1, 1, 1};
    EXPECT_FALSE(readIpv4Interface("", address, gateway));
    EXPECT_FALSE(readIpv4Interface("kvnone0", address, gateway));

    ASSERT_TRUE(readIpv4Interface("lo", address, gateway));
    const uint8_t loopback[4] = {127, 0, 0, 1};
    const uint8_t none[4] = {};
    EXPECT_EQ(std::memcmp(address, loopback, 4), 0);
    EXPECT_EQ(std::memcmp(gateway, none, 4), 0);

    // The kernel's own table of routes, read another way, names the default route's interface and gateway.
    std::ifstream routes("/proc/net/route");
    std::string line;
    std::getline(routes, line);
    while (std::getline(routes, line)) {
        std::istringstream fields(line);
        std::string name, destination, gatewayHex, flags, refs, use, metric, mask;
        fields >> name >> destination >> gatewayHex >> flags >> refs >> use >> metric >> mask;
        if (destination != "00000000" || mask != "00000000" || gatewayHex == "00000000") {
            continue;
        }
        const uint32_t expected = static_cast<uint32_t>(std::stoul(gatewayHex, nullptr, 16));
        ASSERT_TRUE(readIpv4Interface(name.c_str(), address, gateway)) << name;
        EXPECT_EQ(std::memcmp(gateway, &expected, 4), 0) << name;
        return;
    }
    GTEST_SKIP() << "this machine has no default route to compare with";
}

// Builds netlink route messages as the kernel sends them in a dump.
class RouteDump {
public:
    void route(uint32_t sequence, uint8_t dstLength, uint8_t table, int ifindex, const uint8_t* gateway) {
        std::vector<uint8_t> attributes;
        attribute(attributes, RTA_OIF, &ifindex, sizeof(ifindex));
        if (gateway != nullptr) {
            attribute(attributes, RTA_GATEWAY, gateway, 4);
        }
        rtmsg route{};
        route.rtm_family = AF_INET;
        route.rtm_dst_len = dstLength;
        route.rtm_table = table;
        route.rtm_type = RTN_UNICAST;
        message(sequence, RTM_NEWROUTE, &route, sizeof(route), attributes);
    }
    void done(uint32_t sequence) { message(sequence, NLMSG_DONE, nullptr, 0, {}); }
    std::vector<uint8_t>& bytes() { return bytes_; }

private:
    static void attribute(std::vector<uint8_t>& out, uint16_t type, const void* data, size_t size) {
        rtattr header{static_cast<unsigned short>(RTA_LENGTH(size)), type};
        const size_t at = out.size();
        out.resize(at + RTA_SPACE(size));
        std::memcpy(out.data() + at, &header, sizeof(header));
        std::memcpy(out.data() + at + RTA_LENGTH(0), data, size);
    }
    void message(uint32_t sequence, uint16_t type, const void* body, size_t size,
                 const std::vector<uint8_t>& attributes) {
        nlmsghdr header{};
        header.nlmsg_len = static_cast<uint32_t>(NLMSG_LENGTH(size) + attributes.size());
        header.nlmsg_type = type;
        header.nlmsg_seq = sequence;
        const size_t at = bytes_.size();
        bytes_.resize(at + NLMSG_ALIGN(header.nlmsg_len));
        std::memcpy(bytes_.data() + at, &header, sizeof(header));
        if (size != 0) {
            std::memcpy(bytes_.data() + at + NLMSG_LENGTH(0), body, size);
        }
        if (!attributes.empty()) {
            std::memcpy(bytes_.data() + at + NLMSG_LENGTH(size), attributes.data(), attributes.size());
        }
    }
    std::vector<uint8_t> bytes_;
};

TEST(Ipv4InterfaceTest, RouteDumpPicksTheDefaultRouteOfTheInterface) {
    const uint8_t wrong[4] = {10, 0, 0, 9};
    const uint8_t right[4] = {192, 168, 1, 1};
    RouteDump dump;
    dump.route(7, 24, RT_TABLE_MAIN, 3, wrong);  // not a default route
    dump.route(7, 0, RT_TABLE_MAIN, 4, wrong);   // another interface's
    dump.route(7, 0, RT_TABLE_LOCAL, 3, wrong);  // another table
    dump.route(7, 0, RT_TABLE_MAIN, 3, nullptr); // no gateway
    dump.route(6, 0, RT_TABLE_MAIN, 3, wrong);   // an answer to another request
    dump.route(7, 0, RT_TABLE_MAIN, 3, right);
    dump.route(7, 0, RT_TABLE_MAIN, 3, wrong); // only the first counts

    uint8_t gateway[4] = {};
    bool found = false;
    EXPECT_EQ(parseRouteDump(dump.bytes().data(), dump.bytes().size(), 7, 3, gateway, found),
              RouteDumpStatus::More);
    ASSERT_TRUE(found);
    EXPECT_EQ(std::memcmp(gateway, right, 4), 0);

    RouteDump end;
    end.done(7);
    EXPECT_EQ(parseRouteDump(end.bytes().data(), end.bytes().size(), 7, 3, gateway, found),
              RouteDumpStatus::Done);

    // A message that claims more bytes than arrived is not read.
    RouteDump cut;
    cut.route(7, 0, RT_TABLE_MAIN, 5, right);
    found = false;
    EXPECT_EQ(parseRouteDump(cut.bytes().data(), cut.bytes().size() - 8, 7, 5, gateway, found),
              RouteDumpStatus::More);
    EXPECT_FALSE(found);
}

} // namespace
} // namespace connectivity
