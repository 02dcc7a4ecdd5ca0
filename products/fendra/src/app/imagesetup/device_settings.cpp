#include "imagesetup/device_settings.h"

#include "sys/task_queue.h"
#include "sys/thread_checker.h"
#include "utils/string.h"
#include "video/device.h"
#include "video/device_info.h"
#include "voqplus/client.h"
#include "voqplus/stream.h"
#include "voqplus/system.h"
#include "voqplus/types.h"

#include <cmath>
#include <cstring>
#include <numbers>

namespace {

constexpr uint16_t kSettingsServerLens = 4;
constexpr uint16_t kSettingsServerHead = 6;
constexpr uint16_t kSettingsOrientationKind = 282;
constexpr uint16_t kSettingsSceneMode = 512;
constexpr uint16_t kSettingsSceneNames = 515;
constexpr uint16_t kSettingsFeatures = 1312;
constexpr uint8_t kSettingsGet = 1;
constexpr uint8_t kSettingsSet = 2;
constexpr uint8_t kSettingsCount = 11;
constexpr int32_t kSettingsReadCount = 13;
// The hardware type without an orientation kind, and those that may also be canted.
constexpr uint8_t kSettingsTypeWithoutKind = 0x9A;
constexpr uint8_t kSettingsCantedTypes[] = {0x72, 0x87, 0x9C};
constexpr double kSettingsTwoTo31 = 2147483648.0;
constexpr double kSettingsTwoTo32 = 4294967296.0;

// Reads {u16 length including the 4-byte head, u16 type, body} entries while a head fits; an entry whose
// body runs past the end is passed over and the next head is read from the current position.
template<class Handler>
void forEachSettingsEntry(voqplus::VoqInputStream& in, Handler&& handler) {
    while (in.remaining() >= 4) {
        uint16_t length = 0;
        uint16_t type = 0;
        (void)in.readUShort(length);
        (void)in.readUShort(type);
        const size_t body = length >= 4 ? length - 4u : 0u;
        if (in.remaining() < body) {
            continue;
        }
        const size_t end = in.position() + body;
        handler(type, length, in);
        (void)in.setPosition(end);
    }
}

bool settingsHasVideoInputLine(uint32_t code) {
    switch (code) {
    case kConfVideoInputFormatExRead:
    case kConfVideoInputFormatExVerbose:
    case kConfCameraOrientationRead:
    case kConfCameraPositionOptions:
    case kConfCameraSurroundingRead:
    case kConfCameraSurroundingOptions:
    case kConfSensorOrientationRead:
        return true;
    default:
        return false;
    }
}

uint16_t settingsVideoInputLine(video::Device* device) {
    return static_cast<uint16_t>(device->getLine());
}

} // namespace

void DeviceSettings::State::reset() {
    *this = State{};
}

bool DeviceSettings::State::setCurrentFormat(int32_t id) {
    formatId = id;
    formatIndex = 0;
    for (size_t i = 0; i < sensorModes.size(); ++i) {
        if (sensorModes[i].formatId == id) {
            formatIndex = static_cast<int32_t>(i);
            mirrorCapable = (sensorModes[i].modeMask & (1u << mirroredModeOf(rotationOf(mode)))) != 0;
            return true;
        }
    }
    return false;
}

DeviceSettings::DeviceSettings(sys::TaskQueueManaged* mainQueue) : queue_(mainQueue) {
    for (State& record : records_) {
        record.sceneModes.reserve(32);
        record.sensorModes.reserve(64);
        record.variants.reserve(64);
        freeList_.push_back(&record);
    }
}

DeviceSettings::~DeviceSettings() {
    voqplus::System::unregisterCallback(nullptr, this);
    voqplus::System::unregisterCallback(nullptr, &writeContext_);
    if (queue_ != nullptr) {
        queue_->invalidateContext(this, nullptr);
    }
}

uint8_t DeviceSettings::rotationOf(uint8_t mode) {
    switch (mode) {
    case 2:
    case 3:
        return 2;
    case 4:
    case 5:
        return 4;
    case 6:
    case 7:
        return 6;
    default:
        return 0;
    }
}

