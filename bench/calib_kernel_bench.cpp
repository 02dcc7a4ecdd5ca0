// Calibration kernel jobs on a table of views against cminpack's lmdif driving the same residuals. Each view:
// four straight structures drawn through a radial lens and 24 ground elements (8 angles, 8 ground lines,
// 8 vertical lines) with height, tilt, roll and focal length free; the table spans 640x480 to 3840x2160
// pictures, 4 to 15 m, tilt 10 to 68 degrees, noise up to 2 px, the far ends of the height/focal-length
// ambiguity included.
//  - ours: a recomputation of every view submitted to the kernel and fetched once it has run on the task
//    scheduler (the lens fit from the four lines, then the ground-plane estimator, with the job's checks,
//    horizon and reconstruction);
//  - peer: the same lens residuals from the same starting point solved by lmdif, the elements undistorted
//    with that lens exactly as the kernel does it, then lmdif on the estimator's residuals started from the
//    a-priori values.
// Both list the camera of every view (rounded) and how many views they solved.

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

struct KernelBenchView {
    PerspectiveCamera camera;
    PerspectivePicture picture;
    double noisePixels;
};

const std::vector<CaKernelInput>& kernelBenchInputs() {
    static const std::vector<CaKernelInput> inputs = [] {
        const KernelBenchView views[] = {
            {{6.0, perspectiveDegrees(38.0), perspectiveDegrees(7.0), 1.1, 0.1, 0.02}, {1280, 960}, 0.5},
            {{15.0, perspectiveDegrees(20.0), perspectiveDegrees(3.0), 0.55, 0.05, 0.01}, {3840, 2160}, 0.5},
            {{12.0, perspectiveDegrees(12.0), perspectiveDegrees(-2.0), 0.6, 0.08, 0.01}, {3840, 2160}, 2.0},
            {{4.0, perspectiveDegrees(50.0), perspectiveDegrees(9.0), 1.6, 0.15, 0.02}, {640, 480}, 0.5},
            {{3.5, perspectiveDegrees(55.0), perspectiveDegrees(-10.0), 1.7, 0.2, 0.05}, {1920, 1080}, 2.0},
            {{9.0, perspectiveDegrees(30.0), perspectiveDegrees(6.0), 0.9, 0.06, 0.01}, {1920, 1080}, 0.0},
            {{14.0, perspectiveDegrees(45.0), perspectiveDegrees(-7.0), 0.54, 0.04, 0.01}, {2592, 1944}, 0.5},
            {{5.0, perspectiveDegrees(68.0), perspectiveDegrees(1.0), 1.4, 0.12, 0.01}, {1280, 720}, 2.0},
        };
        std::vector<CaKernelInput> built;
        for (const KernelBenchView& view : views) {
            built.push_back(perspectiveSceneInput(view.camera, PerspectiveLensGiven::FromFourLines,
                                                  view.noisePixels / view.picture.width, view.picture));
        }
        return built;
    }();
    return inputs;
}

// One view's camera, rounded so that two solvers that reach the same minimum print the same text.
std::string kernelBenchSummary(float height, float tilt, float roll, float tangent) {
    char text[120];
    std::snprintf(text, sizeof text, "h %.2f tilt %.3f roll %.3f tan %.3f; ", height, tilt, roll, tangent);
    return text;
}

