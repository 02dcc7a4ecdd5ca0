#pragma once
// The calibration kernel: turns what the installer has drawn and entered for one view (CaKernelInput) and
// what the camera reports (CaFrameSensorData) into a CaKernelResult, in background jobs on the task
// scheduler's workers. The main thread submits input once per update (a job starts only when something
// changed) and fetches at most one finished result per update.
//
// A job runs its steps on its own records: the known parameters, the scenario evaluation with its task list,
// the lens distortion fit and its check, the perspective solve (the ground-plane estimator, answered from a
// cache of the last 16 estimates where the same geometry and known values come again), the coverage hull and
// the verification check. Jobs are never cancelled; several may run at once and finish in any order.
//
// Threads: create, destroy, submit, fetchResult and hasPendingJobs on the main thread only. Jobs run on
// scheduler workers (or threads that help with work) and share only the finished-job queue (lock
// "KernelJobs"), the estimate cache (its own lock, never held together with the other) and the heap, which
// must be safe for concurrent use.

#include "calibration/ca_evaluation.h"
#include "calibration/ca_kernel_result.h"
#include "calibration/ca_perspective.h"
#include "calibration/calibration_fwd.h"
#include "data/ca_frame.h"
#include "data/ca_kernel_input.h"
#include "sys/mutex.h"
#include "sys/task_scheduler.h"
#include "utils/memory.h"

#include <atomic>
#include <cstdint>

// Task codes: (stage << 16) | number within the stage.
inline constexpr uint32_t kCaTaskMisalignedView = 0x9001;
inline constexpr uint32_t kCaTaskSpecifyViewingAngle = 0x10001;
inline constexpr uint32_t kCaTaskMarkStraightStructures = 0x20001;
inline constexpr uint32_t kCaTaskCheckForDistortion = 0x20002;
inline constexpr uint32_t kCaTaskMoreDistortionLines = 0x20003;
inline constexpr uint32_t kCaTaskLineShape = 0x20004;
inline constexpr uint32_t kCaTaskLineShort = 0x20005;
inline constexpr uint32_t kCaTaskLineLocation = 0x20006;
inline constexpr uint32_t kCaTaskLineDirection = 0x20007;
inline constexpr uint32_t kCaTaskNotRectifiable = 0x20008;
inline constexpr uint32_t kCaTaskLineTooShort = 0x20009;
inline constexpr uint32_t kCaTaskDistortionFitFailed = 0x2000a;
inline constexpr uint32_t kCaTaskDistortionValueUnusable = 0x2000b;
inline constexpr uint32_t kCaTaskNoPerspective = 0x30001;
inline constexpr uint32_t kCaTaskMoreElements = 0x30002;
inline constexpr uint32_t kCaTaskVerticalLineRequired = 0x30003;
inline constexpr uint32_t kCaTaskUpsideDown = 0x30004;
inline constexpr uint32_t kCaTaskAngleTooSteep = 0x30005;
inline constexpr uint32_t kCaTaskAngleTooObtuse = 0x30006;
inline constexpr uint32_t kCaTaskGroundLineTooShort = 0x30007;
inline constexpr uint32_t kCaTaskVerticalLineTooShort = 0x30008;
inline constexpr uint32_t kCaTaskReconstructionMismatch = 0x30009;
inline constexpr uint32_t kCaTaskReconstructionDiffers = 0x3000a;
inline constexpr uint32_t kCaTaskVerifyCalibration = 0x3000b;
inline constexpr uint32_t kCaTaskImproveCalibration = 0x3000c;
inline constexpr uint32_t kCaTaskSensorFarRange = 0x3000d;
inline constexpr uint32_t kCaTaskUnsuitableLine = 0x3000e;
inline constexpr uint32_t kCaTaskAddVerticalElements = 0x3000f;
inline constexpr uint32_t kCaTaskAddGroundElements = 0x30010;
inline constexpr uint32_t kCaTaskAddElementsNearby = 0x30011;
inline constexpr uint32_t kCaTaskEnterHeight = 0x30012;
inline constexpr uint32_t kCaTaskBirdsEyeHeight = 0x30013;
inline constexpr uint32_t kCaTaskBirdsEyeElements = 0x30014;
inline constexpr uint32_t kCaTaskBirdsEyeVerticalLine = 0x30015;
inline constexpr uint32_t kCaTaskFocalLengthUnusable = 0x30016;
inline constexpr uint32_t kCaTaskCameraUndetermined = 0x30017;
inline constexpr uint32_t kCaTaskValueUnusable = 0x30018;
inline constexpr uint32_t kCaTaskVerificationUnusable = 0x30019;
inline constexpr uint32_t kCaTaskCameraOutOfRange = 0x3001a;
inline constexpr uint32_t kCaTaskElementValueUnusable = 0x3001b;
inline constexpr uint32_t kCaTaskPincushionLens = 0x2000c;

