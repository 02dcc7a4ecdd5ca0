// Gathering a logged-in camera's information in three phases of reads: boot state; versions, capabilities,
// addresses, MAC, relay, lines, lens and calibration; then name and mounting position. All answers run on
// library threads under the device lock and carry the generation of the gathering as their tag, so answers
// of an interrupted gathering are dropped.

#include "device_log.h"
#include "device_manager_impl.h"
#include "utils/ip_address.h"
#include "utils/string.h"
#include "video/device_impl.h"
#include "video/ibrel.h"

#include <voqplus/codes.h>
#include <voqplus/system.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace video {

namespace {

constexpr uint32_t kBootState = 0x09E30830;
constexpr uint32_t kEncoderResolution = 0x0B4B0C30;
constexpr uint32_t kCameraCalibration = 0x0C340C30;
constexpr uint32_t kLensCurve = 0x0BE60C30;
constexpr uint32_t kRecorderRelays = 0xDC020C30;
constexpr uint32_t kHardwareVersion = 0x002E1030;
constexpr uint32_t kSoftwareVersion = 0x002F1030;
constexpr uint32_t kRelayState = 0x01C10030;
constexpr uint32_t kCapabilities = 0x0B600C30;
constexpr uint32_t kIpText = 0x007C1030;
constexpr uint32_t kUnnamedText = 0x0B061030;
constexpr uint32_t kMacAddress = 0x00BC0C30;
constexpr uint32_t kVirtualLines = 0x0BF40C30;
constexpr uint32_t kCameraName = 0x00191430;
constexpr uint32_t kPositionOptions = 0x0BE00C30;
constexpr uint32_t kPosition = 0x0BDF0C30;
constexpr uint32_t kOrientation = 0x0BE50C30;
constexpr uint32_t kSurroundingOptions = 0x0BE20C30;
constexpr uint32_t kSurrounding = 0x0BE10C30;

constexpr double kGatherPi = 3.14159265358979323846;
// Cameras and encoders with firmware above this one are supported.
constexpr uint32_t kGatherNewestUnsupportedFirmware = 0x053BFFFFu;
// From this firmware (6.30.0065) on, a user may use one feature more.
constexpr uint32_t kGatherUserFeatureFirmware = 0x061E0041u;
// The features each account level may use.
constexpr uint32_t kGatherUserFeatures = 0x000F011Fu;
constexpr uint32_t kGatherUserFeaturesBefore = 0x000B011Fu;
constexpr uint32_t kGatherServiceFeatures = 0x001F011Fu;
constexpr uint32_t kGatherLiveFeatures = 0x00000103u;
constexpr uint32_t kFirstBootRetryMs = 250;
constexpr uint32_t kMaxBootRetryMs = 4000;

void* tagOf(int32_t generation) {
    return reinterpret_cast<void*>(static_cast<intptr_t>(generation));
}

int32_t generationOf(void* tag) {
    return static_cast<int32_t>(reinterpret_cast<intptr_t>(tag));
}

void readText(voqplus::VoqInputStream& payload, char* buffer, size_t size) {
    payload.readString(buffer, size);
}

// Entries {length u16, tag u16, value}; an entry longer than what is left is not read, and the next four
// bytes are taken as the next entry. `visit` gets the tag, the entry length and a stream over the value.
template<class Visit>
void forEachEntry(voqplus::VoqInputStream& payload, size_t minimumLeft, Visit visit) {
    while (payload.remaining() > minimumLeft) {
        uint16_t length = 0;
        uint16_t tag = 0;
        payload.readUShort(length);
        payload.readUShort(tag);
        const size_t valueSize = length >= 4 ? length - 4u : 0u;
        if (valueSize > payload.remaining()) {
            continue;
        }
        voqplus::VoqInputStream value(payload.current(), valueSize);
        visit(tag, length, value);
        payload.skip(valueSize);
    }
}

float fixed16(uint32_t raw) {
    return static_cast<float>(static_cast<int32_t>(raw)) / 65536.0f;
}

double angle64(uint32_t high, uint32_t low) {
    const uint64_t v = static_cast<uint64_t>(high) << 32 | low;
    return static_cast<double>(v) * std::ldexp(1.0, -63) * kGatherPi;
}

void readCameraPosition(voqplus::VoqInputStream& payload, DeviceInfo& info) {
    forEachEntry(payload, 3, [&](uint16_t tag, uint16_t length, voqplus::VoqInputStream& value) {
        if (tag == 0) {
            info.positionKind = 1;
        } else if (tag == 1 && length > 15) {
            float v[3];
            for (float& f : v) {
                uint32_t raw = 0;
                value.readULong(raw);
                f = fixed16(raw);
            }
            info.positionKind = 3;
            std::memcpy(info.positionValues, v, sizeof v);
        } else if (tag == 2 && length > 23) {
            uint32_t w[5] = {};
            for (uint32_t& x : w) {
                value.readULong(x);
            }
            double roll = angle64(w[0], w[1]);
            const double b = angle64(w[2], w[3]);
            const double height = static_cast<double>(w[4]) / 65536.0;
            if (roll > kGatherPi) {
                roll -= 2 * kGatherPi;
            }
            double tilt = 0;
            if (b <= kGatherPi / 2) {
                tilt = b;
            } else if (b < kGatherPi) {
                tilt = kGatherPi - b;
            } else if (b > kGatherPi) {
                tilt = std::fmod(b, kGatherPi / 2) - kGatherPi / 2;
            }
            const double values[3] = {tilt, roll, height};
            info.positionKind = 2;
            std::memcpy(info.positionValues, values, sizeof info.positionValues);
        }
    });
}

void readOrientation(voqplus::VoqInputStream& payload, DeviceInfo& info) {
    std::fill(std::begin(info.orientationAngles), std::end(info.orientationAngles), 0.0f);
    auto angle = [](uint32_t raw) { return static_cast<float>(raw * 2.0 * kGatherPi / 4294967296.0); };
    forEachEntry(payload, 3, [&](uint16_t tag, uint16_t length, voqplus::VoqInputStream& value) {
        uint32_t raw = 0;
        if (tag == 0) {
            info.orientationKind = 1;
        } else if (tag == 1 && length > 7 && value.readULong(raw)) {
            info.orientationAngles[0] = angle(raw);
            info.orientationKind = 2;
        } else if (tag == 2 && length > 15) {
            for (float& a : info.orientationAngles) {
                value.readULong(raw);
                a = angle(raw);
            }
            info.orientationKind = 3;
        }
    });
}

void readSurrounding(voqplus::VoqInputStream& payload, DeviceInfo& info) {
    forEachEntry(payload, 3, [&](uint16_t tag, uint16_t length, voqplus::VoqInputStream& value) {
        uint32_t raw = 0;
        if (tag == 1 && length > 7 && value.readULong(raw)) {
            info.surroundingValue = fixed16(raw);
            info.surroundingKind = 2;
        }
    });
}

// The last ';'-separated field of a lens curve text is the half opening angle in degrees.
void readLensCurve(voqplus::VoqInputStream& payload, DeviceInfo& info) {
    forEachEntry(payload, 4, [&](uint16_t tag, uint16_t length, voqplus::VoqInputStream& value) {
        if (tag != 1 || length == 4) {
            return;
        }
        std::string text(reinterpret_cast<const char*>(value.current()), value.remaining());
        text.resize(std::strlen(text.c_str()));
        if (!text.empty() && text.back() == ';') {
            text.pop_back();
        }
        const size_t semicolon = text.rfind(';');
        const std::string last = semicolon == std::string::npos ? text : text.substr(semicolon + 1);
        if (std::strtod(last.c_str(), nullptr) * 2 > 150) {
            info.wideAngleLens = 1;
        }
    });
}

void readVirtualLines(voqplus::VoqInputStream& payload, uint32_t line, uint16_t& virtualLine) {
    uint16_t entrySize = 0;
    if (payload.remaining() < 4 || !payload.skip(2) || !payload.readUShort(entrySize) || entrySize <= 3) {
        return;
    }
    while (payload.remaining() >= entrySize) {
        uint16_t entryLine = 0;
        uint16_t entryVirtual = 0;
        payload.readUShort(entryLine);
        payload.readUShort(entryVirtual);
        payload.skip(entrySize - 4u);
        if (entryLine == line) {
            virtualLine = entryVirtual;
        }
    }
}

} // namespace

