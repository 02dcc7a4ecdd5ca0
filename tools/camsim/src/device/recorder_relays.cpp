#include "device/recorder_relays.h"

#include "device/commands.h"
#include "device/config_store.h"
#include "voqplus/wire.h"

namespace camsim {

Bytes RecorderRelays::table() const {
    Bytes out = ConfigStore::u32(static_cast<uint32_t>(relays_.size()));
    for (const auto& [camera, on] : relays_) {
        const Bytes id = ConfigStore::u32(camera);
        out.insert(out.end(), {0, 1});
        out.insert(out.end(), id.begin(), id.end());
        out.insert(out.end(),
                   {0, 0, 0, 1, 0, 0, 0, 3, 0, 1, 0, 0, 0, static_cast<uint8_t>(on ? 1 : 0), 0, 0, 0, 0});
    }
    return out;
}

uint32_t RecorderRelays::write(const Bytes& payload) {
    if (payload.size() != 20 || payload[16] != 1) {
        return cmd::kPacketSizeError;
    }
    const uint32_t camera = voqplus::wire::load32(payload.data() + 12);
    relays_[camera] = payload[17] != 0;
    return cmd::kSuccess;
}

} // namespace camsim
