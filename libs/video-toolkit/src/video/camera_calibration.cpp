#include "video/camera_calibration.h"

#include "io/compression.h"
#include "utils/byte_order.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>

namespace video {

namespace {

constexpr uint16_t kCalibTagOrientation = 0x1000;
constexpr uint16_t kCalibTagPosition = 0x1001;
constexpr uint16_t kCalibTagHeight = 0x1002;
constexpr uint16_t kCalibTagDistortion = 0x1020;
constexpr uint16_t kCalibTagPrincipalPoint = 0x1021;
constexpr uint16_t kCalibTagFocalLength = 0x1022;
constexpr uint16_t kCalibTagElements = 0x1040;
constexpr uint16_t kCalibTagCameraDistortion = 0x1060;
constexpr uint16_t kCalibTagCameraPrincipalPoint = 0x1061;
constexpr uint16_t kCalibTagCameraFocalLength = 0x1062;
constexpr uint16_t kCalibTagSensorSize = 0x1063;
constexpr uint16_t kCalibTagReportedAnglesA = 0x1064;
constexpr uint16_t kCalibTagReportedAnglesB = 0x1065;
constexpr uint16_t kCalibTagProfileEntries = 0x1100;
constexpr uint16_t kCalibTagPrivateFirst = 0x8CA1;
constexpr uint16_t kCalibTagPrivateLast = 0x8CAF;

constexpr uint32_t kCalibPrivateChunkSize = 1020;
constexpr uint32_t kCalibPrivateCompressedMax = 2020;
constexpr uint32_t kCalibPrivateChunkCount = kCalibTagPrivateLast - kCalibTagPrivateFirst + 1;

constexpr double kCalibTwoPi = 2.0 * std::numbers::pi;
constexpr double kCalibTwo24 = 16777216.0;
// Fixed-point scales of the blob: a full turn in a 32-bit angle (2^32), half a turn in a 64-bit one (2^63),
// one in Q16 and in Q15 (the principal point and the distortion table's mapped radii).
constexpr double kCalibTurn32 = 4294967296.0;
constexpr double kCalibHalfTurn64 = 9223372036854775808.0;
constexpr double kCalibQ16One = 65536.0;
constexpr double kCalibQ15One = 32768.0;
// Lengths (focal length, sensor size) are stored in micrometres.
constexpr double kCalibMicrometre = 1e-6;
constexpr double kCalibMillimetresPerMetre = 1000.0;
// The blob's four header bytes as written: two fixed bytes, the slot flag and the slot (readers skip them).
constexpr uint8_t kCalibHeaderFirst = 0x80;
constexpr uint8_t kCalibHeaderSecond = 0x01;
constexpr uint8_t kCalibHeaderHasSlot = 0x40;
// The sections of a distortion record, by its flags: a radius table, polynomial coefficients, the type.
constexpr uint8_t kCalibDistortionHasTable = 0x80;
constexpr uint8_t kCalibDistortionHasPolynomial = 0x40;
constexpr uint8_t kCalibDistortionHasType = 0x20;

// Reads big-endian values from a bounded range; a read past the end fails and leaves the target alone.
class CalibCursor {
public:
    CalibCursor(const uint8_t* data, uint32_t size) : data_(data), size_(size) {}

    uint32_t remaining() const { return size_ - offset_; }
    const uint8_t* current() const { return data_ + offset_; }
    void skip(uint32_t count) { offset_ += std::min(count, remaining()); }

