#include "Solver/CalibEstimator.h"
#include "calibration/ca_kernel.h"
#include "calibration/ca_perspective.h"
#include "utils/spooky_hash.h"
#include "video/camera_model.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>

namespace {

constexpr float kCaPerspectiveRightAngle = 1.5707964f;

math::vec2 caPerspectiveVec(float x, float y) {
    return math::vec2{x, y};
}

// Estimator units from ideal units and back.
MOGCC::SPoint2d caPerspectiveToEstimator(const CaEstimatorInput& input, float x, float y) {
    return {(static_cast<double>(x) - input.centreX) / input.extentX + 0.5,
            (static_cast<double>(y) - input.centreY) / input.extentY + 0.5};
}

CaPoint caPerspectiveFromEstimator(const CaEstimatorInput& input, const MOGCC::SPoint2d& p) {
    return {static_cast<float>((p.x - 0.5) * input.extentX + input.centreX),
            static_cast<float>((p.y - 0.5) * input.extentY + input.centreY)};
}

CaPoint caPerspectiveUndistort(const video::CameraModel& lens, float x, float y) {
    const math::vec2 p = video::CameraModelSensor::undistortPoint(lens.sensor, caPerspectiveVec(x, y));
    return {p.x, p.y};
}

CaPoint caPerspectiveDistort(const video::CameraModel& lens, float x, float y) {
    const math::vec2 p = video::CameraModelSensor::distortPoint(lens.sensor, caPerspectiveVec(x, y));
    return {p.x, p.y};
}

// The solver-library elements of an estimator input, in estimator units (image scale 1).
bool caPerspectiveSetAngle(const CaEstimatorInput& input, const CaAngleElement& a,
                           MOGCC::CRCeAngleInGp& element) {
    return element.normalizeAndSetFeatures(caPerspectiveToEstimator(input, a.x1, a.y1),
                                           caPerspectiveToEstimator(input, a.x0, a.y0),
                                           caPerspectiveToEstimator(input, a.x2, a.y2), a.angle, 1.0, 1.0);
}

bool caPerspectiveSetGroundLine(const CaEstimatorInput& input, const CaLineElement& l,
                                MOGCC::CRCeLineInGp& element) {
    return element.normalizeAndSetFeatures(caPerspectiveToEstimator(input, l.x0, l.y0),
                                           caPerspectiveToEstimator(input, l.x1, l.y1), l.length, 1.0, 1.0);
}

bool caPerspectiveSetVerticalLine(const CaEstimatorInput& input, const CaLineElement& l,
                                  MOGCC::CRCeLinePerpOnGp& element) {
    return element.normalizeAndSetFeatures(caPerspectiveToEstimator(input, l.x0, l.y0),
                                           caPerspectiveToEstimator(input, l.x1, l.y1), l.length, 1.0, 1.0);
}

// Adjusts the element to the estimated camera and reads its points (ideal units) and value back.
bool caPerspectiveAdjust(const CaPerspectiveEstimate& estimate, const CaEstimatorInput& input,
                         MOGCC::CRCalibElement& element, CaPoint* points, int count, float& value) {
    MOGCC::SCamOri orientation;
    orientationFromEstimate(orientation, estimate, input.extentX);
    if (!MOGCC::adjustElementToOrientation(orientation, element)) {
        return false;
    }
    MOGCC::CPointList adjusted;
    MOGCC::CFeatureList features;
    element.getFeatures(adjusted, features);
    if (adjusted.size() != count || features.size() < 1) {
        return false;
    }
    for (int i = 0; i < count; ++i) {
        points[i] = caPerspectiveFromEstimator(input, adjusted[i]);
    }
    value = static_cast<float>(features[0]);
    return true;
}

float caPerspectiveLength(float x, float y) {
    return std::sqrt(x * x + y * y);
}

// The angle between two vectors (0 when either has no length).
float caPerspectiveAngleBetween(float ax, float ay, float bx, float by) {
    const float la = caPerspectiveLength(ax, ay);
    const float lb = caPerspectiveLength(bx, by);
    if (la == 0.0f || lb == 0.0f) {
        return 0.0f;
    }
    return std::acos(std::clamp((ax * bx + ay * by) / (la * lb), -1.0f, 1.0f));
}

template<typename T>
void caPerspectiveHashEntries(utils::SpookyHashState& state, const T* entries, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        // The geometry and the real value; the element id says nothing about the estimate.
        constexpr size_t kValues = (sizeof(T) - 8 - 4) / sizeof(float);
        utils::spookyHashUpdate(&state, &entries[i], kValues * sizeof(float));
    }
}

