#include "video/ibrel.h"

#include "sys/task_queue.h"
#include "utils/assert.h"

#include <voqplus/client.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace video {

namespace {

constexpr double kIbrelPi = 3.14159265358979323846;
constexpr double kIbrelTwoPi = 2.0 * kIbrelPi;
constexpr double kDegreesPerRadian = 57.29578;
constexpr uint16_t kPresetObjectBase = 0x2000;
constexpr uint16_t kPtzPositionObject = 0x01D0;
constexpr uint16_t kPtzMotionObject = 0x0110;
constexpr uint16_t kPtzPointObject = 0x4071;
constexpr uint16_t kTenthsObject = 0x0126;
constexpr uint16_t kOctetObject = 0x0114;

// The properties of a preset's object: the action (store, recall), whether it is defined, its name, pan,
// tilt and zoom, and the mark that a deletion sets.
constexpr uint32_t kPresetAction = 0;
constexpr uint32_t kPresetDefined = 1;
constexpr uint32_t kPresetName = 2;
constexpr uint32_t kPresetPan = 3;
constexpr uint32_t kPresetTilt = 4;
constexpr uint32_t kPresetZoom = 5;
constexpr uint32_t kPresetDeleteMark = 7;
// Preset objects follow one another by this many properties.
constexpr uint32_t kPresetStride = 16;
constexpr uint8_t kPresetStore = 0x80;
constexpr uint8_t kPresetRecall = 0x81;

// The members of the motion object: moves by speed, by steps and by degrees per second.
constexpr uint8_t kMotionSpeed = 0x85;
constexpr uint8_t kMotionStep = 0x88;
constexpr uint8_t kMotionDegreeSpeed = 0x89;
// Bit 7 of a speed octet: the direction is positive.
constexpr uint8_t kSpeedPositive = 0x80;
// The range of the pan and tilt speeds and of the zoom speed, and of the pan and tilt speeds in degrees.
constexpr int kMotionPanTiltMost = 15;
constexpr int kMotionZoomMost = 7;
constexpr int kMotionDegreesMost = 127;
// Position values in hundredths (degrees, zoom), point coordinates in ten-thousandths.
constexpr float kHundredths = 100.0f;
constexpr float kPointUnits = 10000.0f;

uint16_t presetObject(uint32_t n, uint32_t property) {
    return static_cast<uint16_t>(kPresetObjectBase + kPresetStride * n + property);
}

// Bit 7 carries the direction (set when positive), the low bits the truncated magnitude.
uint8_t speedOctet(float value, float scale, int limit, uint8_t magnitudeMask) {
    const double scaled = std::clamp(static_cast<double>(value) * scale, -static_cast<double>(limit),
                                     static_cast<double>(limit));
    const uint8_t magnitude = static_cast<uint8_t>(static_cast<int>(std::fabs(scaled)) & magnitudeMask);
    return scaled > 0 ? static_cast<uint8_t>(kSpeedPositive | magnitude) : magnitude;
}

void buildMotion(IbrelMessageBuffer& buffer, uint8_t member, float pan, float tilt, float zoom) {
    buffer.writeHeader(kIbrelOpCommand, kIbrelServerPtz, kPtzMotionObject, member);
    buffer.writeOctet(speedOctet(pan, static_cast<float>(kMotionPanTiltMost), kMotionPanTiltMost, 0x0F));
    buffer.writeOctet(speedOctet(tilt, static_cast<float>(kMotionPanTiltMost), kMotionPanTiltMost, 0x0F));
    buffer.writeOctet(speedOctet(zoom, static_cast<float>(kMotionZoomMost), kMotionZoomMost, 0x07));
}

void sendMessage(voqplus::VoqClient& client, const IbrelMessageBuffer& buffer) {
    voqplus::VoqOutputStream payload;
    payload.write(buffer.data(), buffer.size());
    client.sendRequest(0, kIbrelRequestCode, client.getSessionId(), 0, payload, voqplus::noResponse());
}

void sendPresetMessage(voqplus::VoqClient& client, uint16_t object, uint8_t member) {
    IbrelMessageBuffer buffer;
    buffer.writeHeader(kIbrelOpCommand, kIbrelServerPtz, object, member);
    sendMessage(client, buffer);
}

// Counts one answer down; false (the answer is dropped) when none was outstanding.
bool takeOutstanding(std::atomic<int32_t>& outstanding) {
    int32_t before = outstanding.load();
    do {
        if (before <= 0) {
            return false;
        }
    } while (!outstanding.compare_exchange_weak(before, before - 1));
    return true;
}

} // namespace

