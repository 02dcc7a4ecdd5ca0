#pragma once
// Estimates a camera orientation from ground-plane calibration elements by bounded least squares: one
// residual per element, evaluated through the estimator's own mapper at every parameter vector tried. Which
// values are given and which are free, their limits and starting values come from an a-priori record. Also
// the adjustment of one element to a finished orientation and the horizon of an orientation in the unit
// image square. One thread per estimator; the caller owns the elements, the a-priori record and the result.
//
// Typical use (everything in normalised image coordinates, image scale 1):
//   SCamOriApriori apriori;  apriori.setDefaults(1.0);  // then set known values and their flags
//   CCalibEstWGpCalEl estimator;  estimator.init();
//   MOSLV::SLmControlParameters control;  estimator.setParameters(&control);  // control outlives the calls
//   estimator.work(elements, apriori, status, rms, orientation);  // status 0: orientation holds the result
//   estimator.close();

#include "Solver/CalibElements.h"
#include "Solver/FixedList.h"
#include "Solver/LmSolverBase.h"
#include "Solver/Mapper.h"

#include <cstdint>

namespace MOGCC {

// One flag per orientation value.
struct SCamOriFlags {
    bool height = false;
    bool tilt = false;
    bool roll = false;
    int32_t reserved = 0;
    bool type = false;
    bool cx = false;
    bool cy = false;
    bool focal = false;
    bool aspect = false;
    MOSLV::CFixedList<bool, kMaxDistortionCoefficients> coefficients;

    // Every flag present is set (the type's included).
    bool isComplete() const;
    // The values a known-flag set leaves free: the false flags except the type's.
    int countFree() const;
    // Sets the seven value flags and the type's, and `coefficientCount` coefficient flags.
    void setAll(int coefficientCount);
};

// Limits, starting values and known values of an orientation, with their flags.
struct SCamOriApriori {
    SCamOri minimum;
    SCamOri maximum;
    SCamOri initial;
    SCamOri known;
    SCamOriFlags minimumSet;
    SCamOriFlags maximumSet;
    SCamOriFlags initialSet;
    SCamOriFlags knownSet;

    // Limits and starting values for an image of scale x scale; nothing known.
    void setDefaults(double scale);
    // Heights 1 to 100, tilts -10 to 120 degrees, rolls +-45 degrees, focal lengths 0.1 to 100 times the
    // width, aspect ratios 0.3 to 3, each widened by 1 %. False (with a message) when width and height
    // differ or the limits leave the mapper's ranges; the limits are set either way.
    bool setLimits(double width, double height);
    // Starting values: height 10, mid tilt, no roll, the image centre, focal length half the width.
    bool setInitialValues(double width, double height);
    // Every value strictly inside its limits (by the machine epsilon), the type within its limits.
    bool areValuesWithinLimits(const SCamOri& orientation) const;
};

inline constexpr int kMaxEstimatedParameters = 13;

// The free values (known flag false) of an orientation in the order height, tilt, roll, cx, cy, focal,
// aspect, coefficients; returns how many were written (at most capacity).
int packParameters(const SCamOri& orientation, const SCamOriFlags& known, double* vector, int capacity);
void unpackParameters(const double* vector, int count, const SCamOriFlags& known, SCamOri& orientation);

// Status values of CCalibEstWGpCalEl::work.
inline constexpr int kEstimateSolved = 0;   // solved, or every value given and consistent
inline constexpr int kEstimateNotReady = 1; // not initialised or without control record
inline constexpr int kEstimateAprioriIncomplete =
    2;                                            // incomplete a-priori record or given values out of range
inline constexpr int kEstimateNoLineElement = 4;  // height free but no ground or vertical line
inline constexpr int kEstimateTooFewElements = 5; // fewer elements than free values
inline constexpr int kEstimateNoSolution = 6;   // no starting point, no convergence, too few valid residuals
inline constexpr int kEstimateSolverFailed = 7; // any other solver code
inline constexpr int kEstimateUndetermined = 8; // clearly different cameras fit the elements equally well
inline constexpr int kEstimateOutOfRange = 9;   // the camera that fits lies beyond a limit of a free value

// Where the estimator's starts ended: solved, or out of budget on valid residuals.
// The a-priori start, 16 lattice points, the grid's best point and one more run from the best end point.
inline constexpr int kEstimatorMaxCandidates = 19;
struct EstimatorCandidates {
    double x[kEstimatorMaxCandidates][kMaxEstimatedParameters] = {};
    double rms[kEstimatorMaxCandidates] = {};
    bool solved[kEstimatorMaxCandidates] = {};
    // Solved with the exploring runs' loose tolerance: refined before it is taken.
    bool loose[kEstimatorMaxCandidates] = {};
    int count = 0;