// Appends one kind of reconstructed elements (image units) to the result's arrays.
template<typename T>
void caPerspectiveAppend(const T* elements, const uint8_t* flags, const float* deviations, uint32_t count,
                         T* outElements, uint8_t* outFlags, float* outDeviations, uint32_t& outCount) {
    for (uint32_t i = 0; i < count && outCount < kCaElementCapacity; ++i) {
        outElements[outCount] = elements[i];
        outFlags[outCount] = flags[i];
        outDeviations[outCount] = deviations[i];
        ++outCount;
    }
}

} // namespace

CaPerspectiveEstimate CaPerspectiveEstimate::failed() {
    CaPerspectiveEstimate estimate;
    estimate.principalPointX = -1.0f;
    estimate.principalPointY = -1.0f;
    estimate.fovTangentX = -1.0f;
    estimate.aspect = 0.0f;
    estimate.height = -1.0f;
    estimate.tilt = -1000.0f;
    estimate.roll = -1000.0f;
    return estimate;
}

bool CaKernelResultCache::find(const CaPerspectiveKey& key, CaPerspectiveEstimate& value) {
    sys::ScopedLock locked(lock);
    const uint32_t used = std::min(insertCount, kCaResultCacheSize);
    for (uint32_t i = 0; i < used; ++i) {
        if (keys[i].geometry == key.geometry && keys[i].known == key.known) {
            value = values[i];
            return true;
        }
    }
    return false;
}

void CaKernelResultCache::insert(const CaPerspectiveKey& key, const CaPerspectiveEstimate& value) {
    sys::ScopedLock locked(lock);
    const uint32_t used = std::min(insertCount, kCaResultCacheSize);
    for (uint32_t i = 0; i < used; ++i) {
        if (keys[i].geometry == key.geometry && keys[i].known == key.known) {
            return;
        }
    }
    const uint32_t slot = insertCount % kCaResultCacheSize;
    keys[slot] = key;
    values[slot] = value;
    ++insertCount;
}

void CaEstimatorPerspective::solvePerspective(CaKernelResult& result, CaKernelResultCache* cache) {
    CaKernel::solvePerspective(result.input, result, cache);
}

void caSetUpLensMapping(video::CameraModel& model, float width, float height, float centreX, float centreY,
                        float k1, float k2) {
    model.sensor.width = width;
    model.sensor.height = height;
    model.sensor.distortion_type = video::CameraModelSensor::DM_Polynomal;
    model.sensor.principalPointX = centreX;
    model.sensor.principalPointY = centreY;
    model.sensor.k1 = k1;
    model.sensor.k2 = k2;
    model.sensor.scale = 1.0f;
    video::CameraModel::updateDistortion(model);
}