void DeviceImpl::sendGather(uint32_t code, uint16_t number, const voqplus::VoqOutputStream& payload) {
    client_->sendRequest(0, code, client_->getSessionId(), number, payload, onGatherResponse, this,
                         tagOf(gather_.generation));
}

void DeviceImpl::startGathering() {
    sys::ScopedLock lock(lock_);
    const int32_t generation = gather_.generation + 1;
    resetGatherInfo(generation);
    gather_.outstanding = 1;
    gather_.phase = GS_Phase_0;
    sendGather(kBootState, 0, voqplus::noPayload());
}

void DeviceImpl::requestDeviceInfo() {
    sys::ScopedLock lock(lock_);
    bootRetryDelayMs_ = 0;
    const uint16_t line = static_cast<uint16_t>(line_);
    voqplus::VoqOutputStream resolution;
    resolution.writeOctet(static_cast<uint8_t>(line_));
    resolution.writeOctet(1);
    sendGather(kEncoderResolution, 0, resolution);
    voqplus::VoqOutputStream zeros;
    zeros.writeULong(0);
    sendGather(kCameraCalibration, line, zeros);
    sendGather(kLensCurve, line, voqplus::noPayload());
    int32_t count = 11;
    if (knownKind_ == kDeviceKindRecorder) {
        voqplus::VoqOutputStream query;
        query.writeUShort(1);
        query.writeUShort(0);
        query.writeULong(0);
        sendGather(kRecorderRelays, 0, query);
        ++count;
    }
    sendGather(kHardwareVersion, 0, voqplus::noPayload());
    sendGather(kSoftwareVersion, 0, voqplus::noPayload());
    sendGather(kRelayState, 1, voqplus::noPayload());
    sendGather(kCapabilities, 0, voqplus::noPayload());
    sendGather(kIpText, 0, voqplus::noPayload());
    sendGather(kUnnamedText, 0, voqplus::noPayload());
    sendGather(kMacAddress, 0, voqplus::noPayload());
    sendGather(kVirtualLines, 0, voqplus::noPayload());
    gather_.outstanding += count;
    gather_.phase = GS_Phase_1;
}

