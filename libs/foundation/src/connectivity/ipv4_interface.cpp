#include "connectivity/ipv4_interface.h"

#include <atomic>
#include <cstring>
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace connectivity {

namespace {

constexpr size_t kReceiveBufferSize = 16384;
constexpr int kDumpTimeoutMs = 2000;

std::atomic<uint32_t> nextSequence{1};

bool readFirstAddress(const char* interfaceName, uint8_t address[4]) {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        return false;
    }
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET ||
            std::strcmp(entry->ifa_name, interfaceName) != 0) {
            continue;
        }
        const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        std::memcpy(address, &ipv4->sin_addr.s_addr, 4);
        break;
    }
    freeifaddrs(list);
    return true;
}

// The gateway and output interface of a default route of the main table; false for any other route.
bool readDefaultRoute(const nlmsghdr* header, int& outputInterface, uint8_t gateway[4], bool& hasGateway) {
    if (header->nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg))) {
        return false;
    }
    const auto* route = static_cast<const rtmsg*>(NLMSG_DATA(header));
    if (route->rtm_family != AF_INET || route->rtm_dst_len != 0 || route->rtm_type != RTN_UNICAST) {
        return false;
    }
    uint32_t table = route->rtm_table;
    outputInterface = 0;
    hasGateway = false;
    int length = static_cast<int>(RTM_PAYLOAD(header));
    for (const rtattr* attribute = RTM_RTA(route); RTA_OK(attribute, length);
         attribute = RTA_NEXT(attribute, length)) {
        const size_t payload = RTA_PAYLOAD(attribute);
        if (attribute->rta_type == RTA_TABLE && payload >= sizeof(uint32_t)) {
            std::memcpy(&table, RTA_DATA(attribute), sizeof(uint32_t));
        } else if (attribute->rta_type == RTA_OIF && payload >= sizeof(int)) {
            std::memcpy(&outputInterface, RTA_DATA(attribute), sizeof(int));
        } else if (attribute->rta_type == RTA_GATEWAY && payload == 4) {
            std::memcpy(gateway, RTA_DATA(attribute), 4);
            hasGateway = true;
        }
    }
    return table == RT_TABLE_MAIN;
}

class NetlinkSocket {
public:
    explicit NetlinkSocket(int fd) : fd_(fd) {}
    ~NetlinkSocket() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    NetlinkSocket(const NetlinkSocket&) = delete;
    NetlinkSocket& operator=(const NetlinkSocket&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

bool sendRouteDumpRequest(int fd, uint32_t sequence) {
    struct {
        nlmsghdr header;
        rtmsg route;
    } request{};
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
    request.header.nlmsg_type = RTM_GETROUTE;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = sequence;
    request.route.rtm_family = AF_INET;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    return sendto(fd, &request, request.header.nlmsg_len, 0, reinterpret_cast<const sockaddr*>(&kernel),
                  sizeof(kernel)) == static_cast<ssize_t>(request.header.nlmsg_len);
}

bool readDefaultGateway(int ifindex, uint8_t gateway[4]) {
    NetlinkSocket socket(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
    if (socket.fd() < 0) {
        return false;
    }
    const timeval timeout{kDumpTimeoutMs / 1000, 0};
    setsockopt(socket.fd(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    const uint32_t sequence = nextSequence.fetch_add(1);
    if (!sendRouteDumpRequest(socket.fd(), sequence)) {
        return false;
    }

    alignas(nlmsghdr) unsigned char buffer[kReceiveBufferSize];
    bool found = false;
    for (;;) {
        sockaddr_nl sender{};
        socklen_t senderLength = sizeof(sender);
        const ssize_t received = recvfrom(socket.fd(), buffer, sizeof(buffer), 0,
                                          reinterpret_cast<sockaddr*>(&sender), &senderLength);
        if (received <= 0) {
            return false;
        }
        if (sender.nl_pid != 0) {
            continue; // only the kernel answers a dump
        }
        const RouteDumpStatus status =
            parseRouteDump(buffer, static_cast<size_t>(received), sequence, ifindex, gateway, found);
        if (status == RouteDumpStatus::Failed) {
            return false;
        }
        if (status == RouteDumpStatus::Done) {
            return true;
        }
    }
}

} // namespace

RouteDumpStatus parseRouteDump(const void* data, size_t size, uint32_t sequence, int ifindex,
                               uint8_t gateway[4], bool& found) {
    int remaining = size > INT32_MAX ? INT32_MAX : static_cast<int>(size);
// The kernel's NLMSG_OK compares the unsigned message length with the signed remaining count.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsign-compare"
    for (const auto* header = static_cast<const nlmsghdr*>(data); NLMSG_OK(header, remaining);
         header = NLMSG_NEXT(header, remaining)) {
        if (header->nlmsg_seq != sequence) {
            continue;
        }
        if (header->nlmsg_type == NLMSG_DONE) {
            return RouteDumpStatus::Done;
        }
        if (header->nlmsg_type == NLMSG_ERROR) {
            return RouteDumpStatus::Failed;
        }
        if (header->nlmsg_type != RTM_NEWROUTE || found) {
            continue;
        }
        int outputInterface = 0;
        uint8_t routeGateway[4] = {};
        bool hasGateway = false;
        if (readDefaultRoute(header, outputInterface, routeGateway, hasGateway) && hasGateway &&
            outputInterface == ifindex) {
            std::memcpy(gateway, routeGateway, 4);
            found = true;
        }
    }
#pragma GCC diagnostic pop
    return RouteDumpStatus::More;
}

bool readIpv4Interface(const char* interfaceName, uint8_t address[4], uint8_t gateway[4]) {
    std::memset(address, 0, 4);
    std::memset(gateway, 0, 4);
    const unsigned ifindex = interfaceName[0] != '\0' ? if_nametoindex(interfaceName) : 0;
    if (ifindex == 0) {
        return false;
    }
    return readFirstAddress(interfaceName, address) && readDefaultGateway(static_cast<int>(ifindex), gateway);
}

int openIpv4ChangeSocket() {
    const int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (fd < 0) {
        return -1;
    }
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    local.nl_groups = RTMGRP_IPV4_IFADDR | RTMGRP_IPV4_ROUTE;
    if (bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

void drainIpv4ChangeSocket(int fd) {
    alignas(nlmsghdr) unsigned char buffer[4096];
    while (recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT) > 0) {
    }
}

} // namespace connectivity
