// The solver's limits: control-record bounds, capacities, the evaluation budget, differences at an upper
// bound and the grid of the starting-point search.
#include "Solver/LmSolverBase.h"
#include "support/function_solver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace MOSLV {
namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

Residuals lmLimitsLinear() {
    return [](const double* x, double* f, uint8_t* valid) {
        f[0] = x[0] - 1.0;
        f[1] = x[1] - 2.0;
        f[2] = x[0] + x[1] - 3.5;
        return allValid(valid, 3);
    };
}

TEST(LmSolverLimits, ControlRecordBounds) {
    struct Case {
        const char* name;
        void (*change)(SLmControlParameters&);
        bool accepted;
    };
    const Case cases[] = {
        {"defaults", [](SLmControlParameters&) {}, true},
        {"factor 0.1", [](SLmControlParameters& c) { c.factor = 0.1; }, true},
        {"factor 100", [](SLmControlParameters& c) { c.factor = 100.0; }, true},
        {"factor 0.09", [](SLmControlParameters& c) { c.factor = 0.09; }, false},
        {"factor 100.5", [](SLmControlParameters& c) { c.factor = 100.5; }, false},
        {"budget 100", [](SLmControlParameters& c) { c.evaluationsPerParameter = 100; }, true},
        {"budget 99", [](SLmControlParameters& c) { c.evaluationsPerParameter = 99; }, false},
        {"budget 2001", [](SLmControlParameters& c) { c.evaluationsPerParameter = 2001; }, false},
        {"ftol at its floor", [](SLmControlParameters& c) { c.ftol = 6.661338147750939e-15; }, true},
        {"xtol below", [](SLmControlParameters& c) { c.xtol = 6.6e-15; }, false},
        {"gtol below", [](SLmControlParameters& c) { c.gtol = 6.6e-15; }, false},
        {"epsfcn below", [](SLmControlParameters& c) { c.epsfcn = 6.6e-15; }, false},
        {"acceptable rms below", [](SLmControlParameters& c) { c.acceptableRms = 0.0; }, false},
    };
    FunctionSolver solver(3, 2, lmLimitsLinear());
    SLmControlParameters good;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(solver.setControlParameters(&good), &good);
        SLmControlParameters control;
        c.change(control);
        CaptureStdout();
        const SLmControlParameters* stored = solver.setControlParameters(&control);
        const std::string out = GetCapturedStdout();
        EXPECT_EQ(stored, c.accepted ? &control : nullptr);
        EXPECT_EQ(out, c.accepted
                           ? ""
                           : "WARN: CLmSolverBase::setControlParameters: Control parameter out of bounds\n");
        double x[2] = {0.0, 0.0};
        EXPECT_EQ(solver.solve(3, 2, x, nullptr, nullptr, nullptr, nullptr) == 11, !c.accepted)
            << "a refused record leaves the solver without one";
    }
}

TEST(LmSolverLimits, CapacitiesAndStart) {
    FunctionSolver tooFew(5, 6, lmLimitsLinear());
    SLmControlParameters control;
    CaptureStdout();
    EXPECT_EQ(tooFew.setControlParameters(&control), nullptr) << "init with m < n failed";
    EXPECT_EQ(GetCapturedStdout(), "WARN: CLmSolverBase::setControlParameters: object not initialized\n");
    FunctionSolver single(1, 1, [](const double* x, double* f, uint8_t* valid) {
        f[0] = x[0] * x[0] - 4.0;
        return allValid(valid, 1);
    });
    ASSERT_EQ(single.setControlParameters(&control), &control);
    double x[1] = {1.0};
    double rms = -1.0;
    EXPECT_GE(single.solve(1, 1, x, nullptr, nullptr, &rms, nullptr), 0);
    EXPECT_NEAR(x[0], 2.0, 1e-9);

    // A start whose residuals vanish: code 0 after one evaluation, and no search.
    FunctionSolver exact(3, 2, lmLimitsLinear());
    ASSERT_EQ(exact.setControlParameters(&control), &control);
    FunctionSolver zero(3, 2, [](const double* p, double* f, uint8_t* valid) {
        f[0] = p[0] - 1.0;
        f[1] = p[1] - 2.0;
        f[2] = p[0] + p[1] - 3.0;
        return allValid(valid, 3);
    });
    ASSERT_EQ(zero.setControlParameters(&control), &control);
    double start[2] = {1.0, 2.0};
    EXPECT_EQ(zero.solve(3, 2, start, nullptr, nullptr, &rms, nullptr), 0);
    EXPECT_EQ(zero.evaluations, 1);
    EXPECT_EQ(rms, 0.0);
    const double lower[2] = {0.0, 0.0};
    const double upper[2] = {10.0, 10.0};
    zero.evaluations = 0;
    EXPECT_TRUE(zero.findInitialParameters(3, 2, start, lower, upper, nullptr));
    EXPECT_EQ(zero.evaluations, 1);

    CaptureStdout();
    EXPECT_FALSE(zero.findInitialParameters(3, 0, start, lower, upper, nullptr));
    EXPECT_FALSE(zero.findInitialParameters(0, 2, start, lower, upper, nullptr));
    EXPECT_EQ(GetCapturedStdout(), "WARN: no parameter to estimate\nWARN: no (measurement) data available\n");
}