    bool u8(uint8_t& out) {
        if (remaining() < 1) {
            return false;
        }
        out = data_[offset_++];
        return true;
    }
    bool u16(uint16_t& out) {
        if (remaining() < 2) {
            return false;
        }
        out = utils::loadBe16(current());
        offset_ += 2;
        return true;
    }
    bool u32(uint32_t& out) {
        if (remaining() < 4) {
            return false;
        }
        out = utils::loadBe32(current());
        offset_ += 4;
        return true;
    }
    bool u64(uint64_t& out) {
        if (remaining() < 8) {
            return false;
        }
        out = utils::loadBe64(current());
        offset_ += 8;
        return true;
    }
    bool i32(int32_t& out) {
        uint32_t value = 0;
        if (!u32(value)) {
            return false;
        }
        out = static_cast<int32_t>(value);
        return true;
    }
    bool angle32(float& out) {
        uint32_t value = 0;
        if (!u32(value)) {
            return false;
        }
        out = static_cast<float>(static_cast<double>(value) * kCalibTwoPi / kCalibTurn32);
        return true;
    }
    bool angle64(double& out) {
        uint64_t value = 0;
        if (!u64(value)) {
            return false;
        }
        out = static_cast<double>(value) * std::numbers::pi / kCalibHalfTurn64;
        return true;
    }
    bool q16(float& out) {
        int32_t value = 0;
        if (!i32(value)) {
            return false;
        }
        out = static_cast<float>(value) / static_cast<float>(kCalibQ16One);
        return true;
    }
    bool q15point(float& x, float& y) {
        uint64_t value = 0;
        if (!u64(value)) {
            return false;
        }
        x = static_cast<float>(static_cast<int32_t>(static_cast<uint32_t>(value >> 32))) /
            static_cast<float>(kCalibQ15One);
        y = static_cast<float>(static_cast<int32_t>(static_cast<uint32_t>(value))) /
            static_cast<float>(kCalibQ15One);
        return true;
    }

private:
    const uint8_t* data_;
    uint32_t size_;
    uint32_t offset_ = 0;
};

int32_t calibDecodeCode(uint8_t code) {
    if (code == 1) {
        return kCalibrationCodeGiven;
    }
    if (code >= 3 && code <= 5) {
        return kCalibrationCodeEstimated;
    }
    return kCalibrationCodeUnknown;
}

struct CalibRecord {
    uint16_t tag = 0;
    CalibCursor body{nullptr, 0};
    const uint8_t* start = nullptr; // the record header
    uint32_t totalSize = 0;         // header and body
};

enum class CalibStep { Record, End, Damaged };

// The next record of a blob. A {0, 0} record or the end of the blob ends it; a record header cut short or a
// body that runs past the end of the blob is damage.
CalibStep calibNextRecord(CalibCursor& cursor, CalibRecord& record) {
    if (cursor.remaining() == 0) {
        return CalibStep::End;
    }
    record.start = cursor.current();
    uint16_t length = 0;
    if (!cursor.u16(record.tag) || !cursor.u16(length)) {
        return CalibStep::Damaged;
    }
    if (record.tag == 0 && length == 0) {
        return CalibStep::End;
    }
    if (length > cursor.remaining()) {
        return CalibStep::Damaged;
    }
    record.body = CalibCursor(cursor.current(), length);
    record.totalSize = 4u + length;
    cursor.skip(length);
    return CalibStep::Record;
}

void calibReadDistortion(CalibCursor& body, CameraCalibrationDistortion& out) {
    uint8_t ignored = 0;
    uint8_t flags = 0;
    if (!body.u8(ignored) || !body.u8(flags)) {
        out.type = kCalibrationDistortionNone;
        out.count = 0;
        return;
    }
    out.type = kCalibrationDistortionPolynomial;
    if ((flags & kCalibDistortionHasTable) != 0) {
        uint16_t count = 0;
        uint16_t scale = 0;
        if (!body.u16(count) || !body.u16(scale)) {
            return;
        }
        uint32_t kept = 0;
        for (uint32_t i = 0; i < count; ++i) {
            uint16_t a = 0;
            uint16_t b = 0;
            if (!body.u16(a) || !body.u16(b)) {
                break;
            }
            const float radius = static_cast<float>(static_cast<double>(a) * scale / kCalibTwo24);
            const float mapped = static_cast<float>(b) / static_cast<float>(kCalibQ15One);
            if (kept == 0 && radius != 0.0f) {
                out.radius[0] = 0.0f;
                out.mapped[0] = 0.0f;
                kept = 1;
            }
            if (kept >= kCameraCalibrationTableSize) {
                continue;
            }
            out.radius[kept] = radius;
            out.mapped[kept] = mapped;
            ++kept;
            out.count = static_cast<int32_t>(kept);
        }
    }
    if ((flags & kCalibDistortionHasPolynomial) != 0) {
        uint8_t count = 0;
        if (!body.u8(count)) {
            return;
        }
        for (uint32_t i = 0; i < count; ++i) {
            int32_t value = 0;
            if (!body.i32(value)) {
                return;
            }
            if (i < 2) {
                (i == 0 ? out.k1 : out.k2) = static_cast<float>(value / kCalibTwo24);
            }
        }
    }
    if ((flags & kCalibDistortionHasType) != 0) {
        uint8_t type = 0;
        if (body.u8(type)) {
            out.type = type == 0 ? kCalibrationDistortionPolynomial
                                 : (type == 1 ? kCalibrationDistortionTable : kCalibrationDistortionNone);
        }
    }
}

void calibReadPrincipalPoint(CalibCursor& body, CameraCalibrationPrincipalPoint& out) {
    uint8_t ignored = 0;
    int32_t x = 0;
    int32_t y = 0;
    if (!body.u8(ignored) || !body.i32(x)) {
        return;
    }
    out.x = static_cast<float>(x) / static_cast<float>(kCalibQ15One) - 0.5f;
    if (!body.i32(y)) {
        return;
    }
    out.y = static_cast<float>(y) / static_cast<float>(kCalibQ15One) - 0.5f;
    out.valid = 1;
}

void calibReadOrientation(CalibCursor& body, CameraCalibrationPose& pose) {
    for (int i = 0; i < 3; ++i) {
        uint8_t code = 0;
        if (!body.u8(code) || !body.angle32(pose.angles[i])) {
            return;
        }
        pose.angleCodes[i] = calibDecodeCode(code);
    }
    pose.orientationValid = 1;
}

void calibReadPosition(CalibCursor& body, CameraCalibrationPose& pose) {
    uint8_t ignored = 0;
    uint8_t kind = 0;
    if (!body.u8(ignored) || !body.u8(kind)) {
        return;
    }
    if (kind == kCalibrationPositionLocal) {
        pose.positionKind = kind;
        (void)(body.q16(pose.x) && body.q16(pose.y) && body.q16(pose.z));
    } else if (kind == kCalibrationPositionGeographic) {
        pose.positionKind = kind;
        (void)(body.angle64(pose.latitude) && body.angle64(pose.longitude) && body.q16(pose.altitude));
    } else {
        pose.positionKind = kCalibrationPositionNone;
    }
}

void calibReadHeight(CalibCursor& body, CameraCalibrationPose& pose) {
    uint8_t zero = 0;
    uint8_t code = 0;
    if (!body.u8(zero) || zero != 0 || !body.u8(code)) {
        return;
    }
    pose.heightCode = calibDecodeCode(code);
    if (body.q16(pose.height)) {
        pose.heightValid = 1;
    }
}

// Focal length in micrometres behind a code byte.
bool calibReadFocal(CalibCursor& body, uint8_t& code, uint32_t& focal) {
    return body.u8(code) && body.u32(focal);
}

struct CalibPrivateChunks {
    uint8_t bytes[kCalibPrivateChunkSize * kCalibPrivateChunkCount] = {};
    uint32_t size = 0;
    uint32_t count = 0;
};

void calibCollectChunk(const CalibRecord& record, CalibPrivateChunks& chunks) {
    const uint32_t length = record.body.remaining();
    if (length > kCalibPrivateChunkSize || chunks.count >= kCalibPrivateChunkCount) {
        return;
    }
    std::memcpy(chunks.bytes + chunks.size, record.body.current(), length);
    chunks.size += length;
    ++chunks.count;
}

bool calibIsPrivateTag(uint16_t tag) {
    return tag >= kCalibTagPrivateFirst && tag <= kCalibTagPrivateLast;
}

// Writes into a bounded buffer; what does not fit is dropped and remembered, and so is a value that is not a
// number or does not fit its field: such a blob is refused as a whole rather than written with a made-up
// value the camera would take for real.
class CalibWriter {
public:
    CalibWriter(uint8_t* buffer, uint32_t capacity) : buffer_(buffer), capacity_(capacity) {
        if (buffer_ != nullptr) {
            std::memset(buffer_, 0, capacity_);
        }
    }

