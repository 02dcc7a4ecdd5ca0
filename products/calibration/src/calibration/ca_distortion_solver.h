#pragma once
// Radial lens distortion from polylines drawn along structures that are straight in reality: a two- or
// four-parameter rectification (k1, k2 and optionally the distortion centre) fitted by bounded
// Levenberg-Marquardt so that every polyline becomes as straight as possible, and the straightness of a
// polyline after rectification. One thread per call.

#include "Solver/LmSolverBase.h"

#include <cstdint>

// A rectification: the picture size in pixels, the distortion centre in image units, k1 and k2.
struct CaDistortionModel {
    float width = 0;
    float height = 0;
    float centreX = 0.5f;
    float centreY = 0.5f;
    float k1 = 0;
    float k2 = 0;
};

// Lower and upper bound of k1, k2, centre x' and centre y' (normalised offsets of the centre). A centre
// range that is empty on either axis fixes the centre at the image centre (a two-parameter fit).
struct CaDistortionFitOptions {
    float k1Lower = -0.5f;
    float k1Upper = 0.5f;
    float k2Lower = -0.5f;
    float k2Upper = 0.5f;
    float centreXLower = 0;
    float centreXUpper = 0;
    float centreYLower = 0;
    float centreYUpper = 0;
};

// The residual function of the fit: for every point of every polyline the squared distance from the
// straight line fitted through its rectified polyline.
struct LMDistortionSolver final : public MOSLV::CLmSolverBase {
    static constexpr uint32_t kInlineScratchPoints = 128;

    // `points` holds (x, y) pairs of all polylines one after the other, `counts` one count per polyline;
    // both must outlive the solver.
    LMDistortionSolver(double width, double height, const double* points, const uint32_t* counts,
                       uint32_t lineCount);
    ~LMDistortionSolver() override;
    LMDistortionSolver(const LMDistortionSolver&) = delete;
    LMDistortionSolver& operator=(const LMDistortionSolver&) = delete;

    // Sets up the fit for m residuals and n parameters; false when the base refuses them.
    bool start(int m, int n);
    // Parameters: k1, k2, then centre x' and centre y' when given.
    int calculateError(const double* params, int n, void* userData, int m, double* residuals,
                       uint8_t* valid) override;
    void selfCheckStage1() override {}
    void selfCheckStage2() override {}
    void selfCheckStage3() override {}
    void selfCheckStage4() override {}
    void selfCheck() override {}

    double width;
    double height;
    double centreX = 0; // normalised offsets
    double centreY = 0;
    double k1 = 0;
    double k2 = 0;
    const double* points;
    const uint32_t* counts;
    uint32_t lineCount;
    double* scratch = nullptr;

private:
    double inlineScratch_[2 * kInlineScratchPoints] = {};
    bool ownsScratch_ = false;
};

// Fits `model`'s centre, k1 and k2 to the polylines (`points` as (x, y) pairs in image units, one count per
// polyline); width and height come from the model. Default options without `options`. False when the fit
// could not run or found no starting point: the model then holds k1 = k2 = 0 and the centre 0.5, 0.5.
bool fitLensDistortion(CaDistortionModel& model, const float* points, const uint32_t* counts,
                       uint32_t lineCount, const CaDistortionFitOptions* options);

// The lowest k1 the kernel fits for a picture of this size (with k2 >= 0): a little above the pincushion
// whose rectification folds the picture's corners back.
float lowestFittedK1(float width, float height);
// For one polyline rectified by `model`: the largest 1 - |cos| and the largest angle (radians) between its
// chord and its interior points. False, writing nothing, for fewer than 2 or more than 128 points or a chord
// of length 0.
bool measureLineStraightness(const CaDistortionModel& model, const float* points, uint32_t count,
                             float* maxDeviation, float* maxAngle);