void CaKernel::buildEstimatorInput(const CaKernelInput& input, const video::CameraModel& lens,
                                   CaEstimatorInput& out) {
    std::memset(static_cast<void*>(&out), 0, sizeof(out));
    const CaPoint low = caPerspectiveUndistort(lens, 0.0f, 0.0f);
    const CaPoint high = caPerspectiveUndistort(lens, 1.0f, 1.0f);
    out.extentX = std::fabs(high.x - low.x);
    out.extentY = std::fabs(high.y - low.y);
    out.centreX = 0.5f * (high.x + low.x);
    out.centreY = 0.5f * (high.y + low.y);
    const CaElementSet& elements = input.elements;
    out.groundLineCount = std::min(elements.groundLineCount, kCaElementCapacity);
    out.verticalLineCount = std::min(elements.verticalLineCount, kCaElementCapacity);
    out.angleCount = std::min(elements.angleCount, kCaElementCapacity);
    auto line = [&](const CaLineElement& drawn, CaLineElement& ideal) {
        ideal = drawn;
        const CaPoint a = caPerspectiveUndistort(lens, drawn.x0, drawn.y0);
        const CaPoint b = caPerspectiveUndistort(lens, drawn.x1, drawn.y1);
        ideal.x0 = a.x;
        ideal.y0 = a.y;
        ideal.x1 = b.x;
        ideal.y1 = b.y;
    };
    for (uint32_t i = 0; i < out.groundLineCount; ++i) {
        line(elements.groundLines[i], out.groundLines[i]);
    }
    for (uint32_t i = 0; i < out.verticalLineCount; ++i) {
        line(elements.verticalLines[i], out.verticalLines[i]);
    }
    for (uint32_t i = 0; i < out.angleCount; ++i) {
        const CaAngleElement& drawn = elements.angles[i];
        CaAngleElement& ideal = out.angles[i];
        ideal = drawn;
        const CaPoint p0 = caPerspectiveUndistort(lens, drawn.x0, drawn.y0);
        const CaPoint p1 = caPerspectiveUndistort(lens, drawn.x1, drawn.y1);
        const CaPoint p2 = caPerspectiveUndistort(lens, drawn.x2, drawn.y2);
        ideal.x0 = p0.x;
        ideal.y0 = p0.y;
        ideal.x1 = p1.x;
        ideal.y1 = p1.y;
        ideal.x2 = p2.x;
        ideal.y2 = p2.y;
    }
}

CaPerspectiveKey CaKernel::hashPerspectiveInput(const CaEstimatorInput& input,
                                                const CaKernelKnownParameters& known) {
    utils::SpookyHashState state;
    utils::spookyHashInit(&state, 0, 0);
    const float frame[4] = {input.centreX, input.centreY, input.extentX, input.extentY};
    utils::spookyHashUpdate(&state, frame, sizeof(frame));
    // The counts too: without them a ground line and a vertical line with the same points and value
    // would share a key.
    const uint32_t counts[3] = {input.angleCount, input.groundLineCount, input.verticalLineCount};
    utils::spookyHashUpdate(&state, counts, sizeof(counts));
    caPerspectiveHashEntries(state, input.angles, std::min(input.angleCount, kCaEstimatorElementCapacity));
    caPerspectiveHashEntries(state, input.groundLines,
                             std::min(input.groundLineCount, kCaEstimatorElementCapacity));
    caPerspectiveHashEntries(state, input.verticalLines,
                             std::min(input.verticalLineCount, kCaEstimatorElementCapacity));
    CaPerspectiveKey key;
    uint64_t second = 0;
    utils::spookyHashFinal(&state, &key.geometry, &second);
    key.known = utils::spookyHash64(&known, sizeof(known), 0);
    return key;
}

void buildEstimatorApriori(const CaEstimatorInput& input, const CaKernelKnownParameters& known,
                           MOGCC::SCamOriApriori& apriori) {
    apriori.setDefaults(1.0);
    apriori.known.intr.type = 1;
    apriori.knownSet.type = true;
    if ((known.flags & kCaFlagPrincipalPoint) != 0) {
        apriori.known.intr.cx = known.principalPointX;
        apriori.known.intr.cy = known.principalPointY;
        apriori.knownSet.cx = true;
        apriori.knownSet.cy = true;
    }
    if ((known.flags & kCaFlagFieldOfView) != 0) {
        apriori.known.intr.focal = 1.0 / known.fovTangentX / input.extentX;
        apriori.knownSet.focal = true;
    }
    if ((known.flags & kCaFlagAspect) != 0) {
        apriori.known.intr.aspect = known.aspect;
        apriori.knownSet.aspect = true;
    }
    if ((known.flags & kCaFlagHeight) != 0) {
        apriori.known.ext.height = known.height;
        apriori.knownSet.height = true;
    }
    if ((known.flags & kCaFlagTilt) != 0) {
        apriori.known.ext.tilt = known.tilt;
        apriori.knownSet.tilt = true;
    }
    if ((known.flags & kCaFlagRoll) != 0) {
        apriori.known.ext.roll = known.roll;
        apriori.knownSet.roll = true;
    }
}