uint8_t DeviceSettings::mirroredModeOf(uint8_t mode) {
    return static_cast<uint8_t>(rotationOf(mode) + 1);
}

bool DeviceSettings::isMirroredMode(uint8_t mode) {
    return mode == 1 || mode == 3 || mode == 5 || mode == 7;
}

int32_t DeviceSettings::mountKindFromTilt(float tilt) {
    if (std::fabs(tilt) < 0.0001f) {
        return 1;
    }
    if (std::fabs(tilt - 90.0f) < 0.0001f) {
        return 2;
    }
    return 3;
}

void DeviceSettings::mountPresetAngles(int32_t kind, float out[3]) {
    out[0] = 0;
    out[1] = kind == 2 ? 90.0f : 0.0f;
    out[2] = 0;
}

uint32_t DeviceSettings::angleToWire(float degrees) {
    const auto value = static_cast<int64_t>(static_cast<double>(degrees) / 180.0 * kSettingsTwoTo31);
    return static_cast<uint32_t>(static_cast<uint64_t>(value) & 0xFFFFFFFFu);
}

float DeviceSettings::angleFromWire(uint32_t value) {
    const auto degrees = static_cast<float>(static_cast<double>(value) * 180.0 / kSettingsTwoTo31);
    // The largest values round up to a whole turn in single precision; they stay just under it.
    return degrees < 360.0f ? degrees : std::nextafter(360.0f, 0.0f);
}

bool DeviceSettings::getOrientation(float out[3]) const {
    if (published_ == nullptr || !published_->hasOrientation) {
        return false;
    }
    std::memcpy(out, published_->orientation, sizeof published_->orientation);
    return true;
}

DeviceSettings::State* DeviceSettings::takeRecord() {
    sys::ScopedLock lock(freeMutex_);
    if (freeList_.empty()) {
        return nullptr;
    }
    State* record = freeList_.back();
    freeList_.pop_back();
    return record;
}

void DeviceSettings::giveBack(State* state) {
    if (state == nullptr) {
        return;
    }
    sys::ScopedLock lock(freeMutex_);
    freeList_.push_back(state);
}

void DeviceSettings::dropRead() {
    voqplus::System::unregisterCallback(onResponse, this);
    pending_.store(0);
    giveBack(inProgress_);
    inProgress_ = nullptr;
    device_ = nullptr;
    readClient_ = nullptr;
    // A completion already on its way belongs to the dropped read: its record goes back to the pool.
    queue_->invalidate(this, reportCompleteState, releaseCompleteState);
}

void DeviceSettings::cancel() {
    dropRead();
}

bool DeviceSettings::readSettings(video::Device* device) {
    if (pending_.load() > 0 || device == nullptr) {
        return false;
    }
    dropRead();
    giveBack(published_);
    published_ = nullptr;
    if (stateChanged) {
        stateChanged(nullptr);
    }
    State* record = takeRecord();
    if (record == nullptr) {
        return false;
    }
    record->reset();
    inProgress_ = record;
    device_ = device;
    voqplus::VoqClient& client = device->getClient();
    readClient_ = &client;
    const uintptr_t generation = generation_.fetch_add(1) + 1;

    video::DeviceInfo info;
    const bool known = device->copyDeviceInfo(info);
    const bool withKind = !known || info.deviceType != kSettingsTypeWithoutKind;
    if (withKind) {
        record->allowedOrientationKinds = 2 | 4;
        for (uint8_t type : kSettingsCantedTypes) {
            if (known && info.deviceType == type) {
                record->allowedOrientationKinds |= 8;
            }
        }
    }
    pending_.fetch_add(withKind ? kSettingsReadCount : kSettingsReadCount - 1);

    const uint16_t line = settingsVideoInputLine(device);
    for (uint32_t code :
         {kConfSoftVariantIdRead, kConfSoftVariantIdOptions, kConfVideoInputFormatExRead,
          kConfVideoInputFormatExVerbose, kConfCameraOrientationRead, kConfCameraPositionOptions,
          kConfCameraSurroundingRead, kConfCameraSurroundingOptions, kConfSensorOrientationRead}) {
        sendRead(client, code, line, settingsHasVideoInputLine(code), generation);
    }
    if (withKind) {
        sendIbrelRead(client, kSettingsServerHead, kSettingsOrientationKind, kSettingsGet, false, 0,
                      generation);
    }
    sendIbrelRead(client, kSettingsServerLens, kSettingsSceneMode, kSettingsGet, false, 0, generation);
    sendIbrelRead(client, kSettingsServerLens, kSettingsSceneNames, kSettingsCount, false, 0, generation);
    sendIbrelRead(client, kSettingsServerLens, kSettingsFeatures, kSettingsGet, false, 0, generation);
    return true;
}