TEST(LmSolverLimits, EvaluationBudget) {
    // The residuals 1/x shrink forever as x grows: only the budget of (n + 1) x 100 evaluations ends the
    // solve, at the first check after it is reached (each pass costs n + 1 evaluations).
    FunctionSolver endless(2, 2, [](const double* x, double* f, uint8_t* valid) {
        f[0] = 1.0 / x[0];
        f[1] = 1.0 / x[1];
        return allValid(valid, 2);
    });
    SLmControlParameters control;
    control.evaluationsPerParameter = 100;
    ASSERT_EQ(endless.setControlParameters(&control), &control);
    double x[2] = {1.0, 2.0};
    EXPECT_EQ(endless.solve(2, 2, x, nullptr, nullptr, nullptr, nullptr), 5);
    EXPECT_EQ(endless.evaluations, 301);
}

TEST(LmSolverLimits, DifferencesAtTheUpperBound) {
    // Parameter 0 sits at its upper bound: its difference is taken backwards, or at the middle of a box too
    // narrow for a backward step.
    std::vector<double> seen;
    FunctionSolver solver(2, 2, [&seen](const double* x, double* f, uint8_t* valid) {
        seen.push_back(x[0]);
        f[0] = x[0] - 5.0;
        f[1] = x[1] - 1.0;
        return allValid(valid, 2);
    });
    SLmControlParameters control;
    control.evaluationsPerParameter = 100;
    ASSERT_EQ(solver.setControlParameters(&control), &control);
    const double lower[2] = {0.0, -10.0};
    const double upper[2] = {1e-20, 10.0};
    double x[2] = {1.0, 0.0}; // clamped to the upper bound 1e-20
    solver.solve(2, 2, x, lower, upper, nullptr, nullptr);
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[0], 1e-20);
    EXPECT_EQ(seen[1], 5e-21) << "the backward trial would leave the box: the midpoint is used";
    EXPECT_EQ(x[0], 1e-20);

    // At exactly 0 the step is epsfcn itself (lmdif would step by its square root).
    std::vector<double> second;
    FunctionSolver origin(2, 2, [&second](const double* p, double* f, uint8_t* valid) {
        second.push_back(p[1]);
        f[0] = p[0] - 5.0;
        f[1] = p[1] - 1.0;
        return allValid(valid, 2);
    });
    ASSERT_EQ(origin.setControlParameters(&control), &control);
    double z[2] = {3.0, 0.0};
    origin.solve(2, 2, z, nullptr, nullptr, nullptr, nullptr);
    ASSERT_GE(second.size(), 3u);
    EXPECT_EQ(second[1], 0.0) << "parameter 0 steps first";
    EXPECT_NEAR(second[2], 6.661338147750939e-15, 1e-27);

    seen.clear();
    const double wide[2] = {-10.0, -10.0};
    const double top[2] = {2.0, 10.0};
    double y[2] = {2.0, 0.0};
    solver.solve(2, 2, y, wide, top, nullptr, nullptr);
    ASSERT_GE(seen.size(), 2u);
    EXPECT_NEAR(seen[1], 2.0 - std::sqrt(6.661338147750939e-15) * 2.0, 1e-15) << "a backward difference";
}

TEST(LmSolverLimits, GridOfTheStartingPointSearch) {
    // Two parameters: 25 points each; parameter 0 from 1 to 1000 geometric, parameter 1 from 0 to 1 linear.
    // Points where parameter 1 exceeds 0.9 leave too few residuals valid and are skipped.
    std::vector<std::pair<double, double>> points;
    FunctionSolver solver(10, 2, [&points](const double* x, double* f, uint8_t* valid) {
        points.emplace_back(x[0], x[1]);
        int count = 0;
        for (int i = 0; i < 10; ++i) {
            f[i] = std::log10(x[0]) - 2.0 + (x[1] - 0.95);
            valid[i] = x[1] > 0.9 && i >= 7 ? 0 : 1;
            count += valid[i];
        }
        return count;
    });
    SLmControlParameters control;
    ASSERT_EQ(solver.setControlParameters(&control), &control);
    const double lower[2] = {1.0, 0.0};
    const double upper[2] = {1000.0, 1.0};
    double x[2] = {1.0, 0.0};
    ASSERT_TRUE(solver.findInitialParameters(10, 2, x, lower, upper, nullptr));
    ASSERT_EQ(points.size(), 1u + 25u * 25u);
    const double ratio = std::pow(1000.0, 1.0 / 24.0);
    EXPECT_EQ(points[1].first, 1.0);
    EXPECT_NEAR(points[1 + 25].first, ratio, 1e-12);
    EXPECT_NEAR(points[1 + 24 * 25].first, 1000.0, 1e-9);
    EXPECT_NEAR(points[2].second, 1.0 / 24.0, 1e-15);
    EXPECT_EQ(points[25].second, 1.0);
    // The best point would lie at parameter 1 = 0.95 but those points are skipped.
    EXPECT_LE(x[1], 0.9);
}

} // namespace
} // namespace MOSLV