void buildEstimatorElements(const CaEstimatorInput& input, CaEstimatorElements& out) {
    out.list.clear();
    // Every element is listed, also one its points or value were refused for: the estimator counts it
    // invalid.
    for (uint32_t i = 0; i < std::min(input.angleCount, kCaEstimatorElementCapacity); ++i) {
        caPerspectiveSetAngle(input, input.angles[i], out.angles[i]);
        out.list.append(&out.angles[i]);
    }
    for (uint32_t i = 0; i < std::min(input.groundLineCount, kCaEstimatorElementCapacity); ++i) {
        caPerspectiveSetGroundLine(input, input.groundLines[i], out.groundLines[i]);
        out.list.append(&out.groundLines[i]);
    }
    for (uint32_t i = 0; i < std::min(input.verticalLineCount, kCaEstimatorElementCapacity); ++i) {
        caPerspectiveSetVerticalLine(input, input.verticalLines[i], out.verticalLines[i]);
        out.list.append(&out.verticalLines[i]);
    }
}

bool runGroundPlaneEstimator(const CaEstimatorInput& input, const CaKernelKnownParameters& known,
                             CaPerspectiveEstimate& estimate, int* status) {
    MOGCC::SCamOriApriori apriori;
    buildEstimatorApriori(input, known, apriori);
    // The elements are large: on the heap, not the worker's stack.
    auto elements = std::make_unique<CaEstimatorElements>();
    buildEstimatorElements(input, *elements);

    MOGCC::CCalibEstWGpCalEl estimator;
    estimator.init();
    MOSLV::SLmControlParameters control;
    control.evaluationsPerParameter = 1999;
    // A relative change of the sum of squares this small no longer moves the camera: stop there instead of
    // creeping along a flat valley until the budget is spent.
    control.ftol = kCaEstimatorCostTolerance;
    estimator.setParameters(&control);
    int outcome = -1;
    double rms = -1.0;
    MOGCC::SCamOri orientation;
    estimator.work(elements->list, apriori, outcome, rms, orientation);
    const double reciprocalCondition = estimator.reciprocalCondition();
    estimator.close();
    if (status != nullptr) {
        *status = outcome;
    }
    if (outcome != MOGCC::kEstimateSolved) {
        estimate = CaPerspectiveEstimate::failed();
        // Not determined or out of range: the fit the estimator refused, to tell them from elements that
        // fit no camera.
        estimate.normalisedError = rms >= 0.0 ? static_cast<float>(rms / kCaEstimatorErrorScale) : 1.0f;
        return false;
    }
    estimate.normalisedError = static_cast<float>(rms / kCaEstimatorErrorScale);
    estimate.reciprocalCondition = static_cast<float>(reciprocalCondition);
    estimate.principalPointX = static_cast<float>(orientation.intr.cx);
    estimate.principalPointY = static_cast<float>(orientation.intr.cy);
    estimate.fovTangentX = static_cast<float>(1.0 / (input.extentX * orientation.intr.focal));
    estimate.aspect = static_cast<float>(orientation.intr.aspect);
    for (int i = 0; i < 2; ++i) {
        estimate.radial[i] = i < orientation.intr.coefficients.size()
                                 ? static_cast<float>(orientation.intr.coefficients[i])
                                 : 0.0f;
    }
    estimate.height = static_cast<float>(orientation.ext.height);
    estimate.tilt = static_cast<float>(orientation.ext.tilt);
    estimate.roll = static_cast<float>(orientation.ext.roll);
    estimate.valid = 1;
    return true;
}