void DeviceSettings::sendRead(voqplus::VoqClient& client, uint32_t code, uint16_t line, bool onLine,
                              uintptr_t user) {
    const voqplus::VoqOutputStream empty;
    void* tag = reinterpret_cast<void*>(user);
    if (onLine) {
        client.sendRequest(0, code, client.getSessionId(), line, empty, onResponse, this, tag);
    } else {
        client.sendRequest(0, code, empty, onResponse, this, tag);
    }
}

void DeviceSettings::writeIbrel(voqplus::VoqOutputStream& out, uint16_t server, uint16_t object,
                                uint8_t member, bool withArgument, uint16_t argument) {
    out.writeOctet(kImageSetupIbrelLead);
    out.writeUShort(server);
    out.writeUShort(object);
    out.writeOctet(member);
    if (withArgument) {
        out.writeUShort(argument);
    }
}

void DeviceSettings::sendIbrelRead(voqplus::VoqClient& client, uint16_t server, uint16_t object,
                                   uint8_t member, bool withArgument, uint16_t argument, uintptr_t user) {
    voqplus::VoqOutputStream out;
    writeIbrel(out, server, object, member, withArgument, argument);
    client.sendRequest(0, kConfIbrelCommand, out, onResponse, this, reinterpret_cast<void*>(user));
}

void DeviceSettings::onResponse(void* user, const voqplus::VoqHeader& header,
                                voqplus::VoqInputStream& payload) {
    auto* self = static_cast<DeviceSettings*>(user);
    if (self->inProgress_ == nullptr) {
        return;
    }
    // Raised by a scene-mode count before the subtraction below, so the read cannot complete early.
    if (header.result == 0) {
        self->parseReply(header, payload);
    }
    if (self->pending_.fetch_sub(1) == 1) {
        self->completeRead();
    }
}

void DeviceSettings::parseReply(const voqplus::VoqHeader& header, voqplus::VoqInputStream& payload) {
    State& state = *inProgress_;
    switch (header.code) {
    case kConfSoftVariantIdRead:
        parseVariant(payload, state);
        break;
    case kConfSoftVariantIdOptions:
        parseVariantOptions(payload, state);
        break;
    case kConfVideoInputFormatExRead:
        parseVideoInputFormat(payload, state);
        break;
    case kConfVideoInputFormatExVerbose:
        parseSensorModes(payload, state);
        break;
    case kConfCameraOrientationRead:
        parseOrientation(payload, state);
        break;
    case kConfCameraPositionOptions:
        parsePositionOptions(payload, state);
        break;
    case kConfCameraSurroundingRead:
        parseSurrounding(payload, state);
        break;
    case kConfCameraSurroundingOptions:
        parseSurroundingOptions(payload, state);
        break;
    case kConfSensorOrientationRead:
        parseSensorOrientation(payload, state);
        break;
    case kConfIbrelCommand:
        parseIbrelReply(header, payload);
        break;
    default:
        break;
    }
}

void DeviceSettings::parseVariant(voqplus::VoqInputStream& in, State& state) {
    if (in.remaining() >= 4) {
        (void)in.readULong(state.variantId);
    }
}

