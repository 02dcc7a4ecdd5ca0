// The portal client's parsers over arbitrary JSON answers: the device list, the group tree and the relay
// address. Every record must come out terminated and consistent: groups parent first with depths that follow
// their parents, lists within their caps, and a relay address only over https with a token that fits.
#include "json_fuzz_input.h"

#include "data/ca_portal_client.h"
#include "io/json.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

template<std::size_t N>
bool terminated(const char16_t (&text)[N]) {
    for (std::size_t i = 0; i < N; ++i) {
        if (text[i] == 0) {
            return true;
        }
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const json_fuzz::Answer answer(data, size);
    const io::JsonNode* root = answer.root();

    std::vector<RelvaneCamera> devices;
    RelvaneAPI::parseDevices(root, devices);
    require(devices.size() <= RelvaneAPI::kMaxDevices);
    for (const RelvaneCamera& camera : devices) {
        require(terminated(camera.name) && terminated(camera.subType));
        require(camera.connected <= 1);
    }

    std::vector<RelvaneGroup> groups;
    RelvaneAPI::parseGroups(root, groups);
    require(groups.size() <= RelvaneAPI::kMaxGroups);
    for (std::size_t i = 0; i < groups.size(); ++i) {
        const RelvaneGroup& group = groups[i];
        require(terminated(group.name));
        require(group.parent >= -1 && group.parent < static_cast<std::int32_t>(i));
        require(group.depth ==
                (group.parent < 0 ? 0 : groups[static_cast<std::size_t>(group.parent)].depth + 1));
        require(group.depth < RelvaneAPI::kMaxGroupDepth);
    }

    net::IPAddress address;
    if (RelvaneAPI::parseRelayAddress(root, address)) {
        require(address.isHttps() && address.isValid());
        const std::size_t token = std::strlen(address.password);
        require(token >= RelvaneAPI::kMinTokenLength && token <= RelvaneAPI::kMaxTokenLength);
        require(std::strcmp(address.user, "cookie") == 0);
    }
    return 0;
}