    // The end point with the lowest rms (among the solved ones only when asked), -1 when there is none.
    int best(bool solvedOnly) const;
};

class CCalibEstWGpCalEl final : public MOSLV::CLmSolverBase {
public:
    CCalibEstWGpCalEl() = default;
    ~CCalibEstWGpCalEl() override = default;

    bool init();
    void reset();
    // Stores the record when the solver accepts it (null otherwise) and resets; the record must outlive
    // every later work call.
    const MOSLV::SLmControlParameters* setParameters(const MOSLV::SLmControlParameters* control);
    void close() override;
    bool isInitialized() const { return initialized_; }

    // Estimates the free values. status: one of the kEstimate values; rms: the root-mean-square residual in
    // normalised image units when solved (-1 when no solve ran, 0 when every value was given); result: the
    // orientation, the unset one on failure.
    void work(const CCalibElementList& elements, const SCamOriApriori& apriori, int& status, double& rms,
              SCamOri& result);
    // How well the elements determine the free values at the last solution (the reciprocal condition of
    // the Jacobian there, CLmSolverBase::jacobianReciprocalCondition): 1 when every value was given, 0 when
    // the last work call solved nothing.
    double reciprocalCondition() const { return reciprocalCondition_; }

    // userData is the element list; one residual per element, invalid ones as a large penalty.
    int calculateError(const double* params, int n, void* userData, int m, double* residuals,
                       uint8_t* valid) override;
    void selfCheckStage1() override;
    void selfCheckStage2() override;
    void selfCheckStage3() override;
    void selfCheckStage4() override;
    void selfCheck() override;
    // While the lattice is explored, a run that reaches a camera already solved stops there.
    bool continueFrom(const double* x, int n, double rms) override;

private:
    const MOSLV::SLmControlParameters* parameters_ = nullptr;
    const SCamOriApriori* apriori_ = nullptr;
    SCamOri* result_ = nullptr;
    SOtherParams other_;
    CMapper mapper_;
    double vector_[kMaxEstimatedParameters] = {};
    double lower_[kMaxEstimatedParameters] = {};
    double upper_[kMaxEstimatedParameters] = {};
    double reciprocalCondition_ = 0.0;
    const EstimatorCandidates* joining_ = nullptr;
    // Steps an exploring run may take before it pauses (0: no limit), the steps taken and whether it paused.
    int stepLimit_ = 0;
    int steps_ = 0;
    bool paused_ = false;

    // Levenberg-Marquardt from x; true when it ended on a usable solution (see the source), with its rms.
    bool solveFrom(int m, int n, double* x, void* userData, double& rms, int& code, bool& ended);
    // Solves from every start; code: a failing start's solver code (-1 when no start could be solved).
    void collectCandidates(int m, int n, void* userData, EstimatorCandidates& candidates, int& code);
    bool fitsAnotherCamera(const EstimatorCandidates& candidates, int chosen, int m, int n) const;
    bool fitsNearbyCamera(int m, int n, const double* x, double rms, void* userData);
    bool fitsWithHeld(int m, int n, const SCamOriApriori& held, double rms, void* userData);
    bool differenceJacobian(int m, int n, const double* x, void* userData, double* jacobian);
    static int packedIndex(const SCamOriFlags& known, int which);
    bool restsOnBound(const double* x, int n) const;
    void estimate(const CCalibElementList& elements, const SCamOriApriori& apriori, int& status, double& rms,
                  SCamOri& result);
    void checkGivenValues(const SCamOriApriori& apriori, int& status, SCamOri& result) const;
};

// Replaces the element's image points by those the orientation implies for its known measure.
bool adjustElementToOrientation(const SCamOri& orientation, CRCalibElement& element);

using CPolyline = MOSLV::CFixedList<SPoint2d, 20>;
using CPolylineList = MOSLV::CFixedList<CPolyline, 4>;

// The horizon of an orientation (image scale 1) clipped to the unit square [0, 1] x [0, 1]: empty, or one
// polyline through the square's sides.
void computeHorizonLine(const SCamOri& orientation, CPolylineList& polylines);

} // namespace MOGCC