void DeviceSettings::parseVariantOptions(voqplus::VoqInputStream& in, State& state) {
    if (in.remaining() < 4) {
        return;
    }
    uint8_t count = 0;
    uint8_t flags = 0;
    (void)in.readOctet(count);
    (void)in.readOctet(flags);
    (void)in.skip(2);
    state.variantChangeKeepsSettings = (flags & 1) != 0;
    state.variants.clear();
    for (uint32_t i = 0; i < count && in.remaining() >= 64; ++i) {
        VariantEntry entry;
        char name[60];
        (void)in.readULong(entry.id);
        (void)in.read(name, sizeof name);
        name[59] = 0;
        utils::utf8ToUtf16(name, entry.name, 62);
        state.variants.push_back(entry);
    }
}

void DeviceSettings::parseVideoInputFormat(voqplus::VoqInputStream& in, State& state) {
    if (in.remaining() < 3) {
        return;
    }
    uint8_t ignored = 0;
    uint8_t format = 0;
    (void)in.readOctet(ignored);
    (void)in.readOctet(format);
    (void)in.readOctet(state.mode);
    state.formatId = format;
}

void DeviceSettings::parseSensorModes(voqplus::VoqInputStream& in, State& state) {
    state.sensorModes.clear();
    forEachSettingsEntry(in, [&](uint16_t type, uint16_t length, voqplus::VoqInputStream& body) {
        if (type != 0 || length < 20) {
            return;
        }
        SensorModeEntry entry;
        uint8_t reserved = 0;
        (void)body.readOctet(entry.formatId);
        (void)body.readOctet(entry.flags);
        (void)body.readOctet(entry.modeMask);
        (void)body.readOctet(reserved);
        (void)body.readULong(entry.width);
        (void)body.readULong(entry.height);
        (void)body.readULong(entry.frameRate);
        entry.hdr = static_cast<uint8_t>(entry.flags & 0x0E);
        entry.flags &= 1;
        state.sensorModes.push_back(entry);
    });
}

void DeviceSettings::parseOrientation(voqplus::VoqInputStream& in, State& state) {
    forEachSettingsEntry(in, [&](uint16_t type, uint16_t length, voqplus::VoqInputStream& body) {
        uint32_t value = 0;
        if (type == 0) {
            state.hasOrientation = false;
        } else if (type == 1 && length >= 8) {
            state.hasOrientation = true;
            (void)body.readULong(value);
            state.orientation[0] = angleFromWire(value);
        } else if (type == 2 && length >= 16) {
            state.hasOrientation = true;
            for (float& angle : state.orientation) {
                (void)body.readULong(value);
                angle = angleFromWire(value);
            }
        }
    });
}

void DeviceSettings::parsePositionOptions(voqplus::VoqInputStream& in, State& state) {
    if (in.remaining() >= 3) {
        state.positionOption = in.size() > 3 && in.data()[3] == 2;
    }
}

void DeviceSettings::parseSurrounding(voqplus::VoqInputStream& in, State& state) {
    forEachSettingsEntry(in, [&](uint16_t type, uint16_t length, voqplus::VoqInputStream& body) {
        if (type == 0) {
            state.surroundingKind = 1;
        } else if (type == 1 && length >= 8) {
            int32_t fixed = 0;
            (void)body.readInt(fixed);
            state.height = static_cast<float>(fixed / 65536.0);
            state.surroundingKind = 2;
        }
    });
}

void DeviceSettings::parseSurroundingOptions(voqplus::VoqInputStream& in, State& state) {
    if (in.remaining() >= 4) {
        uint8_t first = 0;
        (void)in.readOctet(first);
        state.heightSupported = first != 0;
    }
}

void DeviceSettings::parseSensorOrientation(voqplus::VoqInputStream& in, State& state) {
    int found = 0;
    forEachSettingsEntry(in, [&](uint16_t type, uint16_t length, voqplus::VoqInputStream& body) {
        if ((type != 2 && type != 3) || length < 12) {
            return;
        }
        uint32_t value = 0;
        (void)body.readULong(value);
        const auto angle = static_cast<float>(value * (2.0 * std::numbers::pi) / kSettingsTwoTo32);
        (type == 2 ? state.sensorAngleA : state.sensorAngleB) = angle;
        ++found;
    });
    if (found >= 2) {
        state.features |= kFeatureSensorOrientation;
    }
}