void orientationFromEstimate(MOGCC::SCamOri& orientation, const CaPerspectiveEstimate& estimate,
                             float extentX) {
    orientation.ext.height = estimate.height;
    orientation.ext.tilt = estimate.tilt;
    orientation.ext.roll = estimate.roll;
    orientation.intr.type = 1;
    orientation.intr.coefficients.clear();
    orientation.intr.coefficients.append(estimate.radial[0]);
    orientation.intr.coefficients.append(estimate.radial[1]);
    orientation.intr.focal = 1.0 / estimate.fovTangentX / extentX;
    orientation.intr.aspect = estimate.aspect;
    orientation.intr.cx = estimate.principalPointX;
    orientation.intr.cy = estimate.principalPointY;
}

void computeHorizon(CaHorizonPolylines& horizon, const CaPerspectiveEstimate& estimate, float extentX,
                    float extentY, float centreX, float centreY) {
    MOGCC::SCamOri orientation;
    orientationFromEstimate(orientation, estimate, extentX);
    MOGCC::CPolylineList polylines;
    MOGCC::computeHorizonLine(orientation, polylines);
    horizon = CaHorizonPolylines{};
    uint32_t next = 0;
    for (int i = 0; i < polylines.size() && horizon.polylineCount < kCaHorizonPolylineCapacity; ++i) {
        const MOGCC::CPolyline& polyline = polylines[i];
        const uint32_t index = horizon.polylineCount++;
        horizon.start[index] = next;
        for (int j = 0; j < polyline.size() && next < kCaHorizonPointCapacity; ++j) {
            horizon.points[next++] = {static_cast<float>((polyline[j].x - 0.5) * extentX + centreX),
                                      static_cast<float>((polyline[j].y - 0.5) * extentY + centreY)};
        }
        horizon.count[index] = next - horizon.start[index];
    }
}

bool reconstructAngle(const CaPerspectiveEstimate& estimate, const CaEstimatorInput& input,
                      const CaAngleElement& element, CaAngleElement& out) {
    MOGCC::CRCeAngleInGp angle;
    caPerspectiveSetAngle(input, element, angle);
    CaPoint points[3];
    float value = 0;
    if (!caPerspectiveAdjust(estimate, input, angle, points, 3, value)) {
        return false;
    }
    out = element;
    // The element's order is vertex, first arm, second arm; the record's first arm, vertex, second arm.
    out.x0 = points[1].x;
    out.y0 = points[1].y;
    out.x1 = points[0].x;
    out.y1 = points[0].y;
    out.x2 = points[2].x;
    out.y2 = points[2].y;
    out.angle = value;
    return true;
}

bool reconstructGroundLine(const CaPerspectiveEstimate& estimate, const CaEstimatorInput& input,
                           const CaLineElement& element, CaLineElement& out) {
    MOGCC::CRCeLineInGp line;
    caPerspectiveSetGroundLine(input, element, line);
    CaPoint points[2];
    float value = 0;
    if (!caPerspectiveAdjust(estimate, input, line, points, 2, value)) {
        return false;
    }
    out = element;
    out.x0 = points[0].x;
    out.y0 = points[0].y;
    out.x1 = points[1].x;
    out.y1 = points[1].y;
    out.length = value;
    return true;
}

bool reconstructVerticalLine(const CaPerspectiveEstimate& estimate, const CaEstimatorInput& input,
                             const CaLineElement& element, CaLineElement& out) {
    MOGCC::CRCeLinePerpOnGp line;
    caPerspectiveSetVerticalLine(input, element, line);
    CaPoint points[2];
    float value = 0;
    if (!caPerspectiveAdjust(estimate, input, line, points, 2, value)) {
        return false;
    }
    out = element;
    out.x0 = points[0].x;
    out.y0 = points[0].y;
    out.x1 = points[1].x;
    out.y1 = points[1].y;
    out.length = value;
    return true;
}

