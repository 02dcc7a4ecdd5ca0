#pragma once
// What the installer has drawn and entered for one camera view: known-parameter modes and values, the
// distortion polylines, the perspective elements, the scenario, the image size, the reference view and the
// verification positions. Coordinates of drawn elements are image units (x 0..1 left to right, y 0..1 top to
// bottom). Plain fixed-size records without pointers or hidden padding, so that copies and bitwise
// comparisons see every field; any thread.

#include "calibration/calibration_fwd.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

inline constexpr uint32_t kCaPolylineCapacity = 4;
inline constexpr uint32_t kCaPolylinePointCapacity = 16;
inline constexpr uint32_t kCaElementCapacity = 8;
inline constexpr uint32_t kCaVerificationCapacity = 64;

struct CaPoint {
    float x = 0;
    float y = 0;
};

struct CaPolyline {
    CaPoint points[kCaPolylinePointCapacity];
    uint32_t pointCount = 0;
    uint32_t reserved = 0;
    uint64_t elementId = 0;
};

// The trailing values the drawing stage keeps with a set; compared for change detection only.
struct CaElementSetView {
    float values[4] = {1.0f, 1.0f, 0.5f, 0.5f};
};

struct CaPolylineSet {
    CaPolyline lines[kCaPolylineCapacity];
    uint32_t lineCount = 0;
    uint32_t referenceWidth = 0; // pixels of the picture the lines were drawn on
    uint32_t referenceHeight = 0;
    CaElementSetView view;
    uint32_t reserved = 0;
};

// A ground line (first point, second point, real length) or a vertical line (base on the ground, top,
// real height), lengths in metres.
struct CaLineElement {
    float x0 = 0;
    float y0 = 0;
    float x1 = 0;
    float y1 = 0;
    float length = 0;
    uint32_t reserved = 0;
    uint64_t elementId = 0;
};

// An angle: first arm end, vertex, second arm end, the real angle in radians.
struct CaAngleElement {
    float x0 = 0;
    float y0 = 0;
    float x1 = 0;
    float y1 = 0;
    float x2 = 0;
    float y2 = 0;
    float angle = 0;
    uint32_t reserved = 0;
    uint64_t elementId = 0;
};

struct CaElementSet {
    CaLineElement groundLines[kCaElementCapacity];
    CaLineElement verticalLines[kCaElementCapacity];
    CaAngleElement angles[kCaElementCapacity];
    uint32_t groundLineCount = 0;
    uint32_t verticalLineCount = 0;
    uint32_t angleCount = 0;
    uint32_t referenceWidth = 0; // 0: the current picture's size
    uint32_t referenceHeight = 0;
    CaElementSetView view;
    uint32_t reserved = 0;
};

struct CaVerificationPosition {
    float x = 0;
    float y = 0;
    float z = 0;
};

// The result parameters a verification was made with, and its positions in the camera model's world frame.
struct CaKernelParameterSnapshot {
    float principalPointX = 0.5f;
    float principalPointY = 0.5f;
    float fovTangentX = 0;
    float aspect = 1.0f;
    float k1 = 0;
    float k2 = 0;
    float height = 0;
    float tilt = 0;
    float roll = 0;
    CaVerificationPosition positions[kCaVerificationCapacity];
    uint32_t positionCount = 0;

    // True, changing nothing, when the result's parameters are within 0.001 (principal point to k2) and
    // 0.01 (height, tilt, roll) of the snapshot's; otherwise the snapshot starts over from the result's
    // parameters, without positions, and the answer is false.
    static bool update(CaKernelParameterSnapshot& snapshot, const CaKernelResult& result);
};

// How a known parameter is given.
enum class CaParameterMode : uint32_t { Unknown = 0, FromCamera = 1, Entered = 2 };

struct CaKnownValue {
    uint32_t mode = 0; // CaParameterMode; other values leave the parameter unknown
    float value = 0;
};

struct CaKnownDistortion {
    uint32_t mode = 0;
    float k1 = 0;
    float k2 = 0;
};

enum class CaViewingKind : uint32_t { None = 0, Perspective = 1, BirdsEye = 2 };
inline constexpr uint32_t kCaRangeNear = 1;
inline constexpr uint32_t kCaRangeFar = 3;

struct CaScenario {
    uint32_t viewingKind = 0; // CaViewingKind
    uint32_t range = 0;       // kCaRangeNear or kCaRangeFar
    uint32_t extra = 0;       // the scenario stage's own value
};

// The camera head angles and focal length recorded when the elements were drawn.
struct CaReferenceView {
    float headAngle1 = 0;
    float headAngle2 = 0;
    float focalLengthMm = 0;
    float extra[3] = {};
    uint8_t valid = 0;
    uint8_t reserved[3] = {};
};

struct CaKernelInput {
    CaKnownValue focalLength; // millimetres
    CaKnownValue roll;        // radians
    CaKnownValue tilt;        // radians
    CaKnownDistortion distortion;
    CaKnownValue height; // metres above ground
    uint32_t reserved = 0;
    CaPolylineSet polylines;
    CaElementSet elements;
    CaScenario scenario;
    uint32_t imageWidth = 0; // current picture, pixels; 0 = no picture yet
    uint32_t imageHeight = 0;
    CaReferenceView reference;
    CaKernelParameterSnapshot verification;
};

// Records without hidden padding: every byte belongs to a field, so bitwise comparison is value comparison
// (floats by their bits).
static_assert(sizeof(CaPolyline) == 16 * 8 + 8 + 8);
static_assert(sizeof(CaPolylineSet) == 4 * sizeof(CaPolyline) + 3 * 4 + 16 + 4);
static_assert(sizeof(CaLineElement) == 32 && sizeof(CaAngleElement) == 40);
static_assert(sizeof(CaElementSet) == 16 * 32 + 8 * 40 + 5 * 4 + 16 + 4);
static_assert(sizeof(CaKernelParameterSnapshot) == (9 + 3 * 64 + 1) * 4);
static_assert(sizeof(CaReferenceView) == 7 * 4);
static_assert(sizeof(CaKernelInput) == 11 * 4 + 4 + sizeof(CaPolylineSet) + sizeof(CaElementSet) + 5 * 4 +
                                           sizeof(CaReferenceView) + sizeof(CaKernelParameterSnapshot));

template<typename T>
bool caSameBits(const T& a, const T& b) {
    static_assert(std::is_trivially_copyable_v<T>);
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}
