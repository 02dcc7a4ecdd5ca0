#include "Solver/LmSolverBase.h"
#include "support/function_solver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace MOSLV {
namespace {

Residuals rosenbrock() {
    return [](const double* x, double* f, uint8_t* valid) {
        f[0] = 10.0 * (x[1] - x[0] * x[0]);
        f[1] = 1.0 - x[0];
        return allValid(valid, 2);
    };
}

// y = a exp(-b t) + c sampled without noise at t = 0, 0.5, ..., 9.5.
Residuals exponentialFit(double a, double b, double c) {
    return [a, b, c](const double* x, double* f, uint8_t* valid) {
        for (int i = 0; i < 20; ++i) {
            const double t = 0.5 * i;
            f[i] = x[0] * std::exp(-x[1] * t) + x[2] - (a * std::exp(-b * t) + c);
        }
        return allValid(valid, 20);
    };
}

SLmControlParameters tolerances() {
    SLmControlParameters control;
    control.ftol = control.xtol = 1.4901161193847656e-08;
    control.gtol = 6.661338147750939e-15;
    control.evaluationsPerParameter = 200;
    return control;
}

TEST(LmSolverBase, FindsTheMinimaOfStandardProblems) {
    const SLmControlParameters control = tolerances();
    {
        FunctionSolver solver(2, 2, rosenbrock());
        ASSERT_EQ(solver.setControlParameters(&control), &control);
        double x[2] = {-1.2, 1.0};
        double rms = -1;
        const int code = solver.solve(2, 2, x, nullptr, nullptr, &rms, nullptr);
        EXPECT_GE(code, 0);
        EXPECT_LE(code, 4);
        EXPECT_NEAR(x[0], 1.0, 1e-7);
        EXPECT_NEAR(x[1], 1.0, 1e-7);
        EXPECT_LT(rms, 1e-8);
    }
    {
        FunctionSolver solver(20, 3, exponentialFit(2.5, 0.7, 0.3));
        ASSERT_EQ(solver.setControlParameters(&control), &control);
        double x[3] = {1.0, 0.2, 0.0};
        double rms = -1;
        const int code = solver.solve(20, 3, x, nullptr, nullptr, &rms, nullptr);
        EXPECT_GE(code, 0);
        EXPECT_LE(code, 4);
        EXPECT_NEAR(x[0], 2.5, 1e-6);
        EXPECT_NEAR(x[1], 0.7, 1e-6);
        EXPECT_NEAR(x[2], 0.3, 1e-6);
        EXPECT_LT(rms, 1e-7);
    }
}

// The caller sees every step with its x and rms and may stop the run there: the run ends with its own code,
// x and the reported rms where it was stopped.
TEST(LmSolverBase, ACallerStopsARunAfterAnyStep) {
    const SLmControlParameters control = tolerances();
    FunctionSolver solver(2, 2, rosenbrock());
    ASSERT_EQ(solver.setControlParameters(&control), &control);
    int steps = 0;
    double seen[2] = {};
    double seenRms = -1.0;
    solver.onStep = [&](const double* x, int n, double rms) {
        EXPECT_EQ(n, 2);
        seen[0] = x[0];
        seen[1] = x[1];
        seenRms = rms;
        return ++steps < 3;
    };
    double x[2] = {-1.2, 1.0};
    double rms = -1.0;
    EXPECT_EQ(solver.solve(2, 2, x, nullptr, nullptr, &rms, nullptr), kLmStoppedByCaller);
    EXPECT_EQ(steps, 3);
    EXPECT_EQ(x[0], seen[0]);
    EXPECT_EQ(x[1], seen[1]);
    EXPECT_EQ(rms, seenRms);
    EXPECT_LT(rms, std::sqrt((4.4 * 4.4 + 2.2 * 2.2) / 2.0)); // below the start's

    // Left to go on, the same run arrives.
    solver.onStep = [&](const double*, int, double) { return true; };
    double y[2] = {-1.2, 1.0};
    const int code = solver.solve(2, 2, y, nullptr, nullptr, &rms, nullptr);
    EXPECT_GE(code, 0);
    EXPECT_LE(code, 4);
    EXPECT_NEAR(y[0], 1.0, 1e-7);
}

TEST(LmSolverBase, BoundsHoldTheSolution) {
    const SLmControlParameters control = tolerances();
    // Separable: each parameter stops at its own bound.
    FunctionSolver separable(3, 2, [](const double* x, double* f, uint8_t* valid) {
        f[0] = x[0] - 3.0;
        f[1] = x[1] - 1.0;
        f[2] = 0.5 * (x[0] - 3.0);
        return allValid(valid, 3);
    });
    ASSERT_EQ(separable.setControlParameters(&control), &control);
    const double lower[2] = {-5.0, -5.0};
    const double upper[2] = {2.0, 5.0};
    double x[2] = {-9.0, 0.0}; // clamped into the box first
    double rms = -1;
    EXPECT_NE(separable.solve(3, 2, x, lower, upper, &rms, nullptr), 11);
    EXPECT_DOUBLE_EQ(x[0], 2.0);
    EXPECT_NEAR(x[1], 1.0, 1e-7);
    EXPECT_NEAR(rms, std::sqrt(1.25 / 3.0), 1e-7);

    // Rosenbrock with its minimum outside the box: the result stays inside and improves on the start.
    FunctionSolver solver(2, 2, rosenbrock());
    ASSERT_EQ(solver.setControlParameters(&control), &control);
    const double boxLower[2] = {-2.0, -2.0};
    const double boxUpper[2] = {0.5, 2.0};
    double y[2] = {-1.2, 1.0};
    EXPECT_NE(solver.solve(2, 2, y, boxLower, boxUpper, &rms, nullptr), 11);
    EXPECT_LE(y[0], 0.5);
    EXPECT_GE(y[1], -2.0);
    EXPECT_LE(y[1], 2.0);
    EXPECT_LT(rms, std::sqrt((0.44 * 0.44 * 100.0 + 2.2 * 2.2) / 2.0));
}

TEST(LmSolverBase, ImproperInputAndControl) {
    SLmControlParameters control = tolerances();
    FunctionSolver solver(2, 2, rosenbrock());
    double x[2] = {-1.2, 1.0};
    EXPECT_EQ(solver.solve(2, 2, x, nullptr, nullptr, nullptr, nullptr), 11) << "no control record";
    ASSERT_EQ(solver.setControlParameters(&control), &control);
    EXPECT_EQ(solver.solve(1, 2, x, nullptr, nullptr, nullptr, nullptr), 11);
    EXPECT_EQ(solver.solve(2, 0, x, nullptr, nullptr, nullptr, nullptr), 11);
    EXPECT_EQ(solver.solve(151, 2, x, nullptr, nullptr, nullptr, nullptr), 11);
    EXPECT_EQ(solver.solve(20, 14, x, nullptr, nullptr, nullptr, nullptr), 11);
    EXPECT_EQ(solver.evaluations, 0);
    control.factor = 150.0;
    EXPECT_EQ(solver.setControlParameters(&control), nullptr);
    EXPECT_EQ(solver.solve(2, 2, x, nullptr, nullptr, nullptr, nullptr), 11) << "a refused record is dropped";

    FunctionSolver wrong(1, 2, rosenbrock());
    EXPECT_EQ(wrong.setControlParameters(&control), nullptr);
}

TEST(LmSolverBase, GridSearchFindsTheBasinOfTheGlobalMinimum) {
    // sin has many minima of the sum of squares; only x = 4 fits every sample.
    auto wavy = [](const double* x, double* f, uint8_t* valid) {
        for (int i = 0; i < 10; ++i) {
            f[i] = std::sin(x[0] * (i + 1) * 0.3) - std::sin(4.0 * (i + 1) * 0.3);
        }
        return allValid(valid, 10);
    };
    SLmControlParameters control = tolerances();
    control.acceptableRms = 0.05;
    FunctionSolver solver(10, 1, wavy);
    ASSERT_EQ(solver.setControlParameters(&control), &control);
    const double lower[1] = {0.0};
    const double upper[1] = {10.0};
    double x[1] = {9.0};
    ASSERT_TRUE(solver.findInitialParameters(10, 1, x, lower, upper, nullptr));
    EXPECT_NEAR(x[0], 4.0, 0.25);
    EXPECT_EQ(solver.evaluations, 51) << "the start point, then 50 grid points";
    double rms = -1;
    solver.solve(10, 1, x, lower, upper, &rms, nullptr);
    EXPECT_NEAR(x[0], 4.0, 1e-6);

    // A start point that is already good enough is kept.
    double good[1] = {4.0};
    solver.evaluations = 0;
    ASSERT_TRUE(solver.findInitialParameters(10, 1, good, lower, upper, nullptr));
    EXPECT_EQ(good[0], 4.0);
    EXPECT_EQ(solver.evaluations, 1);
}

TEST(LmSolverBase, NormAvoidsOverflowAndUnderflow) {
    const double big[2] = {3e200, 4e200};
    EXPECT_DOUBLE_EQ(lmEnorm(2, big), 5e200);
    const double small[2] = {3e-200, 4e-200};
    EXPECT_DOUBLE_EQ(lmEnorm(2, small), 5e-200);
    const double mixed[3] = {3.0, 4.0, 1e-200};
    EXPECT_DOUBLE_EQ(lmEnorm(3, mixed), 5.0);
}

} // namespace
} // namespace MOSLV