    bool overflowed() const { return overflowed_; }
    bool refused() const { return refused_; }
    uint32_t length() const { return std::min(offset_, capacity_); }

    void bytes(const void* data, uint32_t count) {
        const auto* source = static_cast<const uint8_t*>(data);
        for (uint32_t i = 0; i < count; ++i) {
            u8(source[i]);
        }
    }
    void u8(uint8_t value) {
        if (buffer_ != nullptr && offset_ < capacity_) {
            buffer_[offset_] = value;
        } else {
            overflowed_ = true;
        }
        ++offset_;
    }
    void u16(uint16_t value) {
        u8(static_cast<uint8_t>(value >> 8));
        u8(static_cast<uint8_t>(value));
    }
    void u32(uint32_t value) {
        u16(static_cast<uint16_t>(value >> 16));
        u16(static_cast<uint16_t>(value));
    }
    void u64(uint64_t value) {
        u32(static_cast<uint32_t>(value >> 32));
        u32(static_cast<uint32_t>(value));
    }
    // A value that does not fit an i32 (or is not a number) refuses the blob.
    void i32(double value) {
        if (!(value > -2147483649.0 && value < 2147483648.0)) {
            refused_ = true;
            u32(0x80000000u);
            return;
        }
        u32(static_cast<uint32_t>(static_cast<int32_t>(value)));
    }
    void u32Checked(double value) {
        if (!(value > -1.0 && value < kCalibTurn32)) {
            refused_ = true;
            u32(0x80000000u);
            return;
        }
        u32(static_cast<uint32_t>(value));
    }
    void q16(float value) { i32(static_cast<double>(value) * kCalibQ16One); }
    // In single precision, as the camera computes it: -pi/2 gives exactly 0xC0000000.
    void angle32(float angle) {
        constexpr float kTwoPi = static_cast<float>(kCalibTwoPi);
        constexpr float kScale = static_cast<float>(2147483648.0 / std::numbers::pi);
        refused_ = refused_ || !std::isfinite(angle);
        float a = std::isfinite(angle) ? std::fmod(angle, kTwoPi) : 0.0f;
        if (a < 0.0f) {
            a += kTwoPi;
        }
        const double value = std::trunc(static_cast<double>(a * kScale));
        u32(value >= kCalibTurn32 || value < 0.0 ? 0u : static_cast<uint32_t>(value));
    }
    void angle64(double angle) {
        const double value = angle * kCalibHalfTurn64 / std::numbers::pi;
        if (value >= 0.0 && value < 2.0 * kCalibHalfTurn64) {
            u64(static_cast<uint64_t>(value));
        } else if (value < 0.0 && value >= -kCalibHalfTurn64) {
            u64(static_cast<uint64_t>(static_cast<int64_t>(value)));
        } else {
            refused_ = true;
            u64(0x8000000000000000ull);
        }
    }