void DeviceImpl::requestPhase2() {
    const uint16_t n =
        gather_.info.capabilities.capability25 > 0 ? gather_.virtualLine : static_cast<uint16_t>(line_);
    sendGather(kCameraName, static_cast<uint16_t>(line_), voqplus::noPayload());
    sendGather(kPositionOptions, 0, voqplus::noPayload());
    sendGather(kPosition, n, voqplus::noPayload());
    sendGather(kOrientation, n, voqplus::noPayload());
    sendGather(kSurroundingOptions, 0, voqplus::noPayload());
    sendGather(kSurrounding, n, voqplus::noPayload());
    gather_.outstanding += 6;
    gather_.phase = GS_Phase_2;
}

void DeviceImpl::onGatherResponse(void* user, const voqplus::VoqHeader& header,
                                  voqplus::VoqInputStream& payload) {
    auto* self = static_cast<DeviceImpl*>(user);
    if (header.code == kRecorderRelays && header.result == 0) {
        // Outside the device lock: applying them takes the manager's devices lock, which is taken before
        // device locks everywhere else.
        const size_t start = payload.position();
        self->manager_->applyRelayRecords(payload);
        payload.setPosition(start);
    }
    sys::ScopedLock lock(self->lock_);
    self->handleGatherAnswer(header, payload);
}

void DeviceImpl::handleGatherAnswer(const voqplus::VoqHeader& header, voqplus::VoqInputStream& payload) {
    if (generationOf(header.tag) != gather_.generation) {
        return; // an answer of an earlier gathering
    }
    if (gather_.outstanding <= 0 || gather_.phase == GS_None || gather_.phase == GS_Done) {
        logDeviceProblem(url_, "drops a gather answer that nothing waits for", header.code, header.result);
        return;
    }
    --gather_.outstanding;
    if (header.result == voqplus::kInvalidAuthorizationLevel) {
        setState(DS_Unauthorized);
        return;
    }
    if (header.result != 0) {
        if (!handleGatherFailure(header)) {
            return;
        }
    } else {
        applyGatherValue(header, payload);
    }
    if (gather_.outstanding != 0 || header.code == kBootState) {
        return;
    }
    if (gather_.phase == GS_Phase_1) {
        requestPhase2();
    } else if (gather_.phase == GS_Phase_2) {
        finishGathering(header.result);
    } else {
        logDeviceProblem(url_, "ends a gathering phase out of order", header.code, gather_.phase);
    }
}

