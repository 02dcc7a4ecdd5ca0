// The calibration solver against cminpack's lmdif. Four comparisons, each on the same input for both:
//  - the Levenberg-Marquardt core on MINPACK test problems, a 4-polyline lens-distortion fit and a
//    24-element ground-plane fit from its grid starting point;
//  - one camera fit as the calibration kernel runs it (the lens-distortion solver on 4 polylines, then 24
//    elements with height, tilt, roll and focal length free), against lmdif on the same lens residuals from
//    the same starting point and the same grid search followed by lmdif;
//  - the lens-distortion fit from the four polylines alone, against lmdif on its residuals from the same
//    grid starting point;
//  - the coarse grid search over four free values (13^4 points), against the same points visited by plain
//    nested loops.

#include "support/peer_compare.h"

#include <benchmark/benchmark.h>

#if __has_include(<cminpack.h>) && __has_include("Solver/CalibEstimator.h") &&                                    \
    __has_include("calibration/ca_distortion_solver.h")
#include "Solver/CalibEstimator.h"
#include "Solver/LmSolverBase.h"
#include "calibration/ca_distortion_solver.h"
#include "support/calibration_problems.h"
#include "support/function_solver.h"

#include <cminpack.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace MOGCC;
using MOSLV::FunctionSolver;
using MOSLV::SLmControlParameters;

KV_BENCH_PEERS("/Kelvara", "/Cminpack");
KV_BENCH_BASELINE("/KelvaraGrid", "/NestedLoops");

using BenchProblem = LsProblem;

const GroundFit& benchGroundFit() {
    static const GroundFit fit;
    return fit;
}

SLmControlParameters benchControl() {
    SLmControlParameters control;
    control.ftol = control.xtol = 1.4901161193847656e-08;
    control.evaluationsPerParameter = 200;
    return control;
}

std::vector<BenchProblem> benchProblems() {
    std::vector<BenchProblem> problems;
    problems.push_back({"rosenbrock",
                        2,
                        2,
                        [](const double* x, double* f) {
                            f[0] = 10.0 * (x[1] - x[0] * x[0]);
                            f[1] = 1.0 - x[0];
                        },
                        {-1.2, 1.0}});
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
    problems.push_back(polylineProblem());
    // The ground-plane fit from the grid search's starting point.
    const GroundFit& fit = benchGroundFit();
    FunctionSolver grid(
        24, 4, [&fit](const double* x, double* f, uint8_t* valid) { return fit.residuals(x, f, valid); });
    SLmControlParameters control = benchControl();
    grid.setControlParameters(&control);
    std::vector<double> start(fit.initial, fit.initial + 4);
    grid.findInitialParameters(24, 4, start.data(), fit.lower, fit.upper, nullptr);
    problems.push_back(fit.problemFrom(start));
    return problems;
}

// The solutions to 1e-6 and the evaluation counts, one line per problem.
std::string benchSummary(const char* name, const double* x, int n, int evaluations) {
    std::string text = name;
    char number[64];
    for (int j = 0; j < n; ++j) {
        std::snprintf(number, sizeof number, " %.6f", x[j]);
        text += number;
    }
    return text + " evaluations " + std::to_string(evaluations) + "\n";
}

void BM_LmCoreOurs(benchmark::State& state) {
    const std::vector<BenchProblem> problems = benchProblems();
    const SLmControlParameters control = benchControl();
    std::string summary;
    for (auto _ : state) {
        summary.clear();
        for (const BenchProblem& problem : problems) {
            FunctionSolver solver(problem.m, problem.n,
                                  [&problem](const double* x, double* f, uint8_t* valid) {
                                      problem.residuals(x, f);
                                      return MOSLV::allValid(valid, problem.m);
                                  });
            solver.setControlParameters(&control);
            std::vector<double> x = problem.start;
            double rms = 0.0;
            solver.solve(problem.m, problem.n, x.data(), nullptr, nullptr, &rms, nullptr);
            summary += benchSummary(problem.name, x.data(), problem.n, solver.evaluations);
        }
        benchmark::DoNotOptimize(summary.data());
    }
    bench_support::checkSameResult(state, "lm core", summary);
}
BENCHMARK(BM_LmCoreOurs)->Name("LmCore/Kelvara")->Unit(benchmark::kMicrosecond);