float caAngleDeviation(const CaAngleElement& drawn, const CaAngleElement& reconstructed) {
    const float ax = drawn.x0 - drawn.x1;
    const float ay = drawn.y0 - drawn.y1;
    const float bx = drawn.x2 - drawn.x1;
    const float by = drawn.y2 - drawn.y1;
    const float cx = reconstructed.x0 - drawn.x1;
    const float cy = reconstructed.y0 - drawn.y1;
    const float dx = reconstructed.x2 - drawn.x1;
    const float dy = reconstructed.y2 - drawn.y1;
    const float la = caPerspectiveLength(ax, ay);
    const float lb = caPerspectiveLength(bx, by);
    if (la == 0.0f || lb == 0.0f) {
        return -1.0f;
    }
    return std::fabs(caPerspectiveAngleBetween(ax, ay, bx, by) - caPerspectiveAngleBetween(cx, cy, dx, dy)) /
               kCaPerspectiveRightAngle +
           std::fabs(la - caPerspectiveLength(cx, cy)) / la +
           std::fabs(lb - caPerspectiveLength(dx, dy)) / lb;
}

float caVerticalLineDeviation(const CaLineElement& drawn, const CaLineElement& reconstructed) {
    const float tx = drawn.x1 - drawn.x0;
    const float ty = drawn.y1 - drawn.y0;
    const float rx = reconstructed.x1 - drawn.x0;
    const float ry = reconstructed.y1 - drawn.y0;
    const float length = caPerspectiveLength(tx, ty);
    if (length == 0.0f) {
        return -1.0f;
    }
    return std::fabs(length - caPerspectiveLength(rx, ry)) / length +
           caPerspectiveAngleBetween(rx, ry, tx, ty) / kCaPerspectiveRightAngle;
}

void computeElementDeviations(const CaEstimatorInput& input, const CaPerspectiveEstimate& estimate,
                              CaReconstruction& reconstruction) {
    reconstruction.groundLineCount = std::min(input.groundLineCount, kCaEstimatorElementCapacity);
    reconstruction.verticalLineCount = std::min(input.verticalLineCount, kCaEstimatorElementCapacity);
    reconstruction.angleCount = std::min(input.angleCount, kCaEstimatorElementCapacity);
    for (uint32_t i = 0; i < reconstruction.angleCount; ++i) {
        reconstruction.angleDeviations[i] = -1.0f;
        const bool done = reconstructAngle(estimate, input, input.angles[i], reconstruction.angles[i]);
        reconstruction.angleReconstructed[i] = done ? 1 : 0;
        if (done) {
            reconstruction.angleDeviations[i] = caAngleDeviation(input.angles[i], reconstruction.angles[i]);
        }
    }
    for (uint32_t i = 0; i < reconstruction.groundLineCount; ++i) {
        reconstruction.groundLineDeviations[i] = -1.0f;
        reconstruction.groundLineReconstructed[i] =
            reconstructGroundLine(estimate, input, input.groundLines[i], reconstruction.groundLines[i]) ? 1
                                                                                                        : 0;
    }
    for (uint32_t i = 0; i < reconstruction.verticalLineCount; ++i) {
        reconstruction.verticalLineDeviations[i] = -1.0f;
        const bool done =
            reconstructVerticalLine(estimate, input, input.verticalLines[i], reconstruction.verticalLines[i]);
        reconstruction.verticalLineReconstructed[i] = done ? 1 : 0;
        if (done) {
            reconstruction.verticalLineDeviations[i] =
                caVerticalLineDeviation(input.verticalLines[i], reconstruction.verticalLines[i]);
        }
    }
}