// False when the gathering stops here.
bool DeviceImpl::handleGatherFailure(const voqplus::VoqHeader& header) {
    switch (header.code) {
    case kBootState:
        if (header.result == voqplus::kInvalidCmd) {
            requestDeviceInfo();
            return true;
        }
        break;
    case kCapabilities:
        if (applyDeviceTypeDefaults(gather_.info.deviceType, gather_.info.capabilities)) {
            gather_.capabilityFlags = computeCapabilityFlags(gather_.info.capabilities);
        }
        return true;
    case kVirtualLines:
        gather_.virtualLine = static_cast<uint16_t>(line_);
        return true;
    case kRelayState:
    case kUnnamedText:
    case kEncoderResolution:
    case kCameraCalibration:
    case kLensCurve:
    case kRecorderRelays:
    case kPosition:
        return true;
    default:
        break;
    }
    const bool lastOfPhase0 = gather_.phase == GS_Phase_0 && gather_.outstanding == 0;
    if (lastOfPhase0 || header.result == voqplus::kResponseTimeout) {
        setState(DS_Lost);
        return false;
    }
    return true;
}

void DeviceImpl::applyBootState(voqplus::VoqInputStream& payload) {
    if (gather_.phase != GS_Phase_0) {
        logDeviceProblem(url_, "drops a boot state outside the boot phase", kBootState, gather_.phase);
        return;
    }
    uint32_t value = 0;
    if (payload.remaining() < 4 || (payload.readULong(value) && value == 100)) {
        requestDeviceInfo();
        return;
    }
    scheduleBootRetry();
}

// The camera is still booting: ask again after a delay that doubles up to 4 s, never in a tight loop.
void DeviceImpl::scheduleBootRetry() {
    bootRetryDelayMs_ =
        bootRetryDelayMs_ == 0 ? kFirstBootRetryMs : std::min(bootRetryDelayMs_ * 2, kMaxBootRetryMs);
    voqplus::VoqOutputStream generation;
    generation.writeULong(static_cast<uint32_t>(gather_.generation));
    voqplus::System::setTimer(bootRetryDelayMs_, 0, onBootRetry, this, generation);
}

void DeviceImpl::onBootRetry(void* user, const voqplus::VoqHeader&, voqplus::VoqInputStream& payload) {
    auto* self = static_cast<DeviceImpl*>(user);
    uint32_t generation = 0;
    payload.readULong(generation);
    sys::ScopedLock lock(self->lock_);
    if (static_cast<int32_t>(generation) == self->gather_.generation && self->gather_.phase == GS_Phase_0) {
        self->startGathering();
    }
}

void DeviceImpl::applyGatherValue(const voqplus::VoqHeader& header, voqplus::VoqInputStream& payload) {
    DeviceInfo& info = gather_.info;
    char text[128] = {};
    switch (header.code) {
    case kBootState:
        applyBootState(payload);
        break;
    case kCameraName:
        if (payload.remaining() > 0) {
            readVoqUnicodeString(payload, gather_.name, kDeviceNameUnits);
        }
        break;
    case kHardwareVersion: {
        char hardware[11] = {};
        readText(payload, hardware, sizeof hardware);
        uint8_t type = 0;
        if (parseDeviceTypeCode(hardware, type)) {
            info.deviceType = type;
        }
        break;
    }
    case kSoftwareVersion:
        if (payload.remaining() >= 1) {
            char software[31] = {};
            readText(payload, software, sizeof software);
            uint32_t version = 0;
            if (parseFirmwareVersion(software, version)) {
                info.firmwareVersion = version;
            }
        }
        break;
    case kIpText: {
        readText(payload, text, sizeof text);
        uint8_t ip[net::kIPv4AddressSize];
        if (net::parseIPv4Address(text, ip, net::kIPv4HostAddress) && (flags_ & kDeviceKeepAddresses) == 0) {
            std::memcpy(&gather_.ipv4, ip, net::kIPv4AddressSize);
        }
        break;
    }
    case kMacAddress:
        if (payload.remaining() > 5) {
            payload.read(info.mac, utils::kMacAddressSize);
        }
        break;
    case kRelayState: {
        uint8_t on = 0;
        if (payload.readOctet(on)) {
            gather_.relayState = on != 0 ? 1 : 2;
        }
        break;
    }
    case kUnnamedText:
        readText(payload, text, sizeof text);
        break;
    case kEncoderResolution:
        if (payload.remaining() >= 6) {
            payload.skip(2);
            payload.readUShort(info.capabilities.encoderWidth);
            payload.readUShort(info.capabilities.encoderHeight);
        }
        break;
    case kCapabilities:
        if (!readDeviceCapabilities(payload, info.capabilities, line_)) {
            applyDeviceTypeDefaults(info.deviceType, info.capabilities);
        }
        break;
    case kPosition:
        readCameraPosition(payload, info);
        break;
    case kPositionOptions: {
        uint8_t o[4] = {};
        if (payload.read(o, 4)) {
            info.positionOption = o[1] == 0 ? 0 : o[1] == 1 ? 2 : info.positionOption;
            info.positionOption2 = o[2] == 0 ? 0 : o[2] == 1 ? 2 : o[2] == 2 ? 3 : info.positionOption2;
        }
        break;
    }
    case kSurrounding:
        readSurrounding(payload, info);
        break;
    case kSurroundingOptions: {
        uint8_t first = 0;
        if (payload.remaining() > 3 && payload.readOctet(first)) {
            info.surroundingOption = first != 0 ? 2 : 1;
        }
        break;
    }
    case kOrientation:
        readOrientation(payload, info);
        break;
    case kLensCurve:
        readLensCurve(payload, info);
        break;
    case kVirtualLines:
        readVirtualLines(payload, line_, gather_.virtualLine);
        break;
    case kCameraCalibration:
        if (payload.remaining() >= 1) {
            // A damaged blob keeps what was read before the damage; gathering goes on either way.
            (void)parseCameraCalibration(payload.current(), static_cast<uint32_t>(payload.remaining()),
                                         info.calibrationIntrinsics, info.calibrationPose, nullptr);
        }
        break;
    default:
        break;
    }
}