int benchLmdifCallback(void* p, int, int, const double* x, double* fvec, int) {
    static_cast<const BenchProblem*>(p)->residuals(x, fvec);
    return 0;
}

// cminpack's lmdif with the tolerances and budget of our control record; returns the evaluation count.
int benchLmdif(const BenchProblem& problem, const SLmControlParameters& control, double* x) {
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
    lmdif(benchLmdifCallback, const_cast<BenchProblem*>(&problem), problem.m, problem.n, x, fvec.data(),
          control.ftol, control.xtol, control.gtol, (problem.n + 1) * control.evaluationsPerParameter,
          control.epsfcn, diag, 1, control.factor, 0, &nfev, fjac.data(), problem.m, ipvt, qtf, wa1, wa2, wa3,
          wa4.data());
    return nfev;
}

void BM_LmCorePeer(benchmark::State& state) {
    const std::vector<BenchProblem> problems = benchProblems();
    const SLmControlParameters control = benchControl();
    std::string summary;
    for (auto _ : state) {
        summary.clear();
        for (const BenchProblem& problem : problems) {
            std::vector<double> x = problem.start;
            const int nfev = benchLmdif(problem, control, x.data());
            summary += benchSummary(problem.name, x.data(), problem.n, nfev);
        }
        benchmark::DoNotOptimize(summary.data());
    }
    bench_support::checkSameResult(state, "lm core", summary);
}
BENCHMARK(BM_LmCorePeer)->Name("LmCore/Cminpack")->Unit(benchmark::kMicrosecond);

// ---- one camera fit as the kernel runs it

std::string benchCameraSummary(const double* k, const SCamOri& o) {
    char text[160];
    std::snprintf(text, sizeof text, "k %.5f %.5f h %.4f tilt %.5f roll %.5f f %.5f", k[0], k[1],
                  o.ext.height, o.ext.tilt, o.ext.roll, o.intr.focal);
    return text;
}

// The four polylines in the lens solver's form: (x, y) pairs one line after the other, and their counts, on
// a square picture (so that its normalised radius is twice the polylines' own).
struct BenchLensLines {
    std::vector<float> points;
    std::vector<uint32_t> counts;
};

constexpr float kBenchLensSize = 1000.0f;

BenchLensLines benchLensLines() {
    BenchLensLines lines;
    for (const auto& line : distortedPolylines()) {
        lines.counts.push_back(static_cast<uint32_t>(line.size()));
        for (const SPoint2d& p : line) {
            lines.points.push_back(static_cast<float>(p.x));
            lines.points.push_back(static_cast<float>(p.y));
        }
    }
    return lines;
}

void BM_CameraFitOurs(benchmark::State& state) {
    const BenchLensLines lines = benchLensLines();
    const GroundFit& fit = benchGroundFit();
    SLmControlParameters control;
    control.evaluationsPerParameter = 1999;
    std::string summary;
    for (auto _ : state) {
        CaDistortionModel model;
        model.width = kBenchLensSize;
        model.height = kBenchLensSize;
        if (!fitLensDistortion(model, lines.points.data(), lines.counts.data(),
                               static_cast<uint32_t>(lines.counts.size()), nullptr)) {
            state.SkipWithError("the lens fit failed");
            return;
        }
        const double k[2] = {model.k1, model.k2};

        CCalibEstWGpCalEl estimator;
        estimator.init();
        estimator.setParameters(&control);
        int status = -1;
        double rms = 0.0;
        SCamOri result;
        estimator.work(fit.scene.elements, fit.apriori, status, rms, result);
        estimator.close();
        if (status != kEstimateSolved) {
            state.SkipWithError("the estimator found no solution");
            return;
        }
        summary = benchCameraSummary(k, result);
    }
    bench_support::checkSameResult(state, "camera fit", summary);
}
BENCHMARK(BM_CameraFitOurs)->Name("CameraFit/Kelvara")->Unit(benchmark::kMillisecond);

