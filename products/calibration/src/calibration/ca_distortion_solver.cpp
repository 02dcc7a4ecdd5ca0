#include "calibration/ca_distortion_solver.h"

#include "calibration/ca_kernel.h"
#include "utils/memory.h"

#include <algorithm>
#include <cmath>

namespace {

// 30 times the double machine epsilon.
constexpr double kCaDistortionTolerance = 6.661338147750939e-15;
constexpr float kCaDistortionQualityScale = 0.001f;
// How far inside its bounds a parameter starts, as a share of its range: a start on a bound (k1 = k2 = 0 on
// their lower bound) gets every step into the box cut back to nothing and stops there.
constexpr double kCaDistortionStartInside = 0.05;
// The residuals are squared distances from the fitted lines, in image units: a fit counts as good once the
// lines are straight to this many pixels (root mean square).
constexpr double kCaDistortionGoodPixels = 1.0;
// The share of the fold that the lowest fitted k1 keeps away from it.
constexpr double kCaDistortionFoldShare = 0.95;
constexpr float kCaDistortionUpper = 0.8f;
// A fitted k1 within this share of its lowest value rests on it.
constexpr float kCaDistortionBoundShare = 1e-4f;

// The starting point: 0 where that lies inside the bounds, else a little inside the nearer bound.
void caDistortionStart(const double* lower, const double* upper, int n, double* p) {
    for (int i = 0; i < n; ++i) {
        const double inside = kCaDistortionStartInside * (upper[i] - lower[i]);
        p[i] = std::clamp(0.0, lower[i] + inside, upper[i] - inside);
    }
}

// The acceptable rms of the squared line distances for a picture of this size.
double caDistortionAcceptableRms(double width, double height) {
    const double pixel = kCaDistortionGoodPixels / std::max(width, height);
    return std::max(pixel * pixel, kCaDistortionTolerance);
}

// A solve that ended on finite parameters (MINPACK codes 0 to 8), with its rms.
bool caDistortionSolve(LMDistortionSolver& solver, int m, int n, double* p, const double* lower,
                       const double* upper, double& rms) {
    const int code = solver.solve(m, n, p, lower, upper, &rms, nullptr);
    bool finite = std::isfinite(rms);
    for (int i = 0; i < n; ++i) {
        finite = finite && std::isfinite(p[i]);
    }
    return code >= 0 && code <= 8 && finite;
}

// Rectifies (x, y) in image units with centre offsets (cx, cy) in normalised units and aspect a = W / H.
inline void caRectify(double x, double y, double cx, double cy, double k1, double k2, double a, double& outX,
                      double& outY) {
    const double u = 2.0 * x - 1.0 - cx;
    const double v = (2.0 * y - 1.0) / a - cy;
    const double r2 = u * u + v * v;
    const double s = k2 * r2 * r2 + k1 * r2 + 1.0;
    outX = (s * u + cx + 1.0) * 0.5;
    outY = ((s * v + cy) * a + 1.0) * 0.5;
}

// Squared distances of the points from their least-squares line. The line is fitted as y = c x + d, or as
// x = c y + d when the points spread more along y, so that steep and vertical lines fit as well as flat ones.
void caLineResiduals(const double* xy, uint32_t count, double* residuals) {
    double meanX = 0;
    double meanY = 0;
    for (uint32_t j = 0; j < count; ++j) {
        meanX += xy[2 * j];
        meanY += xy[2 * j + 1];
    }
    meanX /= count;
    meanY /= count;
    double sxx = 0;
    double syy = 0;
    double sxy = 0;
    for (uint32_t j = 0; j < count; ++j) {
        const double dx = xy[2 * j] - meanX;
        const double dy = xy[2 * j + 1] - meanY;
        sxx += dx * dx;
        syy += dy * dy;
        sxy += dx * dy;
    }
    const bool steep = syy > sxx;
    const double spread = steep ? syy : sxx;
    const double c = spread > 0.0 ? sxy / spread : 0.0;
    const double d = steep ? meanX - c * meanY : meanY - c * meanX;
    for (uint32_t j = 0; j < count; ++j) {
        const double along = steep ? xy[2 * j + 1] : xy[2 * j];
        const double across = steep ? xy[2 * j] : xy[2 * j + 1];
        const double e = c * along - across + d;
        residuals[j] = spread > 0.0 ? e * e / (c * c + 1.0) : 0.0;
    }
}

} // namespace

LMDistortionSolver::LMDistortionSolver(double width, double height, const double* points,
                                       const uint32_t* counts, uint32_t lineCount)
    : width(width), height(height), points(points), counts(counts), lineCount(lineCount),
      scratch(inlineScratch_) {
    uint32_t longest = 0;
    for (uint32_t i = 0; i < lineCount; ++i) {
        longest = std::max(longest, counts[i]);
    }
    if (longest > kInlineScratchPoints) {
        scratch = static_cast<double*>(utils::defaultHeap()->allocate(2 * longest * sizeof(double), 8));
        ownsScratch_ = scratch != nullptr;
    }
}