void CaKernel::mapReconstructionToImage(const CaReconstruction& source, const video::CameraModel& lens,
                                        CaReconstruction& destination) {
    destination.groundLineCount = source.groundLineCount;
    destination.verticalLineCount = source.verticalLineCount;
    destination.angleCount = source.angleCount;
    std::copy(std::begin(source.groundLineDeviations), std::end(source.groundLineDeviations),
              destination.groundLineDeviations);
    std::copy(std::begin(source.verticalLineDeviations), std::end(source.verticalLineDeviations),
              destination.verticalLineDeviations);
    std::copy(std::begin(source.angleDeviations), std::end(source.angleDeviations),
              destination.angleDeviations);
    auto line = [&](const CaLineElement& ideal, uint8_t done, CaLineElement& image, uint8_t& flag) {
        flag = done;
        image.elementId = ideal.elementId;
        if (done == 0) {
            return;
        }
        const CaPoint a = caPerspectiveDistort(lens, ideal.x0, ideal.y0);
        const CaPoint b = caPerspectiveDistort(lens, ideal.x1, ideal.y1);
        image.x0 = a.x;
        image.y0 = a.y;
        image.x1 = b.x;
        image.y1 = b.y;
        image.length = ideal.length;
    };
    for (uint32_t i = 0; i < std::min(source.groundLineCount, kCaEstimatorElementCapacity); ++i) {
        line(source.groundLines[i], source.groundLineReconstructed[i], destination.groundLines[i],
             destination.groundLineReconstructed[i]);
    }
    for (uint32_t i = 0; i < std::min(source.verticalLineCount, kCaEstimatorElementCapacity); ++i) {
        line(source.verticalLines[i], source.verticalLineReconstructed[i], destination.verticalLines[i],
             destination.verticalLineReconstructed[i]);
    }
    for (uint32_t i = 0; i < std::min(source.angleCount, kCaEstimatorElementCapacity); ++i) {
        const CaAngleElement& ideal = source.angles[i];
        CaAngleElement& image = destination.angles[i];
        destination.angleReconstructed[i] = source.angleReconstructed[i];
        image.elementId = ideal.elementId;
        if (source.angleReconstructed[i] == 0) {
            continue;
        }
        const CaPoint p0 = caPerspectiveDistort(lens, ideal.x0, ideal.y0);
        const CaPoint p1 = caPerspectiveDistort(lens, ideal.x1, ideal.y1);
        const CaPoint p2 = caPerspectiveDistort(lens, ideal.x2, ideal.y2);
        image = {p0.x, p0.y, p1.x, p1.y, p2.x, p2.y, ideal.angle, 0, ideal.elementId};
    }
}