// Shape classes of a distortion polyline: 0 and 1 are suspicious, 2 (bent away from the centre) and 3
// (straight, or too few points to tell) are accepted.
int32_t classifyPolylineShape(const CaPolyline* polyline, CaPoint centre);

// One submitted computation.
struct CaKernelJob {
    CaKernel* kernel = nullptr;
    CaKernelResult result;
    uint8_t inputChanged = 0; // 0: a forced recomputation of the stored input
    sys::TaskHandle task = sys::kNullTaskHandle;
};

struct CaKernel {
    utils::IHeap* heap = nullptr;
    CaPerspectiveSolver* perspective = nullptr; // the estimator's step unless a caller gave its own
    CaEstimatorPerspective estimatorPerspective;
    CaKernelInput storedInput;
    CaFrameSensorData storedSensor;
    uint64_t jobSerial = 0;
    CaKernelResult current; // its evaluation is the kernel's own
    sys::Mutex jobsLock{"KernelJobs"};
    CaKernelJob** finished = nullptr; // in the order the jobs finished
    uint32_t finishedCount = 0;
    uint32_t finishedCapacity = 0;
    CaKernelResultCache cache;
    std::atomic<int32_t> activeJobs{0};

    // The kernel on `heap` (safe for concurrent use). `perspective` replaces the estimator's perspective
    // step and must outlive the kernel. Null without memory.
    static CaKernel* create(utils::IHeap* heap, CaPerspectiveSolver* perspective = nullptr);
    // Waits, helping with scheduler work, until no job is running, then frees everything.
    static void destroy(CaKernel* kernel);
    // Starts a job when the input (apart from the current picture size) or the sensor data changed, or
    // always when both are null (a recomputation of the stored input). Returns the serial of the newest job:
    // unchanged when nothing changed or the picture has no size, 0 when the scheduler refused the job (the
    // input is then not kept, so the next call retries it).
    static uint64_t submit(CaKernel* kernel, const CaKernelInput* input, const CaFrameSensorData* sensor);
    // The current result, after taking over the oldest finished job that is newer than it; results of jobs
    // older than the current one are dropped.
    static CaKernelResult* fetchResult(CaKernel* kernel);
    static bool hasPendingJobs(const CaKernel* kernel);
    // The job's steps, on a job thread.
    static void runJob(void* job);

    // The parameters known before solving, from the input's modes and the camera's readings. A mode that
    // needs a reading the camera does not give leaves its parameter unknown.
    static CaKernelKnownParameters deriveKnownParameters(const CaKernelInput& input,
                                                         const CaFrameSensorData& sensor);
    // Adds the tasks about the input itself, in their fixed order.
    static void evaluateScenario(const CaKernelInput& input, const CaFrameSensorData& sensor,
                                 const CaKernelKnownParameters& known, CaEvaluation* evaluation);
    // The distortion step: k1, k2 (and, with four lines, the distortion centre) from the drawn polylines, or
    // the known values. A fit that fails leaves the distortion flag clear.
    static void solveDistortion(const CaKernelInput& input, CaKernelResult& result);
    // The perspective step: field of view, height, tilt and roll from the drawn elements and what is known,
    // the horizon and the elements as the solved camera reproduces them. `cache` may be null (a forced
    // recomputation: earlier estimates are not used).
    static void solvePerspective(const CaKernelInput& input, CaKernelResult& result,
                                 CaKernelResultCache* cache);
    // The drawn elements undistorted by `lens`, with the extents and centre of the undistorted picture.
    static void buildEstimatorInput(const CaKernelInput& input, const video::CameraModel& lens,
                                    CaEstimatorInput& estimatorInput);
    static CaPerspectiveKey hashPerspectiveInput(const CaEstimatorInput& estimatorInput,
                                                 const CaKernelKnownParameters& known);
    // Distorts the reconstructed elements back into image units.
    static void mapReconstructionToImage(const CaReconstruction& source, const video::CameraModel& lens,
                                         CaReconstruction& destination);
    // Tasks about the distortion step's outcome.
    static void checkDistortion(const CaKernelResult& result, CaEvaluation* evaluation);
    // Tasks about the solved perspective: none usable, or elements the solved camera does not reproduce.
    static void checkReconstruction(bool estimateValid, double normalisedError, const CaKernelResult& result,
                                    CaEvaluation* evaluation);
    static void checkVerification(const CaKernelResult& result, CaEvaluation* evaluation);
    // The elements fit several cameras equally well: a blocking task instead of a quality from the residual.
    static void reportUndetermined(CaEvaluation* evaluation);
    static void reportOutOfRange(CaEvaluation* evaluation);
    // The hull of every image point the calibration rests on, once the perspective is known.
    static void computeCoverage(CaKernelResult& result);
};
