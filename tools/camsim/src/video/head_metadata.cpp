#include "camsim/head_metadata.h"

namespace camsim {
namespace {

constexpr uint16_t kHeadLensItem = 128;
constexpr uint16_t kHeadPositionItem = 129;
constexpr int kHeadFullTurn = 36000;
constexpr int kHeadLevelTilt = 9000;

void headPut16(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

} // namespace

std::vector<uint8_t> headMetadataMessage(const PtzPosition& position) {
    std::vector<uint8_t> message;
    headPut16(message, kHeadLensItem);
    headPut16(message, 6);
    headPut16(message, kHeadSensorWidth);
    headPut16(message, kHeadSensorHeight);
    headPut16(message, kHeadFocalLength);
    // Tilt counts from level, wrapped into a full turn.
    const int tilt = ((position.tilt - kHeadLevelTilt) % kHeadFullTurn + kHeadFullTurn) % kHeadFullTurn;
    headPut16(message, kHeadPositionItem);
    headPut16(message, 4);
    headPut16(message, position.pan % kHeadFullTurn);
    headPut16(message, static_cast<uint32_t>(tilt));
    return message;
}

} // namespace camsim