LMDistortionSolver::~LMDistortionSolver() {
    if (ownsScratch_) {
        utils::defaultHeap()->dealloc(scratch);
    }
}

bool LMDistortionSolver::start(int m, int n) {
    initialized_ = scratch != nullptr && init(m, n);
    return initialized_;
}

int LMDistortionSolver::calculateError(const double* params, int n, void*, int m, double* residuals,
                                       uint8_t* valid) {
    std::fill(valid, valid + m, uint8_t{0});
    k1 = params[0];
    k2 = params[1];
    centreX = n >= 3 ? params[2] : 0.0;
    centreY = n >= 4 ? params[3] : 0.0;
    const double aspect = width / height;
    const double* source = points;
    int k = 0;
    for (uint32_t i = 0; i < lineCount; ++i) {
        const uint32_t count = counts[i];
        if (count == 0) {
            continue;
        }
        for (uint32_t j = 0; j < count; ++j) {
            caRectify(source[2 * j], source[2 * j + 1], centreX, centreY, k1, k2, aspect, scratch[2 * j],
                      scratch[2 * j + 1]);
        }
        caLineResiduals(scratch, count, residuals + k);
        std::fill(valid + k, valid + k + count, uint8_t{1});
        source += 2 * count;
        k += static_cast<int>(count);
    }
    return k;
}

bool fitLensDistortion(CaDistortionModel& model, const float* points, const uint32_t* counts,
                       uint32_t lineCount, const CaDistortionFitOptions* options) {
    const CaDistortionFitOptions bounds = options != nullptr ? *options : CaDistortionFitOptions{};
    const bool withCentre =
        bounds.centreXUpper > bounds.centreXLower && bounds.centreYUpper > bounds.centreYLower;
    const int n = withCentre ? 4 : 2;
    const double lower[4] = {bounds.k1Lower, bounds.k2Lower, bounds.centreXLower, bounds.centreYLower};
    const double upper[4] = {bounds.k1Upper, bounds.k2Upper, bounds.centreXUpper, bounds.centreYUpper};

    uint64_t m = 0;
    for (uint32_t i = 0; i < lineCount; ++i) {
        m += counts[i];
    }
    double p[4] = {};
    bool fitted = false;
    // The solver works on at most kLmMaxResiduals points.
    auto* pairs = m > 0 && m <= MOSLV::kLmMaxResiduals
                      ? static_cast<double*>(utils::defaultHeap()->allocate(2 * m * sizeof(double), 8))
                      : nullptr;
    if (pairs != nullptr) {
        for (uint64_t j = 0; j < 2 * m; ++j) {
            pairs[j] = points[j];
        }
        LMDistortionSolver solver(model.width, model.height, pairs, counts, lineCount);
        if (solver.start(static_cast<int>(m), n)) {
            MOSLV::SLmControlParameters control;
            control.ftol = kCaDistortionTolerance;
            control.xtol = kCaDistortionTolerance;
            control.gtol = kCaDistortionTolerance;
            control.epsfcn = kCaDistortionTolerance;
            control.factor = 100.0;
            control.evaluationsPerParameter = 2000;
            control.acceptableRms = caDistortionAcceptableRms(model.width, model.height);
            if (solver.setControlParameters(&control) != nullptr) {
                // From inside the bounds; the rectification is close to linear in k1 and k2, so one start
                // finds the fit, and the grid is searched only when that start cannot be solved.
                const int count = static_cast<int>(m);
                caDistortionStart(lower, upper, n, p);
                double rms = 0;
                fitted = caDistortionSolve(solver, count, n, p, lower, upper, rms);
                if (!fitted) {
                    double grid[4] = {};
                    caDistortionStart(lower, upper, n, grid);
                    double gridRms = 0;
                    if (solver.findInitialParameters(count, n, grid, lower, upper, nullptr) &&
                        caDistortionSolve(solver, count, n, grid, lower, upper, gridRms) &&
                        (!fitted || gridRms < rms)) {
                        std::copy(grid, grid + 4, p);
                        fitted = true;
                    }
                }
            }
            solver.close();
        }
        utils::defaultHeap()->dealloc(pairs);
    }
    if (!fitted) {
        std::fill(p, p + 4, 0.0);
    }
    const double aspect = static_cast<double>(model.width) / model.height;
    model.k1 = static_cast<float>(p[0]);
    model.k2 = static_cast<float>(p[1]);
    model.centreX = static_cast<float>((p[2] + 1.0) * 0.5);
    model.centreY = static_cast<float>((aspect * p[3] + 1.0) * 0.5);
    return fitted;
}

float lowestFittedK1(float width, float height) {
    // With k2 >= 0 the rectification r (1 + k1 r^2 + k2 r^4) keeps rising over the picture while its slope
    // 1 + 3 k1 r^2 is positive at the corner, where r^2 = 1 + 1 / aspect^2.
    const double aspect = static_cast<double>(width) / height;
    const double corner = 1.0 + 1.0 / (aspect * aspect);
    return static_cast<float>(-kCaDistortionFoldShare / (3.0 * corner));
}