void DeviceSettings::parseIbrelReply(const voqplus::VoqHeader& header, voqplus::VoqInputStream& in) {
    if (in.remaining() < 6) {
        return;
    }
    State& state = *inProgress_;
    uint8_t lead = 0;
    uint16_t server = 0;
    uint16_t object = 0;
    uint8_t member = 0;
    (void)in.readOctet(lead);
    (void)in.readUShort(server);
    (void)in.readUShort(object);
    (void)in.readOctet(member);
    uint16_t value = 0;
    if (server == kSettingsServerHead && object == kSettingsOrientationKind) {
        if (in.readUShort(value)) {
            state.orientationKind = value <= 2 ? value + 1 : 0;
        }
        return;
    }
    if (server != kSettingsServerLens) {
        return;
    }
    if (object == kSettingsSceneMode && member == kSettingsGet) {
        (void)in.readUShort(state.sceneMode);
    } else if (object == kSettingsSceneNames && member == kSettingsCount) {
        if (device_ == nullptr || readClient_ == nullptr || !in.readUShort(value)) {
            return;
        }
        for (uint16_t i = 1; i <= value; ++i) {
            pending_.fetch_add(1);
            voqplus::VoqOutputStream out;
            writeIbrel(out, kSettingsServerLens, kSettingsSceneNames, kSettingsGet, true, i);
            readClient_->sendRequest(0, kConfIbrelCommand, out, onResponse, this,
                                     reinterpret_cast<void*>(uintptr_t{i}));
        }
    } else if (object == kSettingsSceneNames && member == kSettingsGet) {
        SceneModeEntry entry;
        entry.index = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(header.tag));
        const size_t limit = in.remaining() < 118 ? in.remaining() / 2 : 59;
        char16_t units[60] = {};
        size_t n = 0;
        while (n < limit && in.remaining() >= 2) {
            uint16_t unit = 0;
            (void)in.readUShort(unit);
            units[n++] = static_cast<char16_t>(unit);
            if (unit == 0) {
                break;
            }
        }
        std::memcpy(entry.name, units, sizeof(char16_t) * 20);
        entry.name[20] = 0;
        state.sceneModes.push_back(entry);
    } else if (object == kSettingsFeatures) {
        uint8_t b[7] = {};
        const size_t n = in.remaining() < 7 ? in.remaining() : 7;
        (void)in.read(b, n);
        if (n >= 4) {
            state.features |= ((b[3] >> 2) & 1u) << 1 | ((b[3] >> 3) & 1u) << 2 | ((b[1] >> 1) & 1u);
        }
        if (n >= 7) {
            state.features |= (b[6] & 1u) << 4;
        }
    }
}

void DeviceSettings::completeRead() {
    State& state = *inProgress_;
    state.variantIndex = 0;
    for (size_t i = 0; i < state.variants.size(); ++i) {
        if (state.variants[i].id == state.variantId) {
            state.variantIndex = static_cast<int32_t>(i);
            break;
        }
    }
    state.sceneModeIndex = 0;
    for (size_t i = 0; i < state.sceneModes.size(); ++i) {
        if (state.sceneModes[i].index == state.sceneMode) {
            state.sceneModeIndex = static_cast<uint16_t>(i);
            break;
        }
    }
    state.setCurrentFormat(state.formatId);
    if (state.sensorModes.empty()) {
        state.sensorModes.push_back(SensorModeEntry{});
    }
    const Published message{inProgress_, generation_.load()};
    inProgress_ = nullptr;
    device_ = nullptr;
    readClient_ = nullptr;
    queue_->dispatch(reportCompleteState, this, &message, sizeof message,
                     "DeviceSettings::reportCompleteState");
}