    // Starts a record; endRecord back-patches its length.
    uint32_t beginRecord(uint16_t tag) {
        u16(tag);
        u16(0);
        return offset_;
    }
    void endRecord(uint32_t bodyStart) {
        const uint32_t length = offset_ - bodyStart;
        const uint32_t at = bodyStart - 2;
        if (buffer_ != nullptr && at + 2 <= capacity_) {
            buffer_[at] = static_cast<uint8_t>(length >> 8);
            buffer_[at + 1] = static_cast<uint8_t>(length);
        }
    }

private:
    uint8_t* buffer_;
    uint32_t capacity_;
    uint32_t offset_ = 0;
    bool overflowed_ = false;
    bool refused_ = false;
};

void calibWritePrivateData(CalibWriter& writer, const CameraCalibrationPrivateData* privateData) {
    if (privateData == nullptr || privateData->size == 0 ||
        privateData->size > kCameraCalibrationPrivateCapacity) {
        return;
    }
    uint8_t compressed[kCalibPrivateCompressedMax];
    const int size =
        io::compress(io::kCompressionLz4HC, privateData->data, static_cast<int>(privateData->size),
                     compressed, static_cast<int>(kCalibPrivateCompressedMax));
    if (size <= 0) {
        return;
    }
    uint16_t tag = kCalibTagPrivateFirst;
    for (uint32_t offset = 0; offset < static_cast<uint32_t>(size); offset += kCalibPrivateChunkSize, ++tag) {
        const uint32_t length = std::min(kCalibPrivateChunkSize, static_cast<uint32_t>(size) - offset);
        const uint32_t body = writer.beginRecord(tag);
        writer.bytes(compressed + offset, length);
        writer.endRecord(body);
    }
}

uint32_t calibFinish(CalibWriter& writer) {
    writer.u16(0);
    writer.u16(0);
    return writer.overflowed() || writer.refused() ? 0 : writer.length();
}

} // namespace

bool parseCameraCalibration(const uint8_t* data, uint32_t size, CameraCalibrationIntrinsics& intrinsics,
                            CameraCalibrationPose& pose, CameraCalibrationPrivateData* privateData) {
    if (data == nullptr || size < 4) {
        return false;
    }
    if (privateData != nullptr) {
        privateData->size = 0;
    }
    CalibCursor cursor(data + 4, size - 4);
    auto chunks = std::make_unique_for_overwrite<CalibPrivateChunks>();
    chunks->size = 0;
    chunks->count = 0;
    bool hasFocal = false;
    bool hasCameraFocal = false;
    bool hasSensor = false;
    uint32_t focal = 0;
    uint32_t cameraFocal = 0;
    bool intact = true;
    CalibRecord record;
    for (CalibStep step = calibNextRecord(cursor, record); step != CalibStep::End;
         step = calibNextRecord(cursor, record)) {
        if (step == CalibStep::Damaged) {
            intact = false;
            break;
        }
        CalibCursor& body = record.body;
        uint8_t code = 0;
        switch (record.tag) {
        case kCalibTagOrientation:
            calibReadOrientation(body, pose);
            break;
        case kCalibTagPosition:
            calibReadPosition(body, pose);
            break;
        case kCalibTagHeight:
            calibReadHeight(body, pose);
            break;
        case kCalibTagDistortion:
            calibReadDistortion(body, intrinsics.distortion);
            break;
        case kCalibTagPrincipalPoint:
            calibReadPrincipalPoint(body, intrinsics.principalPoint);
            break;
        case kCalibTagFocalLength:
            hasFocal = calibReadFocal(body, code, focal) || hasFocal;
            break;
        case kCalibTagCameraDistortion:
            calibReadDistortion(body, intrinsics.cameraDistortion);
            break;
        case kCalibTagCameraPrincipalPoint:
            calibReadPrincipalPoint(body, intrinsics.cameraPrincipalPoint);
            break;
        case kCalibTagCameraFocalLength:
            hasCameraFocal = calibReadFocal(body, code, cameraFocal) || hasCameraFocal;
            break;
        case kCalibTagSensorSize: {
            uint32_t width = 0;
            uint32_t height = 0;
            if (body.u8(code) && body.u32(width) && body.u32(height)) {
                intrinsics.sensorWidth = width;
                intrinsics.sensorHeight = height;
                hasSensor = true;
            }
            break;
        }
        case kCalibTagReportedAnglesA:
            (void)(body.angle32(pose.reportedAnglesA[0]) && body.angle32(pose.reportedAnglesA[1]));
            break;
        case kCalibTagReportedAnglesB:
            (void)(body.angle32(pose.reportedAnglesB[0]) && body.angle32(pose.reportedAnglesB[1]));
            break;
        default:
            if (calibIsPrivateTag(record.tag) && privateData != nullptr) {
                calibCollectChunk(record, *chunks);
            }
            break;
        }
    }
    if (privateData != nullptr && chunks->size > 0) {
        const int decoded =
            io::decompress(io::kCompressionLz4HC, chunks->bytes, static_cast<int>(chunks->size),
                           privateData->data, static_cast<int>(kCameraCalibrationPrivateCapacity));
        if (decoded < 0) {
            intact = false;
        } else {
            privateData->size = static_cast<uint32_t>(decoded);
        }
    }
    const uint32_t usedFocal = hasFocal ? focal : cameraFocal;
    if (hasSensor && (hasFocal || hasCameraFocal) && usedFocal != 0) {
        const double metres = usedFocal * kCalibMicrometre;
        intrinsics.fovValid = 1;
        intrinsics.widthRatio = static_cast<float>(intrinsics.sensorWidth * kCalibMicrometre / metres);
        intrinsics.heightRatio = static_cast<float>(intrinsics.sensorHeight * kCalibMicrometre / metres);
    }
    if (hasCameraFocal && cameraFocal != 0) {
        const double metres = cameraFocal * kCalibMicrometre;
        intrinsics.cameraFovValid = 1;
        intrinsics.cameraWidthRatio = static_cast<float>(intrinsics.sensorWidth * kCalibMicrometre / metres);
        intrinsics.cameraHeightRatio =
            static_cast<float>(intrinsics.sensorHeight * kCalibMicrometre / metres);
    }
    return intact;
}

namespace {

void calibReadElementList(CalibCursor& body, CameraCalibrationElements& elements) {
    uint8_t count = 0;
    if (!body.u8(count)) {
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t kind = 0;
        uint8_t length = 0;
        if (!body.u8(kind) || !body.u8(length) || length > body.remaining()) {
            return;
        }
        CalibCursor entry(body.current(), length);
        body.skip(length);
        if (kind == 1 || kind == 2) {
            CameraCalibrationLine* list = kind == 1 ? elements.groundLines : elements.verticalLines;
            uint32_t& listCount = kind == 1 ? elements.groundLineCount : elements.verticalLineCount;
            if (listCount >= kCameraCalibrationMaxElements) {
                continue;
            }
            CameraCalibrationLine& line = list[listCount++];
            uint32_t length16 = 0;
            if (entry.q15point(line.x1, line.y1) && entry.q15point(line.x2, line.y2) && entry.u32(length16)) {
                line.length = static_cast<float>(length16) / 65536.0f;
            }
        } else if (kind == 4 || kind == 5) {
            if (elements.angleCount >= kCameraCalibrationMaxElements) {
                continue;
            }
            CameraCalibrationAnglePoints& angle = elements.angles[elements.angleCount++];
            for (int p = 0; p < 3; ++p) {
                if (!entry.q15point(angle.x[p], angle.y[p])) {
                    break;
                }
            }
        }
    }
}

} // namespace

bool parseCalibrationElements(const uint8_t* data, uint32_t size, CameraCalibrationElements& elements) {
    if (data == nullptr || size < 4) {
        return false;
    }
    CalibCursor cursor(data + 4, size - 4);
    CalibRecord record;
    for (CalibStep step = calibNextRecord(cursor, record); step != CalibStep::End;
         step = calibNextRecord(cursor, record)) {
        if (step == CalibStep::Damaged) {
            return false;
        }
        CalibCursor& body = record.body;
        if (record.tag == kCalibTagOrientation) {
            CameraCalibrationPose pose;
            calibReadOrientation(body, pose);
            CameraCalibrationKnownValue* known[3] = {nullptr, &elements.tilt, &elements.roll};
            for (int i = 1; i < 3; ++i) {
                if (pose.angleCodes[i] == kCalibrationCodeGiven) {
                    known[i]->known = 1;
                    known[i]->value = pose.angles[i];
                }
            }
        } else if (record.tag == kCalibTagHeight) {
            CameraCalibrationPose pose;
            calibReadHeight(body, pose);
            if (pose.heightValid != 0 && pose.heightCode == kCalibrationCodeGiven) {
                elements.height.known = 1;
                elements.height.value = pose.height;
            }
        } else if (record.tag == kCalibTagFocalLength) {
            uint8_t code = 0;
            uint32_t focal = 0;
            if (calibReadFocal(body, code, focal) && code == 1) {
                elements.focalLengthMm.known = 1;
                elements.focalLengthMm.value =
                    static_cast<float>(focal * kCalibMicrometre * kCalibMillimetresPerMetre);
            }
        } else if (record.tag == kCalibTagElements) {
            calibReadElementList(body, elements);
        }
    }
    return true;
}

uint32_t writeCameraCalibration(uint8_t* buffer, uint32_t capacity,
                                const CameraCalibrationIntrinsics& intrinsics,
                                const CameraCalibrationPose& pose, int32_t slot,
                                const CameraCalibrationPrivateData* privateData) {
    CalibWriter writer(buffer, capacity);
    writer.u8(kCalibHeaderFirst);
    writer.u8(kCalibHeaderSecond);
    writer.u8(slot >= 0 ? kCalibHeaderHasSlot : 0x00);
    writer.u8(slot >= 0 ? static_cast<uint8_t>(slot) : 0);

    uint32_t body = writer.beginRecord(kCalibTagPosition);
    writer.u8(1);
    if (pose.positionKind == kCalibrationPositionGeographic) {
        writer.u8(kCalibrationPositionGeographic);
        writer.angle64(pose.latitude);
        writer.angle64(pose.longitude);
        writer.q16(pose.altitude);
    } else if (pose.positionKind == kCalibrationPositionLocal) {
        writer.u8(kCalibrationPositionLocal);
        writer.q16(pose.x);
        writer.q16(pose.y);
        writer.q16(pose.z);
    } else {
        writer.u8(0);
    }
    writer.endRecord(body);

    body = writer.beginRecord(kCalibTagOrientation);
    for (float angle : pose.angles) {
        writer.u8(1);
        writer.angle32(angle);
    }
    writer.endRecord(body);

    body = writer.beginRecord(kCalibTagHeight);
    writer.u8(0);
    writer.u8(1);
    writer.q16(pose.height);
    writer.endRecord(body);

    const CameraCalibrationDistortion& distortion = intrinsics.distortion;
    if (distortion.type == kCalibrationDistortionPolynomial) {
        body = writer.beginRecord(kCalibTagFocalLength);
        writer.u8(intrinsics.focalSource == 1 ? 3 : 1);
        writer.u32Checked(
            std::trunc(intrinsics.sensorWidth * kCalibMicrometre / intrinsics.widthRatio / kCalibMicrometre));
        writer.endRecord(body);
        if (distortion.count == 0) {
            const bool polynomial = distortion.k1 != 0.0f || distortion.k2 != 0.0f;
            body = writer.beginRecord(kCalibTagDistortion);
            writer.u8(1);
            writer.u8(polynomial ? kCalibDistortionHasPolynomial : 0x00);
            if (polynomial) {
                writer.u8(2);
                writer.i32(std::trunc(distortion.k1 * kCalibTwo24));
                writer.i32(std::trunc(distortion.k2 * kCalibTwo24));
            }
            writer.endRecord(body);
        }
    }

    body = writer.beginRecord(kCalibTagPrincipalPoint);
    writer.u8(1);
    writer.i32(std::trunc((intrinsics.principalPoint.x + 0.5) * kCalibQ15One));
    writer.i32(std::trunc((intrinsics.principalPoint.y + 0.5) * kCalibQ15One));
    writer.endRecord(body);

    if (slot < 0) {
        calibWritePrivateData(writer, privateData);
    }
    return calibFinish(writer);
}

uint32_t rewriteGlobalCalibration(const uint8_t* data, uint32_t size, uint8_t* buffer, uint32_t capacity,
                                  const CameraCalibrationPrivateData* privateData) {
    if (data == nullptr || size < 4) {
        return 0;
    }
    CalibWriter writer(buffer, capacity);
    writer.u8(kCalibHeaderFirst);
    writer.u8(kCalibHeaderSecond);
    writer.u8(0);
    writer.u8(0);
    CalibCursor cursor(data + 4, size - 4);
    CalibRecord record;
    for (CalibStep step = calibNextRecord(cursor, record); step != CalibStep::End;
         step = calibNextRecord(cursor, record)) {
        if (step == CalibStep::Damaged) {
            return 0;
        }
        const bool dropped =
            (record.tag >= kCalibTagCameraDistortion && record.tag <= kCalibTagReportedAnglesB) ||
            record.tag == kCalibTagProfileEntries || calibIsPrivateTag(record.tag);
        if (!dropped) {
            writer.bytes(record.start, record.totalSize);
        }
    }
    calibWritePrivateData(writer, privateData);
    return calibFinish(writer);
}

} // namespace video