void CaKernel::solvePerspective(const CaKernelInput& input, CaKernelResult& result,
                                CaKernelResultCache* cache) {
    result.flags &= ~(kCaFlagFieldOfView | kCaFlagAspect | kCaFlagHeight | kCaFlagTilt | kCaFlagRoll);
    const CaElementSet& elements = input.elements;
    const uint32_t width = elements.referenceWidth != 0 ? elements.referenceWidth : input.imageWidth;
    const uint32_t height = elements.referenceHeight != 0 ? elements.referenceHeight : input.imageHeight;
    const float aspect = height != 0 ? static_cast<float>(width) / static_cast<float>(height) : 1.0f;

    CaKernelKnownParameters known = result.known;
    const bool centreKnown = (result.flags & kCaFlagPrincipalPoint) != 0;
    known.principalPointX = centreKnown ? result.principalPointX : 0.5f;
    known.principalPointY = centreKnown ? result.principalPointY : 0.5f;
    known.aspect = aspect;
    known.flags |= kCaFlagPrincipalPoint | kCaFlagAspect;

    result.flags |= kCaFlagPrincipalPoint;
    result.principalPointX = known.principalPointX;
    result.principalPointY = known.principalPointY;
    if ((known.flags & kCaFlagFieldOfView) != 0) {
        result.fovTangentX = known.fovTangentX;
        result.aspect = aspect;
        result.flags |= kCaFlagFieldOfView | kCaFlagAspect;
    }
    if ((known.flags & kCaFlagHeight) != 0) {
        result.height = known.height;
        result.flags |= kCaFlagHeight;
    }
    if ((known.flags & kCaFlagTilt) != 0) {
        result.tilt = known.tilt;
        result.flags |= kCaFlagTilt;
    }
    if ((known.flags & kCaFlagRoll) != 0) {
        result.roll = known.roll;
        result.flags |= kCaFlagRoll;
    }
    if (elements.groundLineCount == 0 && elements.verticalLineCount == 0 && elements.angleCount == 0) {
        if (((known.flags | kCaFlagAspect) & kCaFlagsCompletePerspective) == kCaFlagsCompletePerspective) {
            result.perspectiveQuality = 1.0f;
            result.perspectiveQualityCheck = 1.0f;
        }
        return;
    }

    // The camera model is large: its lens tables live on the heap, not the worker's stack.
    auto lens = std::make_unique<video::CameraModel>();
    caSetUpLensMapping(*lens, static_cast<float>(width), static_cast<float>(height), result.principalPointX,
                       result.principalPointY, result.k1, result.k2);
    CaEstimatorInput estimatorInput;
    buildEstimatorInput(input, *lens, estimatorInput);
    CaPerspectiveEstimate estimate;
    const CaPerspectiveKey key =
        cache != nullptr ? hashPerspectiveInput(estimatorInput, known) : CaPerspectiveKey{};
    const bool cached = cache != nullptr && cache->find(key, estimate);
    bool usable = cached;
    int status = MOGCC::kEstimateSolved;
    if (!cached) {
        // A small residual says nothing when other cameras fit the elements as well, and a camera held at a
        // limit of the estimator is not the camera that fits: the estimator says so in its status.
        usable = runGroundPlaneEstimator(estimatorInput, known, estimate, &status) &&
                 estimate.normalisedError < 1.0f;
        if (usable && cache != nullptr) {
            cache->insert(key, estimate);
        }
    }
    if (usable) {
        result.flags |= kCaFlagsCompletePerspective;
        result.principalPointX = estimate.principalPointX;
        result.principalPointY = estimate.principalPointY;
        result.fovTangentX = estimate.fovTangentX;
        result.aspect = estimate.aspect;
        result.height = estimate.height;
        result.tilt = estimate.tilt;
        result.roll = estimate.roll;
        result.perspectiveQuality = 1.0f - std::min(estimate.normalisedError, 1.0f);
        result.perspectiveQualityCheck = result.perspectiveQuality;

        CaHorizonPolylines horizon;
        computeHorizon(horizon, estimate, estimatorInput.extentX, estimatorInput.extentY,
                       estimatorInput.centreX, estimatorInput.centreY);
        if (horizon.polylineCount > 0) {
            result.horizonCount = std::min(horizon.count[0], kCaHorizonCapacity);
            for (uint32_t i = 0; i < result.horizonCount; ++i) {
                const CaPoint& p = horizon.points[horizon.start[0] + i];
                result.horizon[i] = caPerspectiveDistort(*lens, p.x, p.y);
            }
        }
        auto ideal = std::make_unique<CaReconstruction>();
        auto image = std::make_unique<CaReconstruction>();
        computeElementDeviations(estimatorInput, estimate, *ideal);
        mapReconstructionToImage(*ideal, *lens, *image);
        CaElementSet& out = result.reconstructed;
        out.referenceWidth = width;
        out.referenceHeight = height;
        caPerspectiveAppend(image->angles, image->angleReconstructed, image->angleDeviations,
                            image->angleCount, out.angles, result.angleReconstructed, result.angleDeviations,
                            out.angleCount);
        caPerspectiveAppend(image->groundLines, image->groundLineReconstructed, image->groundLineDeviations,
                            image->groundLineCount, out.groundLines, result.groundLineReconstructed,
                            result.groundLineDeviations, out.groundLineCount);
        caPerspectiveAppend(image->verticalLines, image->verticalLineReconstructed,
                            image->verticalLineDeviations, image->verticalLineCount, out.verticalLines,
                            result.verticalLineReconstructed, result.verticalLineDeviations,
                            out.verticalLineCount);
    }
    // Elements that no camera fits are refused as such, whatever the estimator found between them.
    const bool fits = estimate.normalisedError < 1.0f;
    if (fits && status == MOGCC::kEstimateUndetermined) {
        reportUndetermined(result.evaluation);
        return;
    }
    if (status == MOGCC::kEstimateOutOfRange) {
        reportOutOfRange(result.evaluation);
        return;
    }
    checkReconstruction(usable && estimate.valid != 0, estimate.normalisedError, result, result.evaluation);
}