void DeviceSettings::reportCompleteState(void* context, void* payload, uint64_t size) {
    auto* self = static_cast<DeviceSettings*>(context);
    KV_ASSERT_OWNER_THREAD(self->thread_);
    Published message{};
    if (size != sizeof message) {
        return;
    }
    std::memcpy(&message, payload, sizeof message);
    if (message.generation != self->generation_.load()) {
        self->giveBack(message.state);
        return;
    }
    self->giveBack(self->published_);
    self->published_ = message.state;
    if (self->stateChanged) {
        self->stateChanged(self->published_);
    }
}

void DeviceSettings::releaseCompleteState(void* context, void* payload, uint64_t size) {
    Published message{};
    if (size == sizeof message) {
        std::memcpy(&message, payload, sizeof message);
        static_cast<DeviceSettings*>(context)->giveBack(message.state);
    }
}

void DeviceSettings::sendWrite(video::Device* device, uint32_t code, const voqplus::VoqOutputStream& payload,
                               uint32_t user, bool onVideoLine, bool factoryDefaults) {
    voqplus::VoqClient& client = device->getClient();
    const uintptr_t tag = uintptr_t{user} | (factoryDefaults ? uintptr_t{1} << 16 : 0);
    if (onVideoLine) {
        client.sendRequest(0, code, client.getSessionId(), settingsVideoInputLine(device), payload,
                           onWriteResponse, &writeContext_, reinterpret_cast<void*>(tag));
    } else {
        client.sendRequest(0, code, payload, onWriteResponse, &writeContext_, reinterpret_cast<void*>(tag));
    }
}

void DeviceSettings::onWriteResponse(void* user, const voqplus::VoqHeader& header, voqplus::VoqInputStream&) {
    DeviceSettings* self = static_cast<WriteContext*>(user)->owner;
    const auto tag = reinterpret_cast<uintptr_t>(header.tag);
    const Completion completion{static_cast<uint32_t>(tag & 0xFFFF), header.result,
                                static_cast<uint32_t>(tag >> 16 & 1)};
    self->queue_->dispatch(reportCommandCompletion, self, &completion, sizeof completion,
                           "DeviceSettings::reportCommandCompletion");
}

void DeviceSettings::reportCommandCompletion(void* context, void* payload, uint64_t size) {
    auto* self = static_cast<DeviceSettings*>(context);
    KV_ASSERT_OWNER_THREAD(self->thread_);
    Completion completion{};
    if (size != sizeof completion) {
        return;
    }
    std::memcpy(&completion, payload, sizeof completion);
    // A new variant takes effect once the camera accepted it: only then does it restart.
    if (completion.code == Variant && completion.result == 0 && self->variantWritten) {
        self->variantWritten(completion.factoryDefaults != 0);
    }
    if (self->commandCompleted) {
        self->commandCompleted(completion.code, completion.result);
    }
}

bool DeviceSettings::writeVariant(video::Device* device, uint32_t index) {
    if (device == nullptr || published_ == nullptr || index >= published_->variants.size()) {
        return false;
    }
    voqplus::VoqOutputStream out;
    out.writeULong(published_->variants[index].id);
    sendWrite(device, kConfSoftVariantIdWrite, out, Variant, false, !published_->variantChangeKeepsSettings);
    return true;
}

bool DeviceSettings::writeSceneMode(video::Device* device, uint32_t index) {
    if (device == nullptr || published_ == nullptr || index >= published_->sceneModes.size()) {
        return false;
    }
    if (commandStarted) {
        commandStarted(SceneMode);
    }
    voqplus::VoqOutputStream out;
    writeIbrel(out, kSettingsServerLens, kSettingsSceneMode, kSettingsSet, true,
               static_cast<uint16_t>(published_->sceneModes[index].index));
    sendWrite(device, kConfIbrelCommand, out, SceneMode, false, false);
    return true;
}

