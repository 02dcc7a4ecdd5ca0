#pragma once
// Bounded nonlinear least squares: a coarse grid search for a starting point, then the Levenberg-Marquardt
// method with a forward-difference Jacobian, QR factorisation with column pivoting and optional lower and
// upper bounds per parameter. A subclass supplies the residual function. One thread per instance.

#include "Solver/MessageText.h"

#include <cstdint>

namespace MOSLV {

inline constexpr int kLmMaxParameters = 13;
inline constexpr int kLmMaxResiduals = 150;
// The result code of a run that continueFrom stopped.
inline constexpr int kLmStoppedByCaller = 12;

struct SLmControlParameters {
    double ftol = 6.661338147750939e-15;   // relative reduction of the sum of squares
    double xtol = 6.661338147750939e-15;   // relative step
    double gtol = 6.661338147750939e-15;   // orthogonality of residuals and Jacobian columns
    double epsfcn = 6.661338147750939e-15; // relative error of the residual function
    double factor = 100.0;                 // initial step bound factor
    int32_t evaluationsPerParameter = 2000;
    double acceptableRms = 0.01;
    uint64_t reserved = 0;
};

class CLmSolverBase {
public:
    CLmSolverBase() = default;
    CLmSolverBase(const CLmSolverBase&) = delete;
    CLmSolverBase& operator=(const CLmSolverBase&) = delete;
    virtual ~CLmSolverBase();

    virtual void close();
    // Residuals of `params` into `residuals` (m values) with one validity byte each; returns how many it
    // could compute.
    virtual int calculateError(const double* params, int n, void* userData, int m, double* residuals,
                               uint8_t* valid) = 0;
    virtual void selfCheckStage1() = 0;
    virtual void selfCheckStage2() = 0;
    virtual void selfCheckStage3() = 0;
    virtual void selfCheckStage4() = 0;
    virtual void selfCheck() = 0;
    // Called with x and its rms after every step solve takes: false stops the run (kLmStoppedByCaller).
    virtual bool continueFrom(const double* x, int n, double rms);

    // m residuals, n parameters; false for n <= 0, m <= 0 or m < n. The subclass sets the initialised flag.
    bool init(int m, int n);
    // Keeps the pointer (not a copy); null when not initialised or a value is out of bounds.
    const SLmControlParameters* setControlParameters(const SLmControlParameters* parameters);
    void checkInitialized() const;
    // True when x holds a usable starting point (x is overwritten only when a grid point is taken).
    bool findInitialParameters(int m, int n, double* x, const double* lower, const double* upper,
                               void* userData);
    // Bounded Levenberg-Marquardt from x; lower and upper may be null. Returns the result code (0-8, 11, 12).
    int solve(int m, int n, double* x, const double* lower, const double* upper, double* rmsOut,
              void* userData);
    // How well the residuals determine the parameters at x: the reciprocal condition number (smallest over
    // largest singular value) of the central-difference Jacobian of the residuals valid at x, its columns
    // scaled to unit length. 1 for independent columns, near 0 where another set of parameters fits the
    // residuals as well (marks on one line, say); 0 when fewer residuals than parameters are valid.
    double jacobianReciprocalCondition(int m, int n, const double* x, const double* lower,
                                       const double* upper, void* userData);

protected:
    bool initialized_ = false;

private:
    const SLmControlParameters* control_ = nullptr;
    double* bestGrid_ = nullptr;
    double* currentGrid_ = nullptr;
    double* gridStep_ = nullptr;
    double* residuals_ = nullptr;
    uint8_t* geometricGrid_ = nullptr;
    int gridPoints_ = 0;
    double bestGridNorm_ = 1.7976931348623157e308;
    int bestGridValid_ = 0;
    int allocatedM_ = 0;
    int allocatedN_ = 0;

    void release();
    void gridSearch(int depth, int m, int n, const double* lower, const double* upper, void* userData,
                    uint8_t* valid);
};

// The Euclidean norm, computed without overflow or destructive underflow.
double lmEnorm(int n, const double* x);

// How often the Levenberg-Marquardt parameter search refines its parameter at most (one pass more than
// MINPACK's lmpar allows).
inline constexpr int kLmParameterPasses = 11;

// The Levenberg-Marquardt parameter `par` (in: its estimate) and the step `x` whose scaled length
// |diag x| is within a tenth of `delta`, from the QR factorisation of the Jacobian with column pivoting:
// `r` the n x n upper triangle (column-major, leading dimension ldr, the entries below its diagonal are
// overwritten), `ipvt` the column permutation (0-based) and `qtb` the first n components of Q^T times the
// residuals. Stops after `passes` refinements. sdiag, wa1 and wa2 are work arrays of n values.
void lmLmpar(int n, double* r, int ldr, const int* ipvt, const double* diag, const double* qtb, double delta,
             double& par, double* x, double* sdiag, double* wa1, double* wa2,
             int passes = kLmParameterPasses);

} // namespace MOSLV
