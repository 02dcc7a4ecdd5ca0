// One calibration kernel job against cminpack's lmdif driving the same residuals. The view: four straight
// structures drawn through a radial lens and 24 ground elements (8 angles, 8 ground lines, 8 vertical lines)
// with height, tilt, roll and focal length free.
//  - ours: a recomputation submitted to the kernel and fetched once it has run on the task scheduler (the
//    lens fit from the four lines, then the ground-plane estimator, with the job's checks, horizon and
//    reconstruction);
//  - peer: the same lens residuals from the same starting point solved by lmdif, the elements undistorted
//    with that lens exactly as the kernel does it, the same grid search for a starting point, then lmdif on
//    the estimator's residuals.

#include "support/peer_compare.h"

#include <benchmark/benchmark.h>

#if __has_include(<cminpack.h>) && __has_include("calibration/ca_kernel.h")
#include "Solver/CalibEstimator.h"
#include "calibration/ca_distortion_solver.h"
#include "calibration/ca_kernel.h"
#include "calibration/ca_perspective.h"
#include "support/ca_synthetic_scene.h"
#include "support/function_solver.h"
#include "sys/task_scheduler.h"
#include "utils/memory.h"
#include "video/camera_model.h"

#include <cminpack.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace ca_synthetic;

KV_BENCH_PEERS("/Kelvara", "/Cminpack");

const CaKernelInput& kernelBenchInput() {
    static const CaKernelInput input =
        perspectiveSceneInput({6.0, perspectiveDegrees(38.0), perspectiveDegrees(7.0), 1.1, 0.1, 0.02},
                              PerspectiveLensGiven::FromFourLines);
    return input;
}

std::string kernelBenchSummary(float k1, float k2, float cx, float cy, float height, float tilt, float roll,
                               float tangent) {
    char text[200];
    std::snprintf(text, sizeof text, "k %.4f %.4f c %.4f %.4f h %.3f tilt %.4f roll %.4f tan %.4f", k1, k2,
                  cx, cy, height, tilt, roll, tangent);
    return text;
}

void BM_KernelJobOurs(benchmark::State& state) {
    sys::initTaskScheduler(nullptr);
    CaKernel* kernel = CaKernel::create(utils::defaultHeap());
    const CaFrameSensorData sensor;
    CaKernel::submit(kernel, &kernelBenchInput(), &sensor);
    std::string summary;
    for (auto _ : state) {
        // A forced recomputation: the cache of earlier estimates is not used.
        const uint64_t serial = CaKernel::submit(kernel, nullptr, nullptr);
        const CaKernelResult* result = CaKernel::fetchResult(kernel);
        while (result->serial != serial) {
            sys::helpWithWork();
            result = CaKernel::fetchResult(kernel);
        }
        if ((result->flags & kCaFlagsCompletePerspective) != kCaFlagsCompletePerspective) {
            state.SkipWithError("the kernel found no camera");
            break;
        }
        summary = kernelBenchSummary(result->k1, result->k2, result->principalPointX, result->principalPointY,
                                     result->height, result->tilt, result->roll, result->fovTangentX);
    }
    while (CaKernel::hasPendingJobs(kernel)) {
        sys::helpWithWork();
    }
    CaKernel::destroy(kernel);
    sys::shutdownTaskScheduler();
    state.SetLabel(summary);
    bench_support::checkSameResult(state, "kernel job", summary);
}
BENCHMARK(BM_KernelJobOurs)->Name("KernelJob/Kelvara")->Unit(benchmark::kMillisecond);

// lmdif over one of our residual functions (invalid residuals keep the penalty it writes).
struct KernelBenchResiduals {
    MOSLV::CLmSolverBase* solver;
    void* userData;
    std::vector<uint8_t> valid;
};

int kernelBenchCallback(void* p, int m, int n, const double* x, double* fvec, int) {
    auto* r = static_cast<KernelBenchResiduals*>(p);
    r->solver->calculateError(x, n, r->userData, m, fvec, r->valid.data());
    return 0;
}

void kernelBenchLmdif(KernelBenchResiduals& residuals, int m, int n, double* x,
                      const MOSLV::SLmControlParameters& control) {
    residuals.valid.assign(static_cast<size_t>(m), 0);
    std::vector<double> fvec(static_cast<size_t>(m));
    std::vector<double> fjac(static_cast<size_t>(m * n));
    std::vector<double> wa4(static_cast<size_t>(m));
    double diag[13];
    double qtf[13];
    double wa1[13];
    double wa2[13];
    double wa3[13];
    int ipvt[13];
    int nfev = 0;
    lmdif(kernelBenchCallback, &residuals, m, n, x, fvec.data(), control.ftol, control.xtol, control.gtol,
          (n + 1) * control.evaluationsPerParameter, control.epsfcn, diag, 1, control.factor, 0, &nfev,
          fjac.data(), m, ipvt, qtf, wa1, wa2, wa3, wa4.data());
}