void IbrelMessageBuffer::write(const void* data, size_t size) {
    KV_CHECK_MSG(size_ + size <= MAX_BUFFER_SIZE, "ptr + size <= buffer + MAX_BUFFER_SIZE");
    if (size != 0) {
        std::memcpy(buffer_ + size_, data, size);
    }
    size_ += size;
}

void IbrelMessageBuffer::writeOctet(uint8_t value) {
    write(&value, 1);
}

void IbrelMessageBuffer::writeU16(uint16_t value) {
    const uint8_t bytes[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    write(bytes, sizeof bytes);
}

void IbrelMessageBuffer::writeU32(uint32_t value) {
    const uint8_t bytes[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                              static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    write(bytes, sizeof bytes);
}

void IbrelMessageBuffer::writeHeader(uint8_t operation, uint16_t server, uint16_t object, uint8_t member) {
    reset();
    writeOctet(operation);
    writeU16(server);
    writeU16(object);
    writeOctet(member);
}

void buildIbrelPtzPositionCommand(IbrelMessageBuffer& buffer, float pan, float tilt, float zoom,
                                  uint8_t flags) {
    const double p = std::fmod(static_cast<double>(pan) + kIbrelTwoPi, kIbrelTwoPi);
    const double t = std::clamp(static_cast<double>(tilt), -kIbrelPi / 2, kIbrelPi / 2);
    buffer.writeHeader(kIbrelOpCommand, kIbrelServerPtz, kPtzPositionObject, kIbrelMemberWrite);
    buffer.writeU16(static_cast<uint16_t>(static_cast<int>(p * kDegreesPerRadian * kHundredths)));
    buffer.writeU16(
        static_cast<uint16_t>(static_cast<int>((t + kIbrelPi / 2) * kDegreesPerRadian * kHundredths)));
    buffer.writeU16((flags & 0x04) != 0 ? 0 : static_cast<uint16_t>(static_cast<int>(zoom * kHundredths)));
    buffer.writeOctet(static_cast<uint8_t>((flags & 1) << 2 | (flags & 2) | (flags >> 2 & 1)));
    buffer.writeOctet(0);
}

void buildIbrelPtzDegreeSpeedCommand(IbrelMessageBuffer& buffer, float pan, float tilt, float zoom) {
    buffer.writeHeader(kIbrelOpCommand, kIbrelServerPtz, kPtzMotionObject, kMotionDegreeSpeed);
    buffer.writeOctet(speedOctet(pan, 57.295776f, kMotionDegreesMost, 0x7F));
    buffer.writeOctet(speedOctet(tilt, 57.295776f, kMotionDegreesMost, 0x7F));
    buffer.writeOctet(speedOctet(zoom, 10.0f, kMotionZoomMost, 0x07));
}

void buildIbrelPtzStepCommand(IbrelMessageBuffer& buffer, float pan, float tilt, float zoom) {
    buildMotion(buffer, kMotionStep, pan, tilt, zoom);
}

void buildIbrelPtzSpeedCommand(IbrelMessageBuffer& buffer, float pan, float tilt, float zoom) {
    buildMotion(buffer, kMotionSpeed, pan, tilt, zoom);
}

void buildIbrelPtzPointCommand(IbrelMessageBuffer& buffer, float x, float y) {
    buffer.writeHeader(kIbrelOpCommand, kIbrelServerPtz, kPtzPointObject, kIbrelMemberWrite);
    buffer.writeU16(static_cast<uint16_t>(static_cast<int>(x * kPointUnits)));
    buffer.writeU16(static_cast<uint16_t>(static_cast<int>(y * kPointUnits)));
}

void buildIbrelTenthsCommand(IbrelMessageBuffer& buffer, float value) {
    buffer.writeHeader(kIbrelOpCommand, kIbrelServerPtz, kTenthsObject, kIbrelMemberWrite);
    buffer.writeU16(static_cast<uint16_t>(static_cast<int>(value * 10)));
}

void buildIbrelOctetCommand(IbrelMessageBuffer& buffer, uint8_t value) {
    buffer.writeHeader(kIbrelOpCommand, kIbrelServerPtz, kOctetObject, kIbrelMemberWrite);
    buffer.writeU16(value);
}

void sendIbrelPresetStore(voqplus::VoqClient& client, uint32_t n) {
    sendPresetMessage(client, presetObject(n, kPresetAction), kPresetStore);
}

void sendIbrelPresetRecall(voqplus::VoqClient& client, uint32_t n) {
    sendPresetMessage(client, presetObject(n, kPresetAction), kPresetRecall);
}

void sendIbrelPresetName(voqplus::VoqClient& client, uint32_t n, const char16_t* name) {
    IbrelMessageBuffer buffer;
    buffer.writeHeader(kIbrelOpCommand, kIbrelServerPtz, presetObject(n, kPresetName), kIbrelMemberWrite);
    for (const char16_t* unit = name; unit != nullptr && *unit != 0; ++unit) {
        buffer.writeU16(*unit);
    }
    sendMessage(client, buffer);
}

void sendIbrelPresetDelete(voqplus::VoqClient& client, uint32_t n) {
    IbrelMessageBuffer buffer;
    buffer.writeHeader(kIbrelOpCommand, kIbrelServerPtz, presetObject(n, kPresetDefined), kIbrelMemberWrite);
    buffer.writeU16(0);
    sendMessage(client, buffer);
    buffer.writeHeader(kIbrelOpCommand, kIbrelServerPtz, presetObject(n, kPresetDeleteMark),
                       kIbrelMemberWrite);
    buffer.writeU16(1);
    sendMessage(client, buffer);
    sendPresetMessage(client, presetObject(n, kPresetName), kIbrelMemberWrite);
}

uint32_t readVoqUnicodeString(voqplus::VoqInputStream& stream, char16_t* string, uint32_t max) {
    KV_CHECK_MSG(string != nullptr && max > 1, "string && max > 1");
    uint32_t read = 0;
    uint32_t kept = 0;
    uint16_t unit = 0;
    while (stream.readUShort(unit)) {
        ++read;
        if (unit == 0) {
            break;
        }
        if (kept < max - 1) {
            string[kept++] = static_cast<char16_t>(unit);
        }
    }
    string[kept] = 0;
    return read;
}

uint16_t IbrelBatchEntry::value16() const {
    uint16_t v;
    std::memcpy(&v, value, sizeof v);
    return v;
}

uint32_t IbrelBatchEntry::value32() const {
    uint32_t v;
    std::memcpy(&v, value, sizeof v);
    return v;
}

// ---- preset query ----

IbrelPresetQuery::IbrelPresetQuery(sys::TaskQueueManaged* queue, IbrelPresetCallback callback, void* userData)
    : callback_(callback), userData_(userData), queue_(queue) {
    reset();
}

void IbrelPresetQuery::reset() {
    for (uint32_t n = 0; n < kIbrelPresetCount; ++n) {
        presets_[n] = IbrelPreset{};
        presets_[n].number = n;
    }
}

bool IbrelPresetQuery::queryAll(voqplus::VoqClient& client) {
    if (outstanding_.load() > 0) {
        return false;
    }
    if (client_ != nullptr) {
        client_->unregisterCallback(onPrePositionDataCallback, this);
    }
    client_ = &client;
    reset();
    outstanding_.fetch_add(static_cast<int32_t>(kQueryCount));
    IbrelMessageBuffer buffer;
    for (uint32_t n = 0; n < kIbrelPresetCount; ++n) {
        for (uint32_t property = kPresetDefined; property <= kPresetZoom; ++property) {
            buffer.writeHeader(kIbrelOpQuery, kIbrelServerPtz, presetObject(n, property), kIbrelMemberRead);
            voqplus::VoqOutputStream payload;
            payload.write(buffer.data(), buffer.size());
            client.sendRequest(0, kIbrelRequestCode, payload, onPrePositionDataCallback, this);
        }
    }
    return true;
}

void IbrelPresetQuery::cancel() {
    if (client_ != nullptr) {
        client_->unregisterCallback(onPrePositionDataCallback, this);
    }
    if (queue_ != nullptr) {
        queue_->invalidateContext(this, nullptr);
    }
    outstanding_.store(0);
}

void IbrelPresetQuery::decode(voqplus::VoqInputStream& payload) {
    const size_t length = payload.remaining();
    uint8_t header[kIbrelHeaderSize];
    if (!payload.read(header, sizeof header)) {
        return;
    }
    const uint8_t low = header[4];
    const uint32_t n = low >> 4;
    const uint32_t property = low & 0x0F;
    IbrelPreset& preset = presets_[n];
    uint16_t raw = 0;
    switch (property) {
    case kPresetDefined:
        if (payload.readUShort(raw)) {
            preset.defined = raw != 0 ? 1 : 0;
        }
        break;
    case kPresetName: {
        preset.number = n;
        const uint32_t units =
            std::min<uint32_t>(static_cast<uint32_t>((length - kIbrelHeaderSize) / 2), kIbrelPresetNameUnits);
        uint32_t i = 0;
        for (; i < units && payload.readUShort(raw); ++i) {
            preset.name[i] = static_cast<char16_t>(raw);
        }
        preset.name[i] = 0;
        break;
    }
    case kPresetPan:
        if (payload.readUShort(raw)) {
            preset.rawPan = raw;
            const unsigned c = static_cast<unsigned>(raw * 5729.57 / 10000);
            const double degrees100 = c <= 36000 ? 36000 - c : c;
            preset.pan = static_cast<float>(std::fmod(kIbrelTwoPi - degrees100 * 0.00017453292, kIbrelTwoPi));
        }
        break;
    case kPresetTilt:
        if (payload.readUShort(raw)) {
            preset.rawTilt = raw;
            const unsigned c = 28700u - static_cast<unsigned>(raw * 5729.57 / 10000);
            const double degrees100 = c < 9000 ? c + 27000.0 : c - 9000.0;
            const double t = std::fmod(kIbrelTwoPi - degrees100 * 0.00017453292, kIbrelTwoPi);
            preset.tilt = static_cast<float>(t >= kIbrelPi ? t - kIbrelTwoPi : t);
        }
        break;
    case kPresetZoom:
        if (payload.readUShort(raw)) {
            preset.rawZoom = raw;
            preset.zoom = static_cast<float>(raw) / kHundredths;
        }
        break;
    default:
        break;
    }
}

void IbrelPresetQuery::onPrePositionDataCallback(void* user, const voqplus::VoqHeader& header,
                                                 voqplus::VoqInputStream& payload) {
    auto* self = static_cast<IbrelPresetQuery*>(user);
    if (!takeOutstanding(self->outstanding_)) {
        return; // an answer after cancel
    }
    if (header.result == 0 && payload.remaining() > kIbrelHeaderSize) {
        self->decode(payload);
    }
    if (self->outstanding_.load() < 1 && self->callback_ != nullptr) {
        if (self->queue_ != nullptr) {
            self->queue_->dispatch(complete, self, nullptr, 0, "video::onPrePositionDataCallback");
        } else {
            self->callback_(self->userData_);
        }
    }
}

void IbrelPresetQuery::complete(void* context, void*, uint64_t) {
    auto* self = static_cast<IbrelPresetQuery*>(context);
    self->callback_(self->userData_);
}

// ---- batched query ----

IbrelBatchedQuery::IbrelBatchedQuery(sys::TaskQueueManaged* queue, IbrelBatchCallback callback,
                                     void* userData)
    : callback_(callback), userData_(userData), queue_(queue) {}

bool IbrelBatchedQuery::send(voqplus::VoqClient* client, const IbrelBatchEntry* entries, uint32_t count) {
    if (outstanding_.load() > 0 || client == nullptr) {
        return false;
    }
    if (count == 0) {
        callback_(userData_, nullptr, 0);
        return true;
    }
    KV_CHECK_MSG(count <= MAX_NUM_CMDS, "numCommands <= MAX_NUM_CMDS");
    count = std::min(count, MAX_NUM_CMDS);
    client_ = client;
    {
        sys::ScopedLock lock(tableMutex_);
        outstanding_.store(static_cast<int32_t>(count));
        count_ = count;
        failures_.store(0);
        for (uint32_t i = 0; i < count; ++i) {
            table_[i] = entries[i];
            table_[i].valueLength = 0;
        }
    }
    IbrelMessageBuffer buffer;
    for (uint32_t i = 0; i < count; ++i) {
        const IbrelBatchEntry& entry = entries[i];
        buffer.writeHeader(kIbrelOpQuery, kIbrelServerBatch, entry.object, entry.member);
        if (entry.member == 2 || entry.member == 3) {
            if (entry.valueLength == 2) {
                buffer.writeU16(entry.value16());
            } else if (entry.valueLength == 4) {
                buffer.writeU32(entry.value32());
            } else {
                buffer.write(entry.value, std::min<uint32_t>(entry.valueLength, sizeof entry.value));
            }
        }
        voqplus::VoqOutputStream payload;
        payload.write(buffer.data(), buffer.size());
        client->sendRequest(0, kIbrelRequestCode, payload, onResponse, this,
                            reinterpret_cast<void*>(static_cast<uintptr_t>(entry.object)));
    }
    return true;
}

void IbrelBatchedQuery::cancel() {
    reset();
}

int32_t IbrelBatchedQuery::reset() {
    if (client_ != nullptr) {
        client_->unregisterCallback(onResponse, this);
    }
    if (queue_ != nullptr) {
        queue_->invalidateContext(this, nullptr);
    }
    return outstanding_.exchange(0);
}

void IbrelBatchedQuery::store(voqplus::VoqInputStream& payload) {
    uint8_t operation = 0;
    uint16_t server = 0;
    uint16_t object = 0;
    uint8_t member = 0;
    payload.readOctet(operation);
    payload.readUShort(server);
    payload.readUShort(object);
    payload.readOctet(member);
    const size_t size = payload.remaining();
    if (size > 4) {
        return; // values of more than 4 bytes have no room in the table
    }
    sys::ScopedLock lock(tableMutex_);
    for (uint32_t i = 0; i < count_; ++i) {
        IbrelBatchEntry& entry = table_[i];
        if (entry.object != object || entry.member != member) {
            continue;
        }
        uint16_t v16 = 0;
        uint32_t v32 = 0;
        if (size == 2 && payload.readUShort(v16)) {
            std::memcpy(entry.value, &v16, sizeof v16);
        } else if (size == 4 && payload.readULong(v32)) {
            std::memcpy(entry.value, &v32, sizeof v32);
        } else if (payload.read(entry.value, size)) {
            entry.valueLength = static_cast<uint32_t>(size);
        }
        return;
    }
}

void IbrelBatchedQuery::onResponse(void* user, const voqplus::VoqHeader& header,
                                   voqplus::VoqInputStream& payload) {
    auto* self = static_cast<IbrelBatchedQuery*>(user);
    if (!takeOutstanding(self->outstanding_)) {
        return; // an answer after cancel or reset
    }
    if (header.result != 0 || payload.remaining() < kIbrelHeaderSize) {
        self->failures_.fetch_add(1);
        payload.skip(std::min(payload.remaining(), kIbrelHeaderSize));
    } else {
        self->store(payload);
    }
    if (self->outstanding_.load() > 0 || self->callback_ == nullptr) {
        return;
    }
    IbrelBatchEntry copy[MAX_NUM_CMDS];
    uint32_t count = 0;
    {
        sys::ScopedLock lock(self->tableMutex_);
        count = self->count_;
        std::memcpy(copy, self->table_, count * sizeof(IbrelBatchEntry));
    }
    if (self->queue_ != nullptr) {
        self->queue_->dispatch(complete, self, copy, count * sizeof(IbrelBatchEntry),
                               "video::IbrelBatchedQuery::onResponse");
    } else {
        self->callback_(self->userData_, copy, count * sizeof(IbrelBatchEntry));
    }
}

void IbrelBatchedQuery::complete(void* context, void* payload, uint64_t size) {
    auto* self = static_cast<IbrelBatchedQuery*>(context);
    self->callback_(self->userData_, static_cast<const IbrelBatchEntry*>(payload), size);
}

} // namespace video
