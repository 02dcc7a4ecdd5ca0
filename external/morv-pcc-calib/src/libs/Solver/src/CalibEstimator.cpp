#include "Solver/CalibEstimator.h"

#include "Solver/MessageText.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <initializer_list>

namespace MOGCC {

namespace {

using MOSLV::reportMessage;

constexpr double kEstimatorPi = 3.14159265358979323846;
constexpr double kEstimatorEpsilon = 2.220446049250313e-16;
constexpr double kEstimatorPenalty = 1.3407807929942595e152; // sqrt(largest double) / 100
constexpr double kEstimatorMinTilt = -0.17627825445142728;
constexpr double kEstimatorMaxTilt = 2.1153390534171272;
constexpr double kEstimatorMaxRoll = 0.7932521450314227;
constexpr double kEstimatorCoefficientLimit = 1.01;
// Starting heights (m) and tilts (rad) besides the a-priori values and the grid's best point.
constexpr double kEstimatorLatticeHeights[] = {2.0, 6.0, 20.0, 60.0};
constexpr double kEstimatorLatticeTilts[] = {0.2, 0.7, 1.2, 1.7};
// The evaluation budget per free value of a lattice run (the least the solver takes).
constexpr int kEstimatorLatticeEvaluations = 100;
// The budget per free value of a run with one value held a distinct step from the best fit.
constexpr int kEstimatorHeldEvaluations = 300;
// The relative change of the sum of squares that ends an exploring run: far below the noise by which two
// cameras are told apart, and the camera finally taken is refined with the caller's tolerance.
constexpr double kEstimatorExploringTolerance = 1e-5;
// A held run ends at this relative change of its sum of squares: what is left of its descent then is far
// less than the share of the sum of squares by which two fits differ (2.25 / (m - n), a tenth or more).
constexpr double kEstimatorHeldTolerance = 1e-3;
// A pivot of the normal equations below this share of their largest diagonal value counts as singular.
constexpr double kEstimatorSingularShare = 1e-12;
// The relative step of the forward differences of the held runs' Jacobian, and its least absolute size.
constexpr double kEstimatorDifferenceStep = 1.4901161193847656e-08; // sqrt of the double epsilon
constexpr double kEstimatorDifferenceFloor = 1e-3;
// A lattice run whose camera comes within this share of the distinct steps of a camera already solved has
// joined its valley.
constexpr double kEstimatorJoinedShare = 1.0;
// Every lattice run takes this many steps; only the few that have come lowest without joining a solved
// camera go on from there.
constexpr int kEstimatorLatticeSteps = 3;
constexpr int kEstimatorLatticeContinued = 3;
// Two cameras fit equally when their sums of squares differ by less than this many standard deviations of
// one residual, estimated from the better fit. Where the residuals vanish the floor stands in: the precision
// of drawn points held as f32 image units.
constexpr double kEstimatorEqualSigmas = 1.5;
constexpr double kEstimatorNoiseFloor = 1e-7;
// Two cameras differ clearly by this share of height or focal length, or this angle of tilt or roll (5 deg).
constexpr double kEstimatorDistinctShare = 0.1;
constexpr double kEstimatorDistinctAngle = 0.08726646259971647;
// A value this share of its range from a limit rests on it.
constexpr double kEstimatorBoundShare = 1e-6;
// The distinct steps of the principal point (image scale 1) and of a distortion coefficient.
constexpr double kEstimatorDistinctCentre = 0.02;
constexpr double kEstimatorDistinctCoefficient = 0.05;
constexpr const char* kEstimatorWork = "CCalibEstWGpCalEl::work(): ";
constexpr const char* kEstimatorError = "CCalibEstWGpCalEl::calculateError(): ";
constexpr const char* kEstimatorNotReady = "CCalibEstWithGpCalEl not initialized";

// Whether a camera with rms `other` fits m residuals (n free values) as well as the best one with rms `best`:
// its sum of squares exceeds the best one by no more than the noise the best one shows, in standard
// deviations of one residual (at least the floor).
bool estimatorFitsEqually(double best, double other, int m, int n) {
    const double noise =
        std::fmax(best * best * m / std::max(m - n, 1), kEstimatorNoiseFloor * kEstimatorNoiseFloor);
    return m * (other * other - best * best) <= kEstimatorEqualSigmas * kEstimatorEqualSigmas * noise;
}

// Whether two cameras differ by more than `share` of the distinct steps of height, tilt, roll or focal
// length.
bool estimatorDiffers(const SCamOri& a, const SCamOri& b, double share) {
    return std::fabs(a.ext.height - b.ext.height) >
               share * kEstimatorDistinctShare * std::fmax(a.ext.height, b.ext.height) ||
           std::fabs(a.ext.tilt - b.ext.tilt) > share * kEstimatorDistinctAngle ||
           std::fabs(a.ext.roll - b.ext.roll) > share * kEstimatorDistinctAngle ||
           std::fabs(a.intr.focal - b.intr.focal) >
               share * kEstimatorDistinctShare * std::fmax(a.intr.focal, b.intr.focal);
}

// The control of an exploring run: a short budget and a loose tolerance.
MOSLV::SLmControlParameters estimatorExploring(const MOSLV::SLmControlParameters& given, int evaluations) {
    MOSLV::SLmControlParameters brief = given;
    brief.evaluationsPerParameter = evaluations;
    brief.ftol = std::fmax(brief.ftol, kEstimatorExploringTolerance);
    return brief;
}

// The change of the other n - 1 values that best makes up for changing value `held` by `step`, to first
// order by the m x n Jacobian j (column-major): the least-squares solution of J_rest d = -J_held step, by
// Cholesky on the normal equations. False where the others cannot make up for it uniquely.
bool estimatorCompensate(int m, int n, const double* j, int held, double step, double* change) {
    double a[kMaxEstimatedParameters * kMaxEstimatedParameters] = {};
    double b[kMaxEstimatedParameters] = {};
    int rows[kMaxEstimatedParameters];
    int k = 0;
    for (int c = 0; c < n; ++c) {
        if (c != held) {
            rows[k++] = c;
        }
    }
    double largest = 0.0;
    for (int p = 0; p < k; ++p) {
        for (int q = 0; q <= p; ++q) {
            double sum = 0.0;
            for (int i = 0; i < m; ++i) {
                sum += j[i + rows[p] * m] * j[i + rows[q] * m];
            }
            a[p + q * k] = sum;
        }
        double sum = 0.0;
        for (int i = 0; i < m; ++i) {
            sum -= j[i + rows[p] * m] * j[i + held * m] * step;
        }
        b[p] = sum;
        largest = std::fmax(largest, a[p + p * k]);
    }
    for (int p = 0; p < k; ++p) {
        for (int q = 0; q < p; ++q) {
            a[p + p * k] -= a[p + q * k] * a[p + q * k];
        }
        if (!(a[p + p * k] > kEstimatorSingularShare * largest)) {
            return false;
        }
        a[p + p * k] = std::sqrt(a[p + p * k]);
        for (int r = p + 1; r < k; ++r) {
            for (int q = 0; q < p; ++q) {
                a[r + p * k] -= a[r + q * k] * a[p + q * k];
            }
            a[r + p * k] /= a[p + p * k];
        }
    }
    for (int p = 0; p < k; ++p) {
        for (int q = 0; q < p; ++q) {
            b[p] -= a[p + q * k] * b[q];
        }
        b[p] /= a[p + p * k];
    }
    for (int p = k - 1; p >= 0; --p) {
        for (int q = p + 1; q < k; ++q) {
            b[p] -= a[q + p * k] * b[q];
        }
        b[p] /= a[p + p * k];
    }
    for (int c = 0; c < n; ++c) {
        change[c] = 0.0;
    }
    change[held] = step;
    for (int p = 0; p < k; ++p) {
        change[rows[p]] = b[p];
    }
    return true;
}

bool estimatorInside(double value, double minimum, double maximum) {
    return minimum + kEstimatorEpsilon <= value && value <= maximum - kEstimatorEpsilon;
}

// Visits the seven values of an orientation with their flags, in parameter order.
template<typename Orientation, typename Visit>
void estimatorForEachValue(Orientation& o, const SCamOriFlags& flags, Visit visit) {
    visit(o.ext.height, flags.height);
    visit(o.ext.tilt, flags.tilt);
    visit(o.ext.roll, flags.roll);
    visit(o.intr.cx, flags.cx);
    visit(o.intr.cy, flags.cy);
    visit(o.intr.focal, flags.focal);
    visit(o.intr.aspect, flags.aspect);
}

} // namespace

// ---- flags and the a-priori record

bool SCamOriFlags::isComplete() const {
    bool complete = height && tilt && roll && type && cx && cy && focal && aspect;
    for (bool flag : coefficients) {
        complete = complete && flag;
    }
    return complete;
}

int SCamOriFlags::countFree() const {
    int count = 0;
    for (bool flag : {height, tilt, roll, cx, cy, focal, aspect}) {
        count += flag ? 0 : 1;
    }
    for (bool flag : coefficients) {
        count += flag ? 0 : 1;
    }
    return count;
}

void SCamOriFlags::setAll(int coefficientCount) {
    height = tilt = roll = type = cx = cy = focal = aspect = true;
    coefficients.clear();
    for (int i = 0; i < coefficientCount; ++i) {
        coefficients.append(true);
    }
}

void SCamOriApriori::setDefaults(double scale) {
    setLimits(scale, scale);
    setInitialValues(scale, scale);
    known = SCamOri{};
    knownSet = SCamOriFlags{};
}

bool SCamOriApriori::setLimits(double width, double height) {
    minimum = SCamOri{};
    maximum = SCamOri{};
    minimum.ext = SExtOri{0.99, kEstimatorMinTilt, -kEstimatorMaxRoll};
    maximum.ext = SExtOri{101.0, kEstimatorMaxTilt, kEstimatorMaxRoll};
    minimum.intr.type = 1;
    maximum.intr.type = 2;
    minimum.intr.cx = -0.01 * width;
    maximum.intr.cx = 1.01 * width;
    minimum.intr.cy = -0.01 * height;
    maximum.intr.cy = 1.01 * height;
    minimum.intr.focal = 0.1 * 0.99 * width;
    maximum.intr.focal = 100.0 * 1.01 * width;
    minimum.intr.aspect = 0.297;
    maximum.intr.aspect = 3.03;
    for (int i = 0; i < kMaxDistortionCoefficients; ++i) {
        minimum.intr.coefficients.append(-kEstimatorCoefficientLimit);
        maximum.intr.coefficients.append(kEstimatorCoefficientLimit);
    }
    minimumSet.setAll(kMaxDistortionCoefficients);
    maximumSet.setAll(kMaxDistortionCoefficients);
    const bool usable = minimumSet.isComplete() && maximumSet.isComplete() &&
                        CMapper::areParamsWithinRange(minimum.ext) &&
                        CMapper::areParamsWithinRange(maximum.ext) && width == height &&
                        CMapper::areParamsWithinRange(minimum.intr, width) &&
                        CMapper::areParamsWithinRange(maximum.intr, width);
    if (!usable) {
        reportMessage(2, 5, "SCamOriApriori: limits are not set or not within mapper limits");
    }
    return usable;
}

bool SCamOriApriori::setInitialValues(double width, double height) {
    initial = SCamOri{};
    initial.ext = SExtOri{10.0, 0.5 * (kEstimatorMinTilt + kEstimatorMaxTilt), 0.0};
    initial.intr.type = 1;
    initial.intr.cx = width / 2;
    initial.intr.cy = height / 2;
    initial.intr.focal = width / 2;
    initial.intr.aspect = 1.0;
    initialSet.setAll(0);
    if (!areValuesWithinLimits(initial)) {
        reportMessage(2, 5, "apriori orientation initl values: out of limits");
        return false;
    }
    return true;
}

bool SCamOriApriori::areValuesWithinLimits(const SCamOri& o) const {
    bool within = minimumSet.isComplete() && maximumSet.isComplete() && minimum.intr.type <= o.intr.type &&
                  o.intr.type <= maximum.intr.type;
    const double* lowest[7] = {&minimum.ext.height, &minimum.ext.tilt, &minimum.ext.roll,
                               &minimum.intr.cx,    &minimum.intr.cy,  &minimum.intr.focal,
                               &minimum.intr.aspect};
    const double* highest[7] = {&maximum.ext.height, &maximum.ext.tilt, &maximum.ext.roll,
                                &maximum.intr.cx,    &maximum.intr.cy,  &maximum.intr.focal,
                                &maximum.intr.aspect};
    const double values[7] = {o.ext.height, o.ext.tilt,   o.ext.roll,   o.intr.cx,
                              o.intr.cy,    o.intr.focal, o.intr.aspect};
    for (int i = 0; i < 7; ++i) {
        within = within && estimatorInside(values[i], *lowest[i], *highest[i]);
    }
    for (int i = 0; i < o.intr.coefficients.size(); ++i) {
        within = within && i < minimum.intr.coefficients.size() && i < maximum.intr.coefficients.size() &&
                 estimatorInside(o.intr.coefficients[i], minimum.intr.coefficients[i],
                                 maximum.intr.coefficients[i]);
    }
    if (!within) {
        reportMessage(1, 2, "SCamOriApriori: limits are not set or values are not within limits");
    }
    return within;
}

int packParameters(const SCamOri& orientation, const SCamOriFlags& known, double* vector, int capacity) {
    int count = 0;
    auto take = [&](double value, bool isKnown) {
        if (!isKnown && count < capacity) {
            vector[count++] = value;
        }
    };
    estimatorForEachValue(orientation, known,
                          [&](const double& value, bool isKnown) { take(value, isKnown); });
    for (int i = 0; i < known.coefficients.size(); ++i) {
        take(i < orientation.intr.coefficients.size() ? orientation.intr.coefficients[i] : 0.0,
             known.coefficients[i]);
    }
    return count;
}

void unpackParameters(const double* vector, int count, const SCamOriFlags& known, SCamOri& orientation) {
    int used = 0;
    estimatorForEachValue(orientation, known, [&](double& value, bool isKnown) {
        if (!isKnown && used < count) {
            value = vector[used++];
        }
    });
    for (int i = 0; i < known.coefficients.size(); ++i) {
        if (!known.coefficients[i] && used < count) {
            if (orientation.intr.coefficients.size() <= i) {
                orientation.intr.coefficients.resize(i + 1);
            }
            orientation.intr.coefficients[i] = vector[used++];
        }
    }
}

// ---- the estimator

bool CCalibEstWGpCalEl::init() {
    if (initialized_) {
        reportMessage(2, 5, "CCalibEstWGpCalEl::init(): ", "instance was already init'd");
        return false;
    }
    if (!CLmSolverBase::init(MOSLV::kLmMaxResiduals, kMaxEstimatedParameters)) {
        return false;
    }
    if (!mapper_.init(0)) {
        CLmSolverBase::close();
        return false;
    }
    initialized_ = true;
    reset();
    selfCheck();
    return true;
}

void CCalibEstWGpCalEl::reset() {
    if (!initialized_) {
        reportMessage(2, 5, "CCalibEstWGpCalEl::reset(): ", "instance NOT initiaized");
        init();
        return;
    }
    apriori_ = nullptr;
    result_ = nullptr;
    other_ = SOtherParams{};
    mapper_.clear();
    for (int i = 0; i < kMaxEstimatedParameters; ++i) {
        vector_[i] = lower_[i] = upper_[i] = 0.0;
    }
}

const MOSLV::SLmControlParameters*
CCalibEstWGpCalEl::setParameters(const MOSLV::SLmControlParameters* control) {
    if (!initialized_) {
        reportMessage(2, 5, "CCalibEstWGpCalEl::setParameters(): ", "instance was not init'd");
        return nullptr;
    }
    parameters_ = control == nullptr ? nullptr : setControlParameters(control);
    reset();
    checkInitialized();
    selfCheckStage3();
    return parameters_;
}

void CCalibEstWGpCalEl::close() {
    if (!initialized_) {
        reportMessage(2, 5, "CCalibEstWGpCalEl::close(): ", "instance was not init'd");
        return;
    }
    reset();
    mapper_.close();
    parameters_ = nullptr;
    CLmSolverBase::close();
}

void CCalibEstWGpCalEl::selfCheckStage1() {}

void CCalibEstWGpCalEl::selfCheckStage2() {
    if (!initialized_) {
        reportMessage(2, 5, kEstimatorNotReady);
    }
}

void CCalibEstWGpCalEl::selfCheckStage3() {
    selfCheckStage2();
}

void CCalibEstWGpCalEl::selfCheckStage4() {
    selfCheckStage2();
}

void CCalibEstWGpCalEl::selfCheck() {
    if (!initialized_) {
        reportMessage(2, 5, kEstimatorNotReady);
        return;
    }
    checkInitialized();
    selfCheckStage1();
    selfCheckStage2();
    selfCheckStage3();
    selfCheckStage4();
}

int CCalibEstWGpCalEl::calculateError(const double* params, int n, void* userData, int m, double* residuals,
                                      uint8_t* valid) {
    if (!initialized_) {
        reportMessage(2, 5, kEstimatorError, "instance was not init'd");
        return 0;
    }
    if (m <= 0) {
        reportMessage(2, 5, kEstimatorError, "no CEs available");
        return 0;
    }
    for (int i = 0; i < m; ++i) {
        residuals[i] = kEstimatorPenalty;
        valid[i] = 0;
    }
    const auto* elements = static_cast<const CCalibElementList*>(userData);
    if (apriori_ == nullptr || result_ == nullptr || elements == nullptr) {
        return 0; // only work binds the records an evaluation needs
    }
    unpackParameters(params, n, apriori_->knownSet, *result_);
    if (!mapper_.setParameters(result_->intr, result_->ext, other_)) {
        reportMessage(2, 5, kEstimatorError, "cannot set mapper's params");
        return 0;
    }
    int count = 0;
    for (int i = 0; i < m && i < elements->size(); ++i) {
        double residual = 0.0;
        const CRCalibElement* element = (*elements)[i];
        if (element != nullptr && element->computeResidual(mapper_, residual)) {
            residuals[i] = residual;
            valid[i] = 1;
            ++count;
        }
    }
    return count;
}

void CCalibEstWGpCalEl::work(const CCalibElementList& elements, const SCamOriApriori& apriori, int& status,
                             double& rms, SCamOri& result) {
    status = kEstimateSolved;
    rms = -1.0;
    if (!initialized_ || parameters_ == nullptr) {
        reportMessage(2, 5, kEstimatorWork, "instance was not init'd or not parameterized");
        result = SCamOri{};
        status = kEstimateNotReady;
        return;
    }
    reciprocalCondition_ = 0.0;
    if (apriori.knownSet.countFree() == 0) {
        checkGivenValues(apriori, status, result);
        reciprocalCondition_ = status == kEstimateSolved ? 1.0 : 0.0;
        rms = status == kEstimateSolved ? 0.0 : -1.0;
        return;
    }
    estimate(elements, apriori, status, rms, result);
    // The records belong to the caller: no evaluation outside work may reach them.
    apriori_ = nullptr;
    result_ = nullptr;
}

void CCalibEstWGpCalEl::checkGivenValues(const SCamOriApriori& apriori, int& status, SCamOri& result) const {
    const SCamOri& known = apriori.known;
    if (CMapper::areParamsWithinRange(known.intr, 1.0) && CMapper::areParamsWithinRange(known.ext) &&
        apriori.areValuesWithinLimits(known) && apriori.knownSet.isComplete()) {
        result = known;
        status = kEstimateSolved;
        return;
    }
    result = SCamOri{};
    status = kEstimateAprioriIncomplete;
}

void CCalibEstWGpCalEl::estimate(const CCalibElementList& elements, const SCamOriApriori& apriori,
                                 int& status, double& rms, SCamOri& result) {
    const int m = elements.size();
    if (m < apriori.knownSet.countFree()) {
        reportMessage(2, 4, kEstimatorWork, "not enough calibration elements");
        result = SCamOri{};
        status = kEstimateTooFewElements;
        return;
    }
    if (!apriori.knownSet.height && countLineTypeElements(elements) == 0) {
        reportMessage(
            2, 4, kEstimatorWork,
            "no calibration element of line type has been provided although camera height is unknown");
        result = SCamOri{};
        status = kEstimateNoLineElement;
        return;
    }
    apriori_ = &apriori;
    result_ = &result;
    other_ = SOtherParams{1.0, 0.001};
    if (!apriori.minimumSet.isComplete() || !apriori.maximumSet.isComplete() ||
        !apriori.initialSet.isComplete()) {
        reportMessage(2, 5, kEstimatorWork, "a priori info not complete");
        result = SCamOri{};
        status = kEstimateAprioriIncomplete;
        return;
    }
    const int n = packParameters(apriori.minimum, apriori.knownSet, lower_, kMaxEstimatedParameters);
    packParameters(apriori.maximum, apriori.knownSet, upper_, kMaxEstimatedParameters);
    packParameters(apriori.initial, apriori.knownSet, vector_, kMaxEstimatedParameters);
    result = apriori.known;
    if (!apriori.knownSet.type) {
        // The type is never estimated: without a given one the starting record's is used.
        result.intr.type = apriori.initial.intr.type;
    }
    void* userData = const_cast<CCalibElementList*>(&elements);
    // Every start is solved and the solutions compared: the a-priori values and a lattice of heights and
    // tilts (the grid's best point when none of them arrives). One start alone can end in another valley that
    // fits almost as well, and only the spread of the solutions shows whether the elements fit one camera or
    // several.
    EstimatorCandidates candidates;
    int code = -1;
    collectCandidates(m, n, userData, candidates, code);
    int best = candidates.best(true);
    int crept = candidates.best(false);
    if (crept >= 0 && !candidates.solved[crept] && candidates.count < kEstimatorMaxCandidates) {
        // The lowest end point is a run that crept along a narrow valley until its budget was spent: one
        // more run from there, with a fresh trust region, usually arrives.
        const int i = candidates.count;
        std::memcpy(candidates.x[i], candidates.x[crept], sizeof candidates.x[i]);
        int againCode = -1;
        bool ended = false;
        candidates.solved[i] =
            solveFrom(m, n, candidates.x[i], userData, candidates.rms[i], againCode, ended);
        candidates.count += ended ? 1 : 0;
        best = candidates.best(true);
        crept = candidates.best(false);
    }
    if (best >= 0 && !estimatorFitsEqually(candidates.rms[crept], candidates.rms[best], m, n)) {
        best = -1; // a solved run in a valley that fits clearly worse than where another one crept to
    }
    if (best < 0) {
        // No start led to a solution (no grid point either: code -1); a code outside MINPACK's is the
        // solver's own failure. Runs that spent their budget creeping along a valley whose cameras all fit
        // show that the elements do not determine one.
        // Runs that crept into a limit show a camera beyond it.
        const bool beyond = crept >= 0 && restsOnBound(candidates.x[crept], n);
        const bool undetermined =
            crept >= 0 && !beyond &&
            (fitsAnotherCamera(candidates, crept, m, n) ||
             fitsNearbyCamera(m, n, candidates.x[crept], candidates.rms[crept], userData));
        rms = beyond || undetermined ? candidates.rms[crept] : -1.0;
        result = SCamOri{};
        status = code == -1 || (code >= 0 && code <= 8) || code == 11 ? kEstimateNoSolution
                                                                      : kEstimateSolverFailed;
        status = beyond ? kEstimateOutOfRange : undetermined ? kEstimateUndetermined : status;
        return;
    }
    if (candidates.loose[best]) {
        // Found by an exploring run: brought to the caller's tolerance from where it ended.
        double refined[kMaxEstimatedParameters];
        std::memcpy(refined, candidates.x[best], sizeof refined);
        double refinedRms = -1.0;
        int refinedCode = -1;
        bool ended = false;
        if (solveFrom(m, n, refined, userData, refinedRms, refinedCode, ended) &&
            refinedRms <= candidates.rms[best]) {
            std::memcpy(candidates.x[best], refined, sizeof refined);
            candidates.rms[best] = refinedRms;
        }
        candidates.loose[best] = false;
    }
    std::memcpy(vector_, candidates.x[best], sizeof vector_);
    rms = candidates.rms[best];
    unpackParameters(vector_, n, apriori.knownSet, result);
    // Held by a limit, the best camera is out of range whatever else fits near the limit.
    if (restsOnBound(vector_, n)) {
        status = kEstimateOutOfRange;
        return;
    }
    if (fitsAnotherCamera(candidates, best, m, n)) {
        status = kEstimateUndetermined;
        return;
    }
    if (fitsNearbyCamera(m, n, vector_, rms, userData)) {
        status = kEstimateUndetermined;
        return;
    }
    reciprocalCondition_ = jacobianReciprocalCondition(m, n, vector_, lower_, upper_, userData);
    unpackParameters(vector_, n, apriori.knownSet, result);
}

int EstimatorCandidates::best(bool solvedOnly) const {
    int found = -1;
    for (int i = 0; i < count; ++i) {
        if ((solved[i] || !solvedOnly) && (found < 0 || rms[i] < rms[found])) {
            found = i;
        }
    }
    return found;
}

void CCalibEstWGpCalEl::collectCandidates(int m, int n, void* userData, EstimatorCandidates& candidates,
                                          int& code) {
    double paused[kEstimatorMaxCandidates][kMaxEstimatedParameters];
    double pausedRms[kEstimatorMaxCandidates];
    int pausedCount = 0;
    auto tryStart = [&](const double* start) {
        if (candidates.count >= kEstimatorMaxCandidates) {
            return;
        }
        const int i = candidates.count;
        std::memcpy(candidates.x[i], start, sizeof(double) * kMaxEstimatedParameters);
        int startCode = -1;
        bool ended = false;
        steps_ = 0;
        paused_ = false;
        candidates.solved[i] =
            solveFrom(m, n, candidates.x[i], userData, candidates.rms[i], startCode, ended);
        if (paused_ && pausedCount < kEstimatorMaxCandidates) {
            std::memcpy(paused[pausedCount], candidates.x[i], sizeof paused[pausedCount]);
            pausedRms[pausedCount++] = candidates.rms[i];
        }
        if (ended) {
            ++candidates.count;
        }
        if (!candidates.solved[i] && startCode != MOSLV::kLmStoppedByCaller &&
            (code == -1 || startCode != -1)) {
            code = startCode;
        }
    };
    tryStart(vector_);
    // The lattice's runs look for other valleys: a run that needs more than a short budget creeps along one
    // and is taken up again from its end if it ends lowest.
    const MOSLV::SLmControlParameters brief = estimatorExploring(*parameters_, kEstimatorLatticeEvaluations);
    setControlParameters(&brief);
    const int first = candidates.count;
    joining_ = &candidates;
    stepLimit_ = kEstimatorLatticeSteps;
    const int height = apriori_->knownSet.height ? -1 : 0;
    const int tilt = apriori_->knownSet.tilt ? -1 : height + 1;
    for (double h : kEstimatorLatticeHeights) {
        for (double t : kEstimatorLatticeTilts) {
            if ((height < 0 && h != kEstimatorLatticeHeights[0]) ||
                (tilt < 0 && t != kEstimatorLatticeTilts[0])) {
                continue; // a given value: the lattice has one row of it
            }
            double start[kMaxEstimatedParameters];
            std::memcpy(start, vector_, sizeof start);
            if (height >= 0) {
                start[height] = h;
            }
            if (tilt >= 0) {
                start[tilt] = t;
            }
            tryStart(start);
        }
    }
    stepLimit_ = 0;
    for (int k = 0; k < kEstimatorLatticeContinued && k < pausedCount; ++k) {
        int lowest = k;
        for (int j = k + 1; j < pausedCount; ++j) {
            lowest = pausedRms[j] < pausedRms[lowest] ? j : lowest;
        }
        std::swap(pausedRms[k], pausedRms[lowest]);
        std::swap(paused[k], paused[lowest]);
        tryStart(paused[k]);
    }
    joining_ = nullptr;
    setControlParameters(parameters_);
    for (int i = first; i < candidates.count; ++i) {
        candidates.loose[i] = true;
    }
    if (candidates.best(true) < 0) {
        // No start arrived: the grid's best point, as the search of starting points finds it.
        double grid[kMaxEstimatedParameters];
        std::memcpy(grid, vector_, sizeof grid);
        if (findInitialParameters(m, n, grid, lower_, upper_, userData)) {
            tryStart(grid);
        }
    }
}

// Another end point fits nearly as well as the chosen one and is a clearly different camera.
bool CCalibEstWGpCalEl::fitsAnotherCamera(const EstimatorCandidates& candidates, int chosen, int m,
                                          int n) const {
    const SCamOriFlags& known = apriori_->knownSet;
    SCamOri first = apriori_->known;
    unpackParameters(candidates.x[chosen], n, known, first);
    for (int i = 0; i < candidates.count; ++i) {
        if (i == chosen || !estimatorFitsEqually(candidates.rms[chosen], candidates.rms[i], m, n)) {
            continue;
        }
        SCamOri other = apriori_->known;
        unpackParameters(candidates.x[i], n, known, other);
        if (estimatorDiffers(other, first, 1.0)) {
            return true;
        }
    }
    return false;
}

// A clearly different camera next to x fits as well: with one of height, tilt, roll or focal length held a
// distinct step away from x, the best fit of the other values is as good as x's. Where the elements leave
// a valley of cameras this finds another one in it, however the valley bends.
bool CCalibEstWGpCalEl::fitsNearbyCamera(int m, int n, const double* x, double rms, void* userData) {
    const SCamOriApriori* given = apriori_;
    SCamOri at = *result_; // the given values and the type the estimate uses
    unpackParameters(x, n, given->knownSet, at);
    double lower[kMaxEstimatedParameters];
    double upper[kMaxEstimatedParameters];
    std::memcpy(lower, lower_, sizeof lower);
    std::memcpy(upper, upper_, sizeof upper);
    SCamOriApriori held = *given;
    bool found = false;
    // Each held run starts where the others make up for the held value to first order.
    double jacobian[MOSLV::kLmMaxResiduals * kMaxEstimatedParameters];
    const bool linear = differenceJacobian(m, n, x, userData, jacobian);
    const double heightStep = kEstimatorDistinctShare * at.ext.height;
    const double focalStep = kEstimatorDistinctShare * at.intr.focal;
    struct Held {
        int which;
        double step;
    };
    const Held values[] = {
        {0, heightStep}, {1, kEstimatorDistinctAngle}, {2, kEstimatorDistinctAngle}, {3, focalStep}};
    for (const Held& h : values) {
        for (const double sign : {-1.0, 1.0}) {
            if (found) {
                break;
            }
            held.known = at;
            held.knownSet = given->knownSet;
            double* value = h.which == 0   ? &held.known.ext.height
                            : h.which == 1 ? &held.known.ext.tilt
                            : h.which == 2 ? &held.known.ext.roll
                                           : &held.known.intr.focal;
            bool* known = h.which == 0   ? &held.knownSet.height
                          : h.which == 1 ? &held.knownSet.tilt
                          : h.which == 2 ? &held.knownSet.roll
                                         : &held.knownSet.focal;
            const double minimum = h.which == 0   ? given->minimum.ext.height
                                   : h.which == 1 ? given->minimum.ext.tilt
                                   : h.which == 2 ? given->minimum.ext.roll
                                                  : given->minimum.intr.focal;
            const double maximum = h.which == 0   ? given->maximum.ext.height
                                   : h.which == 1 ? given->maximum.ext.tilt
                                   : h.which == 2 ? given->maximum.ext.roll
                                                  : given->maximum.intr.focal;
            if (*known) {
                continue;
            }
            *value += sign * h.step;
            if (!(*value > minimum && *value < maximum)) {
                continue;
            }
            double change[kMaxEstimatedParameters];
            const int index = packedIndex(given->knownSet, h.which);
            if (linear && estimatorCompensate(m, n, jacobian, index, sign * h.step, change)) {
                double predicted[kMaxEstimatedParameters];
                bool inside = true;
                for (int i = 0; i < n; ++i) {
                    predicted[i] = x[i] + change[i];
                    inside = inside && predicted[i] > lower_[i] && predicted[i] < upper_[i];
                }
                if (inside) {
                    unpackParameters(predicted, n, given->knownSet, held.known);
                    *value = predicted[index];
                }
            }
            *known = true;
            found = fitsWithHeld(m, n, held, rms, userData);
        }
    }
    apriori_ = given;
    std::memcpy(lower_, lower, sizeof lower);
    std::memcpy(upper_, upper, sizeof upper);
    *result_ = at;
    return found;
}

// The forward-difference Jacobian (m x n, column-major) of the residuals at x; false where a residual is
// not valid there.
bool CCalibEstWGpCalEl::differenceJacobian(int m, int n, const double* x, void* userData, double* jacobian) {
    double base[MOSLV::kLmMaxResiduals];
    double moved[MOSLV::kLmMaxResiduals];
    uint8_t valid[MOSLV::kLmMaxResiduals];
    if (calculateError(x, n, userData, m, base, valid) < m) {
        return false;
    }
    double y[kMaxEstimatedParameters];
    std::memcpy(y, x, sizeof y);
    for (int c = 0; c < n; ++c) {
        const double h = kEstimatorDifferenceStep * std::fmax(std::fabs(x[c]), kEstimatorDifferenceFloor);
        y[c] = x[c] + h;
        const int count = calculateError(y, n, userData, m, moved, valid);
        y[c] = x[c];
        if (count < m) {
            return false;
        }
        for (int i = 0; i < m; ++i) {
            jacobian[i + c * m] = (moved[i] - base[i]) / h;
        }
    }
    return true;
}

// Where value `which` (0 height, 1 tilt, 2 roll, 3 focal length) sits among the free values.
int CCalibEstWGpCalEl::packedIndex(const SCamOriFlags& known, int which) {
    const bool before[] = {known.height, known.tilt, known.roll, known.cx, known.cy};
    const int ahead = which == 3 ? 5 : which;
    int index = 0;
    for (int i = 0; i < ahead; ++i) {
        index += before[i] ? 0 : 1;
    }
    return index;
}

// The best fit with the a-priori record `held` (one more value given than in the estimate with n free
// values) fits m residuals as well as `rms`.
bool CCalibEstWGpCalEl::fitsWithHeld(int m, int n, const SCamOriApriori& held, double rms, void* userData) {
    apriori_ = &held;
    *result_ = held.known;
    double start[kMaxEstimatedParameters];
    const int k = packParameters(held.minimum, held.knownSet, lower_, kMaxEstimatedParameters);
    packParameters(held.maximum, held.knownSet, upper_, kMaxEstimatedParameters);
    packParameters(held.known, held.knownSet, start, kMaxEstimatedParameters);
    double heldRms = -1.0;
    if (k == 0) {
        double residuals[MOSLV::kLmMaxResiduals];
        uint8_t valid[MOSLV::kLmMaxResiduals];
        if (calculateError(start, 0, userData, m, residuals, valid) < n) {
            return false;
        }
        double sum = 0.0;
        for (int i = 0; i < m; ++i) {
            sum += residuals[i] * residuals[i];
        }
        heldRms = std::sqrt(sum / m);
    } else {
        int code = -1;
        bool ended = false;
        // From next to the best fit the held run arrives quickly; one that creeps ends on an upper bound of
        // the best held fit.
        MOSLV::SLmControlParameters brief = estimatorExploring(*parameters_, kEstimatorHeldEvaluations);
        brief.ftol = std::fmax(brief.ftol, kEstimatorHeldTolerance);
        setControlParameters(&brief);
        solveFrom(m, k, start, userData, heldRms, code, ended);
        setControlParameters(parameters_);
        if (!ended) {
            return false;
        }
    }
    return estimatorFitsEqually(rms, heldRms, m, n);
}

// A free value held by its limit: the camera that fits lies beyond it.
bool CCalibEstWGpCalEl::restsOnBound(const double* x, int n) const {
    for (int i = 0; i < n; ++i) {
        const double margin = kEstimatorBoundShare * (upper_[i] - lower_[i]);
        if (x[i] <= lower_[i] + margin || x[i] >= upper_[i] - margin) {
            return true;
        }
    }
    return false;
}

// A run counts as solved when MINPACK's tests stopped it (codes 1 to 3, 0 for vanished residuals) or when it
// stopped at the limits of the arithmetic or at a stationary point (4, 6 to 8), and every residual it needs
// is valid there. A run that spent its evaluation budget (5) has not arrived anywhere, but where it ended
// (`ended`) still shows which cameras fit.
bool CCalibEstWGpCalEl::solveFrom(int m, int n, double* x, void* userData, double& rms, int& code,
                                  bool& ended) {
    code = solve(m, n, x, lower_, upper_, &rms, userData);
    ended = false;
    if (!(code >= 0 && code <= 8) || !std::isfinite(rms)) {
        return false;
    }
    double residuals[MOSLV::kLmMaxResiduals];
    uint8_t valid[MOSLV::kLmMaxResiduals];
    ended = calculateError(x, n, userData, m, residuals, valid) >= n;
    return ended && code != 5;
}

bool CCalibEstWGpCalEl::continueFrom(const double* x, int n, double rms) {
    if (joining_ == nullptr) {
        return true;
    }
    if (stepLimit_ > 0 && ++steps_ >= stepLimit_) {
        paused_ = true;
        return false;
    }
    SCamOri at = apriori_->known;
    unpackParameters(x, n, apriori_->knownSet, at);
    for (int i = 0; i < joining_->count; ++i) {
        if (!joining_->solved[i] || rms < joining_->rms[i]) {
            continue;
        }
        SCamOri solved = apriori_->known;
        unpackParameters(joining_->x[i], n, apriori_->knownSet, solved);
        if (!estimatorDiffers(at, solved, kEstimatorJoinedShare)) {
            return false; // on its way to a camera already solved
        }
    }
    return true;
}

// ---- stand-alone functions

bool adjustElementToOrientation(const SCamOri& orientation, CRCalibElement& element) {
    CMapper mapper;
    mapper.init(0);
    const bool adjusted = mapper.setParameters(orientation.intr, orientation.ext, SOtherParams{1.0, 0.01}) &&
                          element.adjust2dFeatures(mapper);
    mapper.close();
    return adjusted;
}

namespace {

constexpr double kHorizonSnap = 3.0517578125e-05;   // 2^-15
constexpr double kHorizonSame = 6.103515625e-05;    // 2^-14
constexpr double kHorizonSteep = 7.62939453125e-06; // 2^-17

// A crossing counts inside [0, 1] or within the snap distance of it, where it is moved onto the edge.
bool horizonCounts(double& v) {
    if (v >= 0.0 && v <= 1.0) {
        return true;
    }
    if (std::fabs(v) <= kHorizonSnap) {
        v = 0.0;
        return true;
    }
    if (std::fabs(v - 1.0) <= kHorizonSnap) {
        v = 1.0;
        return true;
    }
    return false;
}

bool horizonSame(double a, double b) {
    return std::fabs(a - b) <= kHorizonSame;
}

} // namespace

void computeHorizonLine(const SCamOri& orientation, CPolylineList& polylines) {
    polylines.clear();
    const SIntOri& in = orientation.intr;
    double tilt = orientation.ext.tilt;
    while (tilt < -kEstimatorPi) {
        tilt += 2.0 * kEstimatorPi;
    }
    while (tilt > kEstimatorPi) {
        tilt -= 2.0 * kEstimatorPi;
    }
    const double offVertical = std::fabs(std::fabs(tilt) - kEstimatorPi / 2);
    double slope = std::tan(tilt);
    if (offVertical <= 0.0017453292519943296) {
        const double scale = std::fmax(std::fmax(in.focal, in.aspect * in.focal), 1.0);
        const double far = DBL_MAX / (scale * 1e18);
        if (offVertical <= kEstimatorPi / 2 - 0.9999999 * std::atan(far)) {
            slope = tilt >= 0.0 ? far : -far;
        }
    }
    const double t = -in.focal * slope;
    const double sr = std::sin(orientation.ext.roll);
    const double cr = std::cos(orientation.ext.roll);
    const SPoint2d p{in.cx + sr * t, in.cy + in.aspect * cr * t};
    const SPoint2d d{cr, -in.aspect * sr};
    double nx = -d.y;
    double ny = d.x;
    double distance = nx * p.x + ny * p.y;
    if (distance < 0.0) {
        nx = -nx;
        ny = -ny;
        distance = -distance;
    }
    const double length = std::hypot(nx, ny);
    nx /= length;
    ny /= length;
    distance /= length;
    if (distance > 2.0) {
        return;
    }
    double left = -1.0;
    double right = -1.0;
    double top = -1.0;
    double bottom = -1.0;
    const bool notVertical = std::fabs(d.x) * kHorizonSteep < std::fabs(d.y);
    const bool notHorizontal = std::fabs(d.y) * kHorizonSteep < std::fabs(d.x);
    if (notVertical && notHorizontal) {
        left = distance / ny;
        right = (distance - nx) / ny;
        top = distance / nx;
        bottom = (distance - ny) / nx;
    } else if (notVertical) {
        if (distance >= 0.0 && distance <= 1.0) {
            top = bottom = nx * distance;
        }
    } else if (distance >= 0.0 && distance <= 1.0) {
        left = right = ny * distance;
    }
    const bool hasLeft = horizonCounts(left);
    const bool hasRight = horizonCounts(right);
    bool hasTop = horizonCounts(top);
    bool hasBottom = horizonCounts(bottom);
    // A line through a corner crosses two sides there: keep the corner once.
    if (hasTop && ((hasLeft && horizonSame(top, 0.0) && horizonSame(left, 0.0)) ||
                   (hasRight && horizonSame(top, 1.0) && horizonSame(right, 0.0)))) {
        hasTop = false;
    }
    if (hasBottom && ((hasRight && horizonSame(bottom, 1.0) && horizonSame(right, 1.0)) ||
                      (hasLeft && horizonSame(bottom, 0.0) && horizonSame(left, 1.0)))) {
        hasBottom = false;
    }
    if (!hasLeft && !hasRight && !hasTop && !hasBottom) {
        return;
    }
    CPolyline line;
    if (hasLeft) {
        line.append(SPoint2d{0.0, left});
    }
    if (hasRight) {
        line.append(SPoint2d{1.0, right});
    }
    if (hasTop) {
        line.append(SPoint2d{top, 0.0});
    }
    if (hasBottom) {
        line.append(SPoint2d{bottom, 1.0});
    }
    polylines.append(line);
}

} // namespace MOGCC