// The peer's lens fit: the lens solver's own grid start (its control record and bounds: k1 and k2, centre
// fixed), then lmdif.
void benchPeerLensFit(const BenchLensLines& lines, double k[2]) {
    const std::vector<double> pairs(lines.points.begin(), lines.points.end());
    const int m = static_cast<int>(pairs.size() / 2);
    SLmControlParameters lensControl;
    const double lensLower[2] = {-0.5, -0.5};
    const double lensUpper[2] = {0.5, 0.5};
    LMDistortionSolver lens(kBenchLensSize, kBenchLensSize, pairs.data(), lines.counts.data(),
                            static_cast<uint32_t>(lines.counts.size()));
    lens.start(m, 2);
    lens.setControlParameters(&lensControl);
    double start[2] = {0.0, 0.0};
    lens.findInitialParameters(m, 2, start, lensLower, lensUpper, nullptr);
    const BenchProblem lensProblem{"lens",
                                   m,
                                   2,
                                   [&lens, m](const double* x, double* f) {
                                       std::vector<uint8_t> valid(static_cast<size_t>(m));
                                       lens.calculateError(x, 2, nullptr, m, f, valid.data());
                                   },
                                   {start[0], start[1]}};
    k[0] = start[0];
    k[1] = start[1];
    benchLmdif(lensProblem, lensControl, k);
}

void BM_CameraFitPeer(benchmark::State& state) {
    const BenchLensLines lines = benchLensLines();
    const GroundFit& fit = benchGroundFit();
    SLmControlParameters control;
    control.evaluationsPerParameter = 1999;
    std::string summary;
    for (auto _ : state) {
        double k[2];
        benchPeerLensFit(lines, k);
        k[0] = static_cast<float>(k[0]);
        k[1] = static_cast<float>(k[1]);
        // The same grid search for a starting point, then lmdif.
        FunctionSolver grid(
            24, 4, [&fit](const double* x, double* f, uint8_t* valid) { return fit.residuals(x, f, valid); });
        grid.setControlParameters(&control);
        std::vector<double> x(fit.initial, fit.initial + 4);
        grid.findInitialParameters(24, 4, x.data(), fit.lower, fit.upper, nullptr);
        const BenchProblem ground = fit.problemFrom(x);
        benchLmdif(ground, control, x.data());
        SCamOri result = fit.apriori.known;
        unpackParameters(x.data(), 4, fit.apriori.knownSet, result);
        summary = benchCameraSummary(k, result);
    }
    bench_support::checkSameResult(state, "camera fit", summary);
}
BENCHMARK(BM_CameraFitPeer)->Name("CameraFit/Cminpack")->Unit(benchmark::kMillisecond);

// ---- the lens fit from four lines alone

void BM_LensFitOurs(benchmark::State& state) {
    const BenchLensLines lines = benchLensLines();
    std::string summary;
    for (auto _ : state) {
        CaDistortionModel model;
        model.width = kBenchLensSize;
        model.height = kBenchLensSize;
        if (!fitLensDistortion(model, lines.points.data(), lines.counts.data(),
                               static_cast<uint32_t>(lines.counts.size()), nullptr)) {
            state.SkipWithError("the lens fit failed");
            return;
        }
        char text[64];
        std::snprintf(text, sizeof text, "k %.5f %.5f", model.k1, model.k2);
        summary = text;
    }
    bench_support::checkSameResult(state, "lens fit", summary);
}
BENCHMARK(BM_LensFitOurs)->Name("LensFit/Kelvara")->Unit(benchmark::kMicrosecond);