void BM_KernelJobOurs(benchmark::State& state) {
    sys::initTaskScheduler(nullptr);
    const std::vector<CaKernelInput>& inputs = kernelBenchInputs();
    std::vector<CaKernel*> kernels;
    const CaFrameSensorData sensor;
    for (const CaKernelInput& input : inputs) {
        kernels.push_back(CaKernel::create(utils::defaultHeap()));
        CaKernel::submit(kernels.back(), &input, &sensor);
    }
    std::string summary;
    for (auto _ : state) {
        summary.clear();
        int solved = 0;
        for (CaKernel* kernel : kernels) {
            // A forced recomputation: the cache of earlier estimates is not used.
            const uint64_t serial = CaKernel::submit(kernel, nullptr, nullptr);
            const CaKernelResult* result = CaKernel::fetchResult(kernel);
            while (result->serial != serial) {
                sys::helpWithWork();
                result = CaKernel::fetchResult(kernel);
            }
            if ((result->flags & kCaFlagsCompletePerspective) == kCaFlagsCompletePerspective) {
                ++solved;
                summary +=
                    kernelBenchSummary(result->height, result->tilt, result->roll, result->fovTangentX);
            } else {
                summary += "none; ";
            }
        }
        summary += "solved " + std::to_string(solved);
    }
    for (CaKernel* kernel : kernels) {
        while (CaKernel::hasPendingJobs(kernel)) {
            sys::helpWithWork();
        }
        CaKernel::destroy(kernel);
    }
    sys::shutdownTaskScheduler();
    state.SetLabel(summary.substr(summary.rfind("solved")));
    bench_support::checkSameResult(state, "kernel jobs", summary);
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

int kernelBenchLmdif(KernelBenchResiduals& residuals, int m, int n, double* x,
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
    return lmdif(kernelBenchCallback, &residuals, m, n, x, fvec.data(), control.ftol, control.xtol,
                 control.gtol, (n + 1) * control.evaluationsPerParameter, control.epsfcn, diag, 1,
                 control.factor, 0, &nfev, fjac.data(), m, ipvt, qtf, wa1, wa2, wa3, wa4.data());
}

// The peer's lens fit and ground-plane solve of one view; false when lmdif does not converge (info 1 to 4).
bool kernelBenchPeerView(const CaKernelInput& input, video::CameraModel& lens, CaEstimatorElements& elements,
                         std::string& summary) {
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
    // The lens fit's tolerances and starting point (5 % inside the k1/k2 bounds) as the kernel sets them.
    MOSLV::SLmControlParameters lensControl;
    lensControl.evaluationsPerParameter = 2000;
    MOSLV::SLmControlParameters groundControl;
    groundControl.evaluationsPerParameter = 1999;
    groundControl.ftol = kCaEstimatorCostTolerance;
    LMDistortionSolver distortion(width, height, pairs.data(), counts.data(), input.polylines.lineCount);
    distortion.start(lensResiduals, 4);
    distortion.setControlParameters(&lensControl);
    double p[4] = {0.04, 0.04, 0.0, 0.0};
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
    caSetUpLensMapping(lens, width, height, cx, cy, k1, k2);
    CaEstimatorInput estimatorInput;
    CaKernel::buildEstimatorInput(input, lens, estimatorInput);
    MOGCC::SCamOriApriori apriori;
    buildEstimatorApriori(estimatorInput, known, apriori);
    buildEstimatorElements(estimatorInput, elements);
    const int m = elements.list.size();
    double x[4];
    MOGCC::packParameters(apriori.initial, apriori.knownSet, x, 4);
    // The estimator's residuals: the camera set into a mapper, one residual per element, a penalty for those
    // that cannot be measured.
    auto residuals = [&](const double* v, double* f, uint8_t* valid) {
        MOGCC::SCamOri o = apriori.known;
        MOGCC::unpackParameters(v, 4, apriori.knownSet, o);
        MOGCC::CMapper mapper;
        mapper.init(0);
        const bool set = mapper.setParameters(o.intr, o.ext, MOGCC::SOtherParams{1.0, 0.001});
        int count = 0;
        for (int i = 0; i < m; ++i) {
            valid[i] = set && elements.list[i]->computeResidual(mapper, f[i]) ? 1 : 0;
            f[i] = valid[i] != 0 ? f[i] : 1.3407807929942595e152;
            count += valid[i];
        }
        return count;
    };
    MOSLV::FunctionSolver ground(m, 4, residuals);
    ground.setControlParameters(&groundControl);
    KernelBenchResiduals groundFit{&ground, nullptr, {}};
    const int info = kernelBenchLmdif(groundFit, m, 4, x, groundControl);
    if (info < 1 || info > 4) {
        summary += "none; ";
        return false;
    }
    MOGCC::SCamOri o = apriori.known;
    MOGCC::unpackParameters(x, 4, apriori.knownSet, o);
    summary += kernelBenchSummary(static_cast<float>(o.ext.height), static_cast<float>(o.ext.tilt),
                                  static_cast<float>(o.ext.roll),
                                  static_cast<float>(1.0 / (estimatorInput.extentX * o.intr.focal)));
    return true;
}

void BM_KernelJobPeer(benchmark::State& state) {
    // The solver library's messages are not printed, as in a kernel job.
    const MOSLV::SMessageSink quiet{[](void*, int, const char*) {}, nullptr};
    const MOSLV::SMessageSink previous = MOSLV::setThreadMessageSink(quiet);
    auto lens = std::make_unique<video::CameraModel>();
    auto elements = std::make_unique<CaEstimatorElements>();
    std::string summary;
    for (auto _ : state) {
        summary.clear();
        int solved = 0;
        for (const CaKernelInput& input : kernelBenchInputs()) {
            solved += kernelBenchPeerView(input, *lens, *elements, summary) ? 1 : 0;
        }
        summary += "solved " + std::to_string(solved);
    }
    MOSLV::setThreadMessageSink(previous);
    state.SetLabel(summary.substr(summary.rfind("solved")));
    bench_support::checkSameResult(state, "kernel jobs", summary);
}
BENCHMARK(BM_KernelJobPeer)->Name("KernelJob/Cminpack")->Unit(benchmark::kMillisecond);

} // namespace
#endif
