// The unbounded solver against cminpack's lmdif on the same problems, with the same tolerances.
#include "Solver/LmSolverBase.h"
#include "support/function_solver.h"

#include <gtest/gtest.h>

#if __has_include(<cminpack.h>)
#include <cminpack.h>

#include <cmath>

namespace MOSLV {
namespace {

using ProblemFunction = void (*)(const double* x, double* f);

struct RefProblem {
    const char* name;
    int m;
    int n;
    ProblemFunction function;
    double start[3];
};

void refRosenbrock(const double* x, double* f) {
    f[0] = 10.0 * (x[1] - x[0] * x[0]);
    f[1] = 1.0 - x[0];
}

// Box 3-dimensional function of the standard test set.
void refBox3d(const double* x, double* f) {
    for (int i = 0; i < 10; ++i) {
        const double t = 0.1 * (i + 1);
        f[i] = std::exp(-t * x[0]) - std::exp(-t * x[1]) - x[2] * (std::exp(-t) - std::exp(-10.0 * t));
    }
}

// Exponential decay with an offset, sampled at t = 0, 0.5, ..., 9.5.
void refExponential(const double* x, double* f) {
    for (int i = 0; i < 20; ++i) {
        const double t = 0.5 * i;
        f[i] = x[0] * std::exp(-x[1] * t) + x[2] - (2.5 * std::exp(-0.7 * t) + 0.3);
    }
}

int refCallback(void* p, int, int, const double* x, double* fvec, int) {
    static_cast<const RefProblem*>(p)->function(x, fvec);
    return 0;
}

TEST(LmSolverReference, SameSolutionAsLmdif) {
    const RefProblem problems[] = {
        {"rosenbrock", 2, 2, refRosenbrock, {-1.2, 1.0, 0.0}},
        {"box 3d", 10, 3, refBox3d, {0.0, 10.0, 20.0}},
        {"exponential", 20, 3, refExponential, {1.0, 0.2, 0.0}},
    };
    SLmControlParameters control;
    control.ftol = control.xtol = 1.4901161193847656e-08;
    control.evaluationsPerParameter = 200;
    for (const RefProblem& problem : problems) {
        SCOPED_TRACE(problem.name);
        FunctionSolver solver(problem.m, problem.n, [&problem](const double* x, double* f, uint8_t* valid) {
            problem.function(x, f);
            return allValid(valid, problem.m);
        });
        ASSERT_EQ(solver.setControlParameters(&control), &control);
        double ours[3] = {problem.start[0], problem.start[1], problem.start[2]};
        double rms = 0;
        const int code = solver.solve(problem.m, problem.n, ours, nullptr, nullptr, &rms, nullptr);

        double theirs[3] = {problem.start[0], problem.start[1], problem.start[2]};
        double fvec[20];
        double fjac[60];
        double diag[3];
        double qtf[3];
        double wa1[3];
        double wa2[3];
        double wa3[3];
        double wa4[20];
        int ipvt[3];
        int nfev = 0;
        const int info =
            lmdif(refCallback, const_cast<RefProblem*>(&problem), problem.m, problem.n, theirs, fvec,
                  control.ftol, control.xtol, control.gtol, (problem.n + 1) * 200, control.epsfcn, diag, 1,
                  control.factor, 0, &nfev, fjac, problem.m, ipvt, qtf, wa1, wa2, wa3, wa4);
        for (int j = 0; j < problem.n; ++j) {
            EXPECT_NEAR(ours[j], theirs[j], 1e-6 * (1.0 + std::fabs(theirs[j]))) << j;
        }
        EXPECT_NEAR(rms, enorm(problem.m, fvec) / std::sqrt(problem.m), 1e-9);
        EXPECT_EQ(solver.evaluations, nfev);
        // A residual that vanishes after a step ends the solve with code 0 here (such a step is also taken
        // when only the actual reduction is large enough); lmdif goes on to its convergence tests.
        EXPECT_EQ(code, rms == 0.0 ? 0 : info);
        EXPECT_GE(info, 1);
        EXPECT_LE(info, 4);
    }
}

} // namespace
} // namespace MOSLV
#endif