void DeviceImpl::finishGathering(uint32_t lastResult) {
    DeviceInfo& info = gather_.info;
    applyFirmwareFeatures(info.deviceType, info.firmwareVersion, info.capabilities);
    gather_.capabilityFlags = computeCapabilityFlags(info.capabilities);
    if (lastResult == voqplus::kResponseTimeout || lastResult == voqplus::kConnectionReset) {
        setState(DS_Lost);
        return;
    }
    if (identityCheckMode_ != 1) {
        publishDeviceInfo(true);
        setState(DS_Ready);
        return;
    }
    const bool macKnown = !isZeroMac(expectedMac_) && !isZeroMac(info.mac);
    if (macKnown && std::memcmp(expectedMac_, info.mac, utils::kMacAddressSize) != 0) {
        publishDeviceInfo(false);
        setState(DS_IdentityMismatch);
    } else if (info.capabilities.kind == kDeviceKindCamera || info.capabilities.kind == kDeviceKindEncoder) {
        const bool recent = info.firmwareVersion > kGatherNewestUnsupportedFirmware;
        publishDeviceInfo(recent);
        setState(recent ? DS_Ready : DS_FirmwareTooOld);
    } else {
        publishDeviceInfo(false);
        setState(DS_UnsupportedDevice);
    }
}

void DeviceImpl::publishDeviceInfo(bool valid) {
    if (gather_.name[0] != 0) {
        std::memcpy(publishedName_, gather_.name, sizeof publishedName_);
    } else if (descriptorName_[0] != 0) {
        std::memcpy(publishedName_, descriptorName_, sizeof publishedName_);
    } else {
        char address[512] = {};
        buildUrl(address, sizeof address, false);
        uint32_t i = 0;
        for (; address[i] != 0 && i + 1 < kDeviceNameUnits; ++i) {
            publishedName_[i] = static_cast<unsigned char>(address[i]);
        }
        publishedName_[i] = 0;
    }
    published_ = gather_.info;
    publishedVirtualLine_ = gather_.virtualLine;
    const uint32_t kind = gather_.info.capabilities.kind;
    const bool newFirmware = kind >= kDeviceKindCamera && kind <= kDeviceKindPanoramic &&
                             gather_.info.firmwareVersion >= kGatherUserFeatureFirmware;
    const uint32_t base = newFirmware ? kGatherUserFeatures : kGatherUserFeaturesBefore;
    switch (client_->getPrivilegeLevel()) {
    case voqplus::kPrivilegeUser:
        permittedFeatures_ = base;
        break;
    case voqplus::kPrivilegeService:
    case voqplus::kPrivilegeServiceOther:
        permittedFeatures_ = kGatherServiceFeatures;
        break;
    case voqplus::kPrivilegeLive:
        permittedFeatures_ = kGatherLiveFeatures;
        break;
    default:
        permittedFeatures_ = 0;
        break;
    }
    publishedCapabilityFlags_ = gather_.capabilityFlags;
    relayState_.store(gather_.relayState);
    if (gather_.ipv4 != 0 && gather_.ipv4 != 0xFFFFFFFFu) {
        std::memcpy(access_.ipv4, &gather_.ipv4, net::kIPv4AddressSize);
    }
    gather_.phase = GS_Done;
    infoValid_.store(valid);
}

} // namespace video