void BM_LensFitPeer(benchmark::State& state) {
    const BenchLensLines lines = benchLensLines();
    std::string summary;
    for (auto _ : state) {
        double k[2];
        benchPeerLensFit(lines, k);
        char text[64];
        std::snprintf(text, sizeof text, "k %.5f %.5f", static_cast<double>(static_cast<float>(k[0])),
                      static_cast<double>(static_cast<float>(k[1])));
        summary = text;
    }
    bench_support::checkSameResult(state, "lens fit", summary);
}
BENCHMARK(BM_LensFitPeer)->Name("LensFit/Cminpack")->Unit(benchmark::kMicrosecond);

// ---- the grid search over 13^4 points

void BM_GridSearchOurs(benchmark::State& state) {
    const GroundFit& fit = benchGroundFit();
    SLmControlParameters control;
    std::string summary;
    for (auto _ : state) {
        FunctionSolver grid(
            24, 4, [&fit](const double* x, double* f, uint8_t* valid) { return fit.residuals(x, f, valid); });
        grid.setControlParameters(&control);
        std::vector<double> x(fit.initial, fit.initial + 4);
        grid.findInitialParameters(24, 4, x.data(), fit.lower, fit.upper, nullptr);
        summary = benchSummary("best", x.data(), 4, grid.evaluations);
    }
    bench_support::checkSameResult(state, "grid", summary);
}
BENCHMARK(BM_GridSearchOurs)->Name("GridSearch13x4/KelvaraGrid")->Unit(benchmark::kMillisecond);

void BM_GridSearchPeer(benchmark::State& state) {
    const GroundFit& fit = benchGroundFit();
    constexpr int k = 13;
    // The values of each parameter: geometric where the range spans more than a factor 99 above zero.
    double values[4][k];
    for (int i = 0; i < 4; ++i) {
        const bool geometric = std::fabs(fit.upper[i] / fit.lower[i]) > 99.0 && fit.lower[i] > 0.0;
        const double step = geometric ? std::pow(fit.upper[i] / fit.lower[i], 1.0 / (k - 1))
                                      : (fit.upper[i] - fit.lower[i]) / (k - 1);
        double value = fit.lower[i] / step;
        for (int j = 0; j < k; ++j) {
            value = geometric ? value * step : fit.lower[i] + j * step;
            values[i][j] = std::fmin(std::fmax(value, fit.lower[i]), fit.upper[i]);
        }
    }
    std::string summary;
    for (auto _ : state) {
        double best[4] = {};
        double bestNorm = 1.7976931348623157e308;
        int evaluations = 1; // the start point, as our search counts it
        double f[24];
        uint8_t valid[24];
        fit.residuals(fit.initial, f, valid);
        for (int a = 0; a < k; ++a) {
            for (int b = 0; b < k; ++b) {
                for (int c = 0; c < k; ++c) {
                    for (int d = 0; d < k; ++d) {
                        const double x[4] = {values[0][a], values[1][b], values[2][c], values[3][d]};
                        const int count = fit.residuals(x, f, valid);
                        ++evaluations;
                        if (count < 4 || 10 * count < 8 * 24) {
                            continue;
                        }
                        double sum = 0.0;
                        for (double r : f) {
                            sum += r * r;
                        }
                        const double norm = std::sqrt(sum);
                        if (norm < bestNorm) {
                            bestNorm = norm;
                            std::copy(x, x + 4, best);
                        }
                    }
                }
            }
        }
        summary = benchSummary("best", best, 4, evaluations);
    }
    bench_support::checkSameResult(state, "grid", summary);
}
BENCHMARK(BM_GridSearchPeer)->Name("GridSearch13x4/NestedLoops")->Unit(benchmark::kMillisecond);

} // namespace
#endif