void DeviceSettings::writeOrientationKind(video::Device* device, int32_t kind) {
    if (device == nullptr || published_ == nullptr) {
        return;
    }
    if (commandStarted) {
        commandStarted(OrientationKind);
    }
    const uint16_t wire = kind == 2 ? 1 : kind == 3 ? 2 : 0;
    voqplus::VoqOutputStream out;
    writeIbrel(out, kSettingsServerHead, kSettingsOrientationKind, kSettingsSet, true, wire);
    sendWrite(device, kConfIbrelCommand, out, OrientationKind, false, false);
}

void DeviceSettings::writeOrientation(video::Device* device, const float* angles) {
    if (device == nullptr) {
        return;
    }
    if (commandStarted) {
        commandStarted(Orientation);
    }
    voqplus::VoqOutputStream out;
    if (angles != nullptr) {
        out.writeUShort(16);
        out.writeUShort(2);
        for (int i = 0; i < 3; ++i) {
            out.writeULong(angleToWire(angles[i]));
        }
    } else {
        out.writeUShort(4);
        out.writeUShort(0);
    }
    sendWrite(device, kConfCameraOrientationWrite, out, Orientation, true, false);
}

void DeviceSettings::writeSurrounding(video::Device* device, bool enabled, float height) {
    if (device == nullptr) {
        return;
    }
    if (commandStarted) {
        commandStarted(Surrounding);
    }
    voqplus::VoqOutputStream out;
    if (enabled) {
        out.writeUShort(8);
        out.writeUShort(1);
        out.writeInt(static_cast<int32_t>(static_cast<double>(height) * 65536.0));
    } else {
        out.writeUShort(4);
        out.writeUShort(0);
    }
    sendWrite(device, kConfCameraSurroundingWrite, out, Surrounding, true, false);
}

void DeviceSettings::writeVideoInputFormat(video::Device* device, int32_t formatId, uint8_t rotation,
                                           bool mirrored, uint32_t code) {
    if (device == nullptr || published_ == nullptr) {
        return;
    }
    if (formatId == -1) {
        formatId = published_->formatId;
    }
    const uint8_t mode = mirrored ? mirroredModeOf(rotation) : rotationOf(rotation);
    published_->mode = mode;
    published_->setCurrentFormat(formatId);
    if (commandStarted) {
        commandStarted(code);
    }
    voqplus::VoqOutputStream out;
    out.writeOctet(0);
    out.writeOctet(static_cast<uint8_t>(formatId));
    out.writeOctet(mode);
    out.writeOctet(0);
    for (int i = 0; i < 3; ++i) {
        out.writeULong(0);
    }
    sendWrite(device, kConfVideoInputFormatExWrite, out, code, true, false);
}

void DeviceSettings::setRotation(video::Device* device, uint8_t rotation) {
    if (published_ == nullptr) {
        return;
    }
    writeVideoInputFormat(device, -1, rotation, isMirroredMode(published_->mode), Rotation);
}

void DeviceSettings::setMirror(video::Device* device, bool on) {
    if (published_ == nullptr) {
        return;
    }
    writeVideoInputFormat(device, -1, rotationOf(published_->mode), on, Mirror);
}

uint32_t DeviceSettings::selectSensorMode(video::Device* device, int32_t index) {
    if (published_ == nullptr) {
        return 0;
    }
    const State& state = *published_;
    const uint8_t rotation = rotationOf(state.mode);
    const bool mirrored = isMirroredMode(state.mode);
    if (index < 0 || static_cast<size_t>(index) >= state.sensorModes.size()) {
        writeVideoInputFormat(device, -1, rotation, mirrored, SensorMode);
        return 0;
    }
    const SensorModeEntry entry = state.sensorModes[static_cast<size_t>(index)];
    if ((entry.modeMask & (1u << state.mode)) != 0) {
        writeVideoInputFormat(device, entry.formatId, rotation, mirrored, SensorMode);
        return 0;
    }
    uint32_t refused = 0;
    if ((entry.modeMask & (1u << rotation)) == 0) {
        refused |= 1;
    }
    const bool offersMirror = (entry.modeMask & (1u << mirroredModeOf(rotation))) != 0;
    if (offersMirror != mirrored) {
        refused |= 2;
    }
    return refused;
}