void BM_KernelJobPeer(benchmark::State& state) {
    const CaKernelInput& input = kernelBenchInput();
    const float width = static_cast<float>(input.polylines.referenceWidth);
    const float height = static_cast<float>(input.polylines.referenceHeight);
    std::vector<double> pairs;
    std::vector<uint32_t> counts;
    for (uint32_t i = 0; i < input.polylines.lineCount; ++i) {
        const CaPolyline& line = input.polylines.lines[i];
        counts.push_back(line.pointCount);
        for (uint32_t j = 0; j < line.pointCount; ++j) {
            pairs.push_back(line.points[j].x);
            pairs.push_back(line.points[j].y);
        }
    }
    const int lensResiduals = static_cast<int>(pairs.size() / 2);
    // The lens fit's bounds and tolerances as the kernel sets them for four lines.
    const double lensLower[4] = {0.0, 0.0, -0.2, -0.2};
    const double lensUpper[4] = {0.8, 0.8, 0.2, 0.2};
    MOSLV::SLmControlParameters lensControl;
    lensControl.evaluationsPerParameter = 2000;
    MOSLV::SLmControlParameters groundControl;
    groundControl.evaluationsPerParameter = 1999;
    auto lens = std::make_unique<video::CameraModel>();
    auto elements = std::make_unique<CaEstimatorElements>();
    std::string summary;
    for (auto _ : state) {
        LMDistortionSolver distortion(width, height, pairs.data(), counts.data(), input.polylines.lineCount);
        distortion.start(lensResiduals, 4);
        distortion.setControlParameters(&lensControl);
        double p[4] = {};
        distortion.findInitialParameters(lensResiduals, 4, p, lensLower, lensUpper, nullptr);
        KernelBenchResiduals lensFit{&distortion, nullptr, {}};
        kernelBenchLmdif(lensFit, lensResiduals, 4, p, lensControl);
        const float k1 = static_cast<float>(p[0]);
        const float k2 = static_cast<float>(p[1]);
        const float cx = static_cast<float>((p[2] + 1.0) * 0.5);
        const float cy = static_cast<float>((width / height * p[3] + 1.0) * 0.5);

        CaKernelKnownParameters known = CaKernel::deriveKnownParameters(input, CaFrameSensorData{});
        known.principalPointX = cx;
        known.principalPointY = cy;
        known.aspect = width / height;
        known.flags |= kCaFlagPrincipalPoint | kCaFlagAspect;
        caSetUpLensMapping(*lens, width, height, cx, cy, k1, k2);
        CaEstimatorInput estimatorInput;
        CaKernel::buildEstimatorInput(input, *lens, estimatorInput);
        MOGCC::SCamOriApriori apriori;
        buildEstimatorApriori(estimatorInput, known, apriori);
        buildEstimatorElements(estimatorInput, *elements);
        const int m = elements->list.size();
        double lower[4];
        double upper[4];
        double x[4];
        MOGCC::packParameters(apriori.minimum, apriori.knownSet, lower, 4);
        MOGCC::packParameters(apriori.maximum, apriori.knownSet, upper, 4);
        MOGCC::packParameters(apriori.initial, apriori.knownSet, x, 4);
        // The estimator's residuals: the camera set into a mapper, one residual per element, a penalty for
        // those that cannot be measured.
        auto residuals = [&](const double* v, double* f, uint8_t* valid) {
            MOGCC::SCamOri o = apriori.known;
            MOGCC::unpackParameters(v, 4, apriori.knownSet, o);
            MOGCC::CMapper mapper;
            mapper.init(0);
            const bool set = mapper.setParameters(o.intr, o.ext, MOGCC::SOtherParams{1.0, 0.001});
            int count = 0;
            for (int i = 0; i < m; ++i) {
                valid[i] = set && elements->list[i]->computeResidual(mapper, f[i]) ? 1 : 0;
                f[i] = valid[i] != 0 ? f[i] : 1.3407807929942595e152;
                count += valid[i];
            }
            return count;
        };
        MOSLV::FunctionSolver ground(m, 4, residuals);
        ground.setControlParameters(&groundControl);
        ground.findInitialParameters(m, 4, x, lower, upper, nullptr);
        KernelBenchResiduals groundFit{&ground, nullptr, {}};
        kernelBenchLmdif(groundFit, m, 4, x, groundControl);
        MOGCC::SCamOri o = apriori.known;
        MOGCC::unpackParameters(x, 4, apriori.knownSet, o);
        summary = kernelBenchSummary(k1, k2, cx, cy, static_cast<float>(o.ext.height),
                                     static_cast<float>(o.ext.tilt), static_cast<float>(o.ext.roll),
                                     static_cast<float>(1.0 / (estimatorInput.extentX * o.intr.focal)));
    }
    state.SetLabel(summary);
    bench_support::checkSameResult(state, "kernel job", summary);
}
BENCHMARK(BM_KernelJobPeer)->Name("KernelJob/Cminpack")->Unit(benchmark::kMillisecond);

} // namespace
#endif
