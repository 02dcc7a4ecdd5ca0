#pragma once
// The perspective step of a kernel job: field of view, height, tilt and roll of the camera from the ground
// lines, vertical lines and angles drawn in the picture, solved by the solver library's ground-plane
// estimator, with the working records of that step and the small cache of estimates the kernel's jobs share.
//
// Frames: image units are the drawn (distorted) picture, 0..1 across and down; ideal units the same picture
// with the radial distortion removed; estimator units the ideal picture shifted and scaled so that it fills
// the unit square. Every record here is fixed-size plain data that lives on the job's stack, except the
// cache, which is the kernel's and is guarded by its own lock.

#include "Solver/CalibElements.h"
#include "calibration/ca_kernel_result.h"
#include "data/ca_kernel_input.h"
#include "sys/mutex.h"
#include "video/video_fwd.h"

#include <cstdint>

namespace MOGCC {
struct SCamOri;
struct SCamOriApriori;
} // namespace MOGCC

inline constexpr uint32_t kCaEstimatorElementCapacity = 16;
inline constexpr uint32_t kCaResultCacheSize = 16;
inline constexpr uint32_t kCaHorizonPolylineCapacity = 4;
inline constexpr uint32_t kCaHorizonPointCapacity = 80;
// The estimator's root-mean-square residual (estimator units) that counts as a normalised error of 1.
inline constexpr double kCaEstimatorErrorScale = 0.08;
// The relative reduction of the estimator's sum of squares below which its solve stops (MINPACK's ftol).
inline constexpr double kCaEstimatorCostTolerance = 1e-10;

// What the estimator found (or the cache holds). Principal point in image units as given to it.
struct CaPerspectiveEstimate {
    float principalPointX = 0.5f;
    float principalPointY = 0.5f;
    float fovTangentX = 0;
    float aspect = 1.0f;
    float radial[2] = {};
    float height = 0;
    float tilt = 0;
    float roll = 0;
    float normalisedError = 1.0f;
    // The reciprocal condition of the estimator's column-scaled Jacobian at the estimate (1 best); for
    // information only: whether other cameras fit is decided from the solutions of the estimator's starts.
    float reciprocalCondition = 1.0f;
    uint8_t valid = 0;
    uint8_t reserved[3] = {};

    // The values an estimator failure leaves.
    static CaPerspectiveEstimate failed();
};

// The drawn elements in ideal units, with the extents and centre of the undistorted picture.
struct CaEstimatorInput {
    CaLineElement groundLines[kCaEstimatorElementCapacity];
    CaLineElement verticalLines[kCaEstimatorElementCapacity];
    CaAngleElement angles[kCaEstimatorElementCapacity];
    uint32_t groundLineCount = 0;
    uint32_t verticalLineCount = 0;
    uint32_t angleCount = 0;
    float extentX = 1.0f;
    float extentY = 1.0f;
    float centreX = 0.5f;
    float centreY = 0.5f;
};

// The horizon of a camera as up to four polylines one after the other (ideal units).
struct CaHorizonPolylines {
    CaPoint points[kCaHorizonPointCapacity];
    uint32_t polylineCount = 0;
    uint32_t start[kCaHorizonPolylineCapacity] = {};
    uint32_t count[kCaHorizonPolylineCapacity] = {};
};

// The drawn elements as the solved camera reproduces them, with a flag and a deviation (-1: none) each.
struct CaReconstruction {
    CaLineElement groundLines[kCaEstimatorElementCapacity];
    CaLineElement verticalLines[kCaEstimatorElementCapacity];
    CaAngleElement angles[kCaEstimatorElementCapacity];
    uint8_t groundLineReconstructed[kCaEstimatorElementCapacity] = {};
    uint8_t verticalLineReconstructed[kCaEstimatorElementCapacity] = {};
    uint8_t angleReconstructed[kCaEstimatorElementCapacity] = {};
    float groundLineDeviations[kCaEstimatorElementCapacity] = {};
    float verticalLineDeviations[kCaEstimatorElementCapacity] = {};
    float angleDeviations[kCaEstimatorElementCapacity] = {};
    uint32_t groundLineCount = 0;
    uint32_t verticalLineCount = 0;
    uint32_t angleCount = 0;
};