bool measureLineStraightness(const CaDistortionModel& model, const float* points, uint32_t count,
                             float* maxDeviation, float* maxAngle) {
    if (count < 2 || count > LMDistortionSolver::kInlineScratchPoints) {
        return false;
    }
    const double aspect = static_cast<double>(model.width) / model.height;
    const double cx = 2.0 * model.centreX - 1.0;
    const double cy = (2.0 * model.centreY - 1.0) / aspect;
    double rectified[2 * LMDistortionSolver::kInlineScratchPoints];
    for (uint32_t j = 0; j < count; ++j) {
        caRectify(points[2 * j], points[2 * j + 1], cx, cy, model.k1, model.k2, aspect, rectified[2 * j],
                  rectified[2 * j + 1]);
    }
    const double chordX = rectified[2 * (count - 1)] - rectified[0];
    const double chordY = rectified[2 * (count - 1) + 1] - rectified[1];
    const double length = std::sqrt(chordX * chordX + chordY * chordY);
    if (!(length > 0.0)) {
        return false;
    }
    double deviation = 0;
    double angle = 0;
    for (uint32_t i = 1; i + 1 < count; ++i) {
        const double wx = rectified[2 * i] - rectified[0];
        const double wy = rectified[2 * i + 1] - rectified[1];
        const double w = std::sqrt(wx * wx + wy * wy);
        if (!(w > 0.0)) {
            continue; // a point on the first one has no direction
        }
        const double c = std::min(1.0, std::fabs((wx * chordX + wy * chordY) / (w * length)));
        deviation = std::max(deviation, 1.0 - c);
        angle = std::max(angle, std::acos(c));
    }
    *maxDeviation = static_cast<float>(deviation);
    *maxAngle = static_cast<float>(angle);
    return true;
}

void CaKernel::solveDistortion(const CaKernelInput& input, CaKernelResult& result) {
    result.flags &= ~kCaFlagDistortion;
    if ((result.known.flags & kCaFlagDistortion) != 0) {
        result.flags |= kCaFlagDistortion;
        result.k1 = result.known.k1;
        result.k2 = result.known.k2;
        return;
    }
    const CaPolylineSet& set = input.polylines;
    const uint32_t lines = std::min(set.lineCount, kCaPolylineCapacity);
    if (lines == 0 || set.referenceWidth == 0 || set.referenceHeight == 0) {
        return;
    }
    float points[2 * kCaPolylineCapacity * kCaPolylinePointCapacity];
    uint32_t counts[kCaPolylineCapacity] = {};
    uint32_t used = 0;
    for (uint32_t i = 0; i < lines; ++i) {
        counts[i] = std::min(set.lines[i].pointCount, kCaPolylinePointCapacity);
        for (uint32_t j = 0; j < counts[i]; ++j) {
            points[2 * used] = set.lines[i].points[j].x;
            points[2 * used + 1] = set.lines[i].points[j].y;
            ++used;
        }
    }
    const bool withCentre = lines > 3;
    CaDistortionFitOptions options;
    // Barrel lenses (k1 > 0) and pincushion lenses (k1 < 0) down to just before the picture's corners fold.
    options.k1Lower =
        lowestFittedK1(static_cast<float>(set.referenceWidth), static_cast<float>(set.referenceHeight));
    options.k1Upper = kCaDistortionUpper;
    options.k2Lower = 0.0f;
    options.k2Upper = kCaDistortionUpper;
    options.centreXLower = withCentre ? -0.2f : 0.0f;
    options.centreXUpper = withCentre ? 0.2f : 0.0f;
    options.centreYLower = options.centreXLower;
    options.centreYUpper = options.centreXUpper;
    CaDistortionModel model;
    model.width = static_cast<float>(set.referenceWidth);
    model.height = static_cast<float>(set.referenceHeight);
    result.distortionLineCount = 0;
    // A failed fit leaves the distortion unknown (the check then asks for better lines) instead of passing
    // k1 = k2 = 0 off as a measured lens; so does a fit held at the lowest k1, a pincushion stronger than the
    // rectification can take (the check names it from the k1 kept in the result).
    const bool fitted = fitLensDistortion(model, points, counts, lines, &options);
    result.k1 = model.k1;
    result.k2 = model.k2;
    if (fitted && !(model.k1 <= options.k1Lower * (1.0f - kCaDistortionBoundShare))) {
        result.flags |= kCaFlagDistortion | (withCentre ? kCaFlagPrincipalPoint : 0u);
        result.k1 = model.k1;
        result.k2 = model.k2;
        result.principalPointX = model.centreX;
        result.principalPointY = model.centreY;
    }
    float largest = 0;
    const float* linePoints = points;
    for (uint32_t i = 0; i < lines; ++i) {
        float deviation = 0;
        float angle = 0;
        if (!measureLineStraightness(model, linePoints, counts[i], &deviation, &angle)) {
            deviation = 0;
            angle = 0;
        }
        result.distortionLineAngles[i] = angle;
        largest = std::max(largest, deviation);
        linePoints += 2 * counts[i];
    }
    result.distortionLineCount = lines;
    result.distortionQuality = 1.0f - std::clamp(largest / kCaDistortionQualityScale, 0.0f, 1.0f);
}
