// The unbounded solver against cminpack's lmdif on the same problems, with the same tolerances: standard test
// problems, calibration-shaped fits and a residual that only the evaluation budget stops.
#include "Solver/LmSolverBase.h"
#include "support/calibration_problems.h"
#include "support/function_solver.h"

#include <gtest/gtest.h>

#if __has_include(<cminpack.h>)
#include <cminpack.h>

#include <cmath>
#include <vector>

namespace MOSLV {
namespace {

using MOGCC::LsProblem;

int refCallback(void* p, int, int, const double* x, double* fvec, int) {
    static_cast<const LsProblem*>(p)->residuals(x, fvec);
    return 0;
}

std::vector<LsProblem> refProblems(const MOGCC::GroundFit& ground) {
    std::vector<LsProblem> problems;
    problems.push_back({"rosenbrock",
                        2,
                        2,
                        [](const double* x, double* f) {
                            f[0] = 10.0 * (x[1] - x[0] * x[0]);
                            f[1] = 1.0 - x[0];
                        },
                        {-1.2, 1.0}});
    // Box 3-dimensional function of the standard test set.
    problems.push_back({"box 3d",
                        10,
                        3,
                        [](const double* x, double* f) {
                            for (int i = 0; i < 10; ++i) {
                                const double t = 0.1 * (i + 1);
                                f[i] = std::exp(-t * x[0]) - std::exp(-t * x[1]) -
                                       x[2] * (std::exp(-t) - std::exp(-10.0 * t));
                            }
                        },
                        {0.0, 10.0, 20.0}});
    // Exponential decay with an offset, sampled at t = 0, 0.5, ..., 9.5.
    problems.push_back({"exponential",
                        20,
                        3,
                        [](const double* x, double* f) {
                            for (int i = 0; i < 20; ++i) {
                                const double t = 0.5 * i;
                                f[i] = x[0] * std::exp(-x[1] * t) + x[2] - (2.5 * std::exp(-0.7 * t) + 0.3);
                            }
                        },
                        {1.0, 0.2, 0.0}});
    problems.push_back({"endless",
                        2,
                        2,
                        [](const double* x, double* f) {
                            f[0] = 1.0 / x[0];
                            f[1] = 1.0 / x[1];
                        },
                        {1.0, 2.0}});
    problems.push_back(MOGCC::polylineProblem());
    // The ground-plane fit from a start near the solution, as the grid search leaves it. No value starts at
    // exactly 0, where our difference step (at least epsfcn) differs from lmdif's (sqrt(epsfcn)).
    problems.push_back(ground.problemFrom({5.0, 0.6, 0.02, 1.0}));
    return problems;
}

TEST(LmSolverReference, SameSolutionEvaluationsAndCodeAsLmdif) {
    const MOGCC::GroundFit ground;
    SLmControlParameters control;
    control.ftol = control.xtol = 1.4901161193847656e-08;
    control.evaluationsPerParameter = 200;
    for (const LsProblem& problem : refProblems(ground)) {
        SCOPED_TRACE(problem.name);
        FunctionSolver solver(problem.m, problem.n, [&problem](const double* x, double* f, uint8_t* valid) {
            problem.residuals(x, f);
            return allValid(valid, problem.m);
        });
        ASSERT_EQ(solver.setControlParameters(&control), &control);
        std::vector<double> ours = problem.start;
        double rms = 0;
        const int code = solver.solve(problem.m, problem.n, ours.data(), nullptr, nullptr, &rms, nullptr);

        std::vector<double> theirs = problem.start;
        std::vector<double> fvec(static_cast<size_t>(problem.m));
        std::vector<double> fjac(static_cast<size_t>(problem.m * problem.n));
        std::vector<double> wa4(static_cast<size_t>(problem.m));
        double diag[13];
        double qtf[13];
        double wa1[13];
        double wa2[13];
        double wa3[13];
        int ipvt[13];
        int nfev = 0;
        const int info = lmdif(refCallback, const_cast<LsProblem*>(&problem), problem.m, problem.n,
                               theirs.data(), fvec.data(), control.ftol, control.xtol, control.gtol,
                               (problem.n + 1) * 200, control.epsfcn, diag, 1, control.factor, 0, &nfev,
                               fjac.data(), problem.m, ipvt, qtf, wa1, wa2, wa3, wa4.data());
        for (int j = 0; j < problem.n; ++j) {
            EXPECT_NEAR(ours[j], theirs[j], 1e-6 * (1.0 + std::fabs(theirs[j]))) << j;
        }
        EXPECT_NEAR(rms, enorm(problem.m, fvec.data()) / std::sqrt(problem.m), 1e-9);
        EXPECT_EQ(solver.evaluations, nfev);
        // A residual that vanishes after a step ends the solve with code 0 here (such a step is also taken
        // when only the actual reduction is large enough); lmdif goes on to its convergence tests.
        EXPECT_EQ(code, rms == 0.0 ? 0 : info);
        EXPECT_GE(info, 1);
        EXPECT_LE(info, 5);
    }
}

// The parameter search alone against cminpack's lmpar: with ten passes both give the same bits; ours goes
// on for an eleventh, which changes the answer only where ten did not bring the step within a tenth of
// the bound.
TEST(LmSolverReference, ParameterSearchMakesOnePassMoreThanLmpar) {
    struct Case {
        const char* name;
        double r01;
        double r11;
        double diag[2];
        double qtb[2];
        double delta;
        bool cappedAtTen;
    };
    const Case cases[] = {
        {"badly scaled: ten passes are not enough",
         -0.93351957878495395,
         -2.4885030716772323e-13,
         {71525016.825730458, 1.9668416435108869e-08},
         {0.14223974018551422, -2.1569913924834666e-08},
         3.6780292010922412e-09,
         true},
        {"well scaled: done in a few passes", 0.3, 0.8, {1.0, 2.0}, {1.5, -0.7}, 0.2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto run = [&](int passes, double& par, double* x) {
            double r[4] = {1.0, 0.0, c.r01, c.r11};
            const int ipvt[2] = {0, 1};
            double sdiag[2];
            double wa1[2];
            double wa2[2];
            par = 0.0;
            if (passes > 0) {
                lmLmpar(2, r, 2, ipvt, c.diag, c.qtb, c.delta, par, x, sdiag, wa1, wa2, passes);
            } else {
                int ipvtFortran[2] = {1, 2};
                lmpar(2, r, 2, ipvtFortran, c.diag, c.qtb, c.delta, &par, x, sdiag, wa1, wa2);
            }
        };
        auto stepError = [&](const double* x) {
            return std::fabs(std::hypot(c.diag[0] * x[0], c.diag[1] * x[1]) - c.delta) / c.delta;
        };
        double parRef = 0;
        double xRef[2];
        run(0, parRef, xRef);
        double parTen = 0;
        double xTen[2];
        run(10, parTen, xTen);
        EXPECT_EQ(parTen, parRef);
        EXPECT_EQ(xTen[0], xRef[0]);
        EXPECT_EQ(xTen[1], xRef[1]);

        double par = 0;
        double x[2];
        run(kLmParameterPasses, par, x);
        EXPECT_EQ(kLmParameterPasses, 11);
        EXPECT_EQ(stepError(xRef) > 0.1, c.cappedAtTen);
        if (c.cappedAtTen) {
            EXPECT_NE(par, parRef);
            EXPECT_LT(stepError(x), stepError(xRef)); // the extra pass brings the step closer to the bound
        } else {
            EXPECT_EQ(par, parRef);
            EXPECT_EQ(x[0], xRef[0]);
        }
    }
}

// The convergence codes of the first trial step, on a residual whose actual reduction there is 3.16 times
// the predicted one: ours accepts half that ratio up to 2 (lmdif up to 1), and codes 1 and 2 add up to 3.
TEST(LmSolverReference, ConvergenceCodesOfTheFirstStep) {
    const LsProblem problem{"quick descent",
                            3,
                            1,
                            [](const double* x, double* f) {
                                f[0] = 2.8667838986918124 + 0.1267637596872362 * x[0];
                                f[1] = 0.29058280612117304 * x[0] * x[0] - 2.931255081814686;
                                f[2] = std::sin(x[0]);
                            },
                            {-0.339158624784472}};
    constexpr double kFloor = 6.661338147750939e-15;
    struct Case {
        const char* name;
        double ftol;
        double xtol;
        int code;
    };
    const Case cases[] = {
        {"reductions within ftol, ratio 3.16", 1.0, kFloor, 1},
        {"step bound within xtol", kFloor, 1e6, 2},
        {"both", 1.0, 1e6, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int evaluations = 0;
        FunctionSolver solver(3, 1, [&](const double* x, double* f, uint8_t* valid) {
            ++evaluations;
            problem.residuals(x, f);
            return allValid(valid, 3);
        });
        SLmControlParameters control;
        control.ftol = c.ftol;
        control.xtol = c.xtol;
        ASSERT_EQ(solver.setControlParameters(&control), &control);
        double x = problem.start[0];
        EXPECT_EQ(solver.solve(3, 1, &x, nullptr, nullptr, nullptr, nullptr), c.code);
        EXPECT_EQ(evaluations, 3); // the start, one difference, the trial
    }
    // lmdif with the same tolerances does not stop at that step.
    double x = problem.start[0];
    double fvec[3];
    double fjac[3];
    double diag[1];
    double qtf[1];
    double wa1[1];
    double wa2[1];
    double wa3[1];
    double wa4[3];
    int ipvt[1];
    int nfev = 0;
    const int info = lmdif(refCallback, const_cast<LsProblem*>(&problem), 3, 1, &x, fvec, 1.0, kFloor, kFloor,
                           200, kFloor, diag, 1, 100.0, 0, &nfev, fjac, 3, ipvt, qtf, wa1, wa2, wa3, wa4);
    EXPECT_GT(nfev, 3);
    EXPECT_GE(info, 1);
}

// A residual 1/log(x) beside a constant shrinks ever more slowly, so that the evaluation budget of 200 ends
// the solve at 201 evaluations unless the reductions fall within ftol first. At one ftol both happen on the
// same step: convergence (code 1) is reported before the budget (code 5), as lmdif does.
TEST(LmSolverReference, ConvergenceOnTheLastStepOfTheBudget) {
    const LsProblem problem{"slow descent",
                            2,
                            1,
                            [](const double* x, double* f) {
                                f[0] = 1.0 / std::log(x[0]);
                                f[1] = 1.0;
                            },
                            {3.7}};
    struct Case {
        const char* name;
        double ftol;
        int code;
    };
    const Case cases[] = {
        {"converged on the step that reaches the budget", 8.9433453193033125e-06, 1},
        {"budget alone", 1e-6, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int evaluations = 0;
        FunctionSolver solver(2, 1, [&](const double* x, double* f, uint8_t* valid) {
            ++evaluations;
            problem.residuals(x, f);
            return allValid(valid, 2);
        });
        SLmControlParameters control;
        control.ftol = c.ftol;
        control.evaluationsPerParameter = 100;
        ASSERT_EQ(solver.setControlParameters(&control), &control);
        double x = problem.start[0];
        EXPECT_EQ(solver.solve(2, 1, &x, nullptr, nullptr, nullptr, nullptr), c.code);
        EXPECT_EQ(evaluations, 201);

        double reference = problem.start[0];
        double fvec[2];
        double fjac[2];
        double diag[1];
        double qtf[1];
        double wa1[1];
        double wa2[1];
        double wa3[1];
        double wa4[2];
        int ipvt[1];
        int nfev = 0;
        const int info = lmdif(refCallback, const_cast<LsProblem*>(&problem), 2, 1, &reference, fvec, c.ftol,
                               control.xtol, control.gtol, 200, control.epsfcn, diag, 1, control.factor, 0,
                               &nfev, fjac, 2, ipvt, qtf, wa1, wa2, wa3, wa4);
        EXPECT_EQ(info, c.code);
        EXPECT_EQ(nfev, 201);
        EXPECT_EQ(reference, x);
    }
}

} // namespace
} // namespace MOSLV
#endif