// The cache key of one estimator run: the drawn geometry and the known parameters.
struct CaPerspectiveKey {
    uint64_t geometry = 0;
    uint64_t known = 0;
};

// The last 16 successful estimates of a kernel, shared by its jobs. The lock is held only for one search or
// one search-and-insert, never while the estimator runs.
struct CaKernelResultCache {
    sys::Mutex lock{"CaKernelProcessElmResultCache"};
    CaPerspectiveKey keys[kCaResultCacheSize];
    CaPerspectiveEstimate values[kCaResultCacheSize];
    uint32_t insertCount = 0; // never reduced: slot (insertCount mod 16) is written next

    bool find(const CaPerspectiveKey& key, CaPerspectiveEstimate& value);
    // Stores the estimate unless the key is present already (another job may have inserted it).
    void insert(const CaPerspectiveKey& key, const CaPerspectiveEstimate& value);
};

// The perspective step as the kernel calls it for a job; `cache` is null for a forced recomputation.
class CaPerspectiveSolver {
public:
    virtual ~CaPerspectiveSolver() = default;
    virtual void solvePerspective(CaKernelResult& result, CaKernelResultCache* cache) = 0;
};

// The kernel's own perspective step: the ground-plane estimator (CaKernel::solvePerspective).
class CaEstimatorPerspective final : public CaPerspectiveSolver {
public:
    void solvePerspective(CaKernelResult& result, CaKernelResultCache* cache) override;
};

// The solver library's elements of an estimator input (estimator units), angles first, then ground lines,
// then vertical lines; `list` points into the arrays.
struct CaEstimatorElements {
    MOGCC::CRCeAngleInGp angles[kCaEstimatorElementCapacity];
    MOGCC::CRCeLineInGp groundLines[kCaEstimatorElementCapacity];
    MOGCC::CRCeLinePerpOnGp verticalLines[kCaEstimatorElementCapacity];
    MOGCC::CCalibElementList list;
};

// What the estimator is told: its default limits at image scale 1, the perspective projection and the
// known parameters (the focal length in units of the estimator frame's width).
void buildEstimatorApriori(const CaEstimatorInput& input, const CaKernelKnownParameters& known,
                           MOGCC::SCamOriApriori& apriori);
void buildEstimatorElements(const CaEstimatorInput& input, CaEstimatorElements& elements);
// Runs the ground-plane estimator on the input with the known parameters; false (and the failure values in
// `estimate`) when it finds no camera. `status`, when given, receives the estimator's status (MOGCC's
// kEstimate values), which tells a camera out of range or not determined from other failures.
bool runGroundPlaneEstimator(const CaEstimatorInput& input, const CaKernelKnownParameters& known,
                             CaPerspectiveEstimate& estimate, int* status = nullptr);
void orientationFromEstimate(MOGCC::SCamOri& orientation, const CaPerspectiveEstimate& estimate,
                             float extentX);
// The horizon of the estimated camera in ideal units.
void computeHorizon(CaHorizonPolylines& horizon, const CaPerspectiveEstimate& estimate, float extentX,
                    float extentY, float centreX, float centreY);
// Every element as the estimated camera reproduces it (ideal units), with its deviation from the drawing.
void computeElementDeviations(const CaEstimatorInput& input, const CaPerspectiveEstimate& estimate,
                              CaReconstruction& reconstruction);
bool reconstructAngle(const CaPerspectiveEstimate& estimate, const CaEstimatorInput& input,
                      const CaAngleElement& element, CaAngleElement& out);
bool reconstructGroundLine(const CaPerspectiveEstimate& estimate, const CaEstimatorInput& input,
                           const CaLineElement& element, CaLineElement& out);
bool reconstructVerticalLine(const CaPerspectiveEstimate& estimate, const CaEstimatorInput& input,
                             const CaLineElement& element, CaLineElement& out);
// Deviation of a reconstructed angle or vertical line from the drawn one (both ideal units): 0 for the same
// shape, growing with the difference in direction and relative length.
float caAngleDeviation(const CaAngleElement& drawn, const CaAngleElement& reconstructed);
float caVerticalLineDeviation(const CaLineElement& drawn, const CaLineElement& reconstructed);
// The lens mapping of a result: the picture size, the distortion centre and k1, k2 (polynomial).
void caSetUpLensMapping(video::CameraModel& model, float width, float height, float centreX, float centreY,
                        float k1, float k2);
