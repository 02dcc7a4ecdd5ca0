#include "calibration/ca_kernel.h"

#include "calibration/ca_solver_messages.h"
#include "sys/clock.h"
#include "utils/assert.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

constexpr uint32_t kCaKernelFirstQueueCapacity = 16;

CaKernelJob* caKernelCreateJob(CaKernel& kernel, uint8_t inputChanged) {
    void* memory = kernel.heap->allocate(sizeof(CaKernelJob), alignof(CaKernelJob));
    if (memory == nullptr) {
        return nullptr;
    }
    auto* job = new (memory) CaKernelJob{};
    job->result.evaluation = CaEvaluation::create(kernel.heap);
    if (job->result.evaluation == nullptr) {
        job->~CaKernelJob();
        kernel.heap->dealloc(memory);
        return nullptr;
    }
    job->kernel = &kernel;
    job->inputChanged = inputChanged;
    job->result.input = kernel.storedInput;
    job->result.sensor = kernel.storedSensor;
    job->result.serial = kernel.jobSerial;
    return job;
}

void caKernelFreeJob(utils::IHeap* heap, CaKernelJob* job) {
    CaEvaluation::destroy(job->result.evaluation);
    job->~CaKernelJob();
    heap->dealloc(job);
}

// Whether the two inputs differ in anything but the current picture size.
bool caKernelInputChanged(const CaKernelInput& stored, const CaKernelInput& given) {
    CaKernelInput sized = given;
    sized.imageWidth = stored.imageWidth;
    sized.imageHeight = stored.imageHeight;
    return !caSameBits(stored, sized);
}

// Appends a finished job to the queue (under the lock); false without memory.
bool caKernelQueueFinished(CaKernel& kernel, CaKernelJob* job) {
    sys::ScopedLock lock(kernel.jobsLock);
    if (kernel.finishedCount == kernel.finishedCapacity) {
        const uint32_t capacity =
            kernel.finishedCapacity == 0 ? kCaKernelFirstQueueCapacity : 2 * kernel.finishedCapacity;
        auto* grown =
            static_cast<CaKernelJob**>(utils::defaultHeap()->allocate(capacity * sizeof(CaKernelJob*), 8));
        if (grown == nullptr) {
            return false;
        }
        if (kernel.finishedCount > 0) {
            std::memcpy(grown, kernel.finished, kernel.finishedCount * sizeof(CaKernelJob*));
        }
        if (kernel.finished != nullptr) {
            utils::defaultHeap()->dealloc(kernel.finished);
        }
        kernel.finished = grown;
        kernel.finishedCapacity = capacity;
    }
    kernel.finished[kernel.finishedCount++] = job;
    return true;
}

CaKernelJob* caKernelTakeFinished(CaKernel& kernel) {
    sys::ScopedLock lock(kernel.jobsLock);
    if (kernel.finishedCount == 0) {
        return nullptr;
    }
    CaKernelJob* job = kernel.finished[0];
    std::memmove(kernel.finished, kernel.finished + 1, (kernel.finishedCount - 1) * sizeof(CaKernelJob*));
    --kernel.finishedCount;
    return job;
}

void caKernelPostResult(CaKernelJob* job) {
    CaKernel& kernel = *job->kernel;
    job->result.parameterHash = CaKernelResult::computeParameterHash(job->result);
    job->result.finishTime = sys::systemTime64Now();
    if (!caKernelQueueFinished(kernel, job)) {
        caKernelFreeJob(kernel.heap, job);
    }
    kernel.activeJobs.fetch_sub(1, std::memory_order_acq_rel);
}

} // namespace

CaKernel* CaKernel::create(utils::IHeap* heap, CaPerspectiveSolver* perspective) {
    void* memory = heap->allocate(sizeof(CaKernel), alignof(CaKernel));
    if (memory == nullptr) {
        return nullptr;
    }
    auto* kernel = new (memory) CaKernel{};
    kernel->heap = heap;
    kernel->perspective = perspective != nullptr ? perspective : &kernel->estimatorPerspective;
    kernel->current.evaluation = CaEvaluation::create(heap);
    if (kernel->current.evaluation == nullptr) {
        kernel->~CaKernel();
        heap->dealloc(memory);
        return nullptr;
    }
    return kernel;
}

void CaKernel::destroy(CaKernel* kernel) {
    if (kernel == nullptr) {
        return;
    }
    while (kernel->activeJobs.load(std::memory_order_acquire) > 0) {
        sys::helpWithWork();
    }
    while (CaKernelJob* job = caKernelTakeFinished(*kernel)) {
        caKernelFreeJob(kernel->heap, job);
    }
    CaEvaluation::destroy(kernel->current.evaluation);
    if (kernel->finished != nullptr) {
        utils::defaultHeap()->dealloc(kernel->finished);
    }
    utils::IHeap* heap = kernel->heap;
    kernel->~CaKernel();
    heap->dealloc(kernel);
}

uint64_t CaKernel::submit(CaKernel* kernel, const CaKernelInput* input, const CaFrameSensorData* sensor) {
    uint8_t inputChanged = 0;
    CaKernelInput previousInput;
    CaFrameSensorData previousSensor;
    if (input != nullptr || sensor != nullptr) {
        KV_CHECK(input != nullptr && sensor != nullptr);
        const bool changed =
            caKernelInputChanged(kernel->storedInput, *input) || !caSameBits(kernel->storedSensor, *sensor);
        if (input->imageWidth == 0 || input->imageHeight == 0 || !changed) {
            return kernel->jobSerial;
        }
        previousInput = kernel->storedInput;
        previousSensor = kernel->storedSensor;
        kernel->storedInput = *input;
        kernel->storedSensor = *sensor;
        inputChanged = 1;
    }
    ++kernel->jobSerial;
    CaKernelJob* job = caKernelCreateJob(*kernel, inputChanged);
    const sys::TaskHandle task = job != nullptr ? sys::createTask(&CaKernel::runJob, job, "CaKernel::runJob",
                                                                  sys::kNullTaskHandle, sys::kNullTaskHandle)
                                                : sys::kNullTaskHandle;
    if (sys::isNullTask(task)) {
        if (job != nullptr) {
            caKernelFreeJob(kernel->heap, job);
        }
        // Forget the refused input, so that submitting it again retries.
        if (inputChanged != 0) {
            kernel->storedInput = previousInput;
            kernel->storedSensor = previousSensor;
        }
        return 0;
    }
    job->task = task;
    kernel->activeJobs.fetch_add(1, std::memory_order_acq_rel);
    sys::submitTask(task);
    return kernel->jobSerial;
}

CaKernelResult* CaKernel::fetchResult(CaKernel* kernel) {
    // Jobs finish in any order: one older than the current result is dropped, not shown over a newer one.
    while (CaKernelJob* job = caKernelTakeFinished(*kernel)) {
        const bool newer = job->result.serial > kernel->current.serial;
        if (newer) {
            CaEvaluation* own = kernel->current.evaluation;
            CaEvaluation::copy(job->result.evaluation, own);
            kernel->current = job->result;
            kernel->current.evaluation = own;
        }
        caKernelFreeJob(kernel->heap, job);
        if (newer) {
            break;
        }
    }
    return &kernel->current;
}

bool CaKernel::hasPendingJobs(const CaKernel* kernel) {
    return kernel->activeJobs.load(std::memory_order_acquire) > 0;
}

void CaKernel::runJob(void* context) {
    auto* job = static_cast<CaKernelJob*>(context);
    CaKernelResult& result = job->result;
    const CaKernelInput& input = result.input;
    result.imageWidth = input.imageWidth;
    result.imageHeight = input.imageHeight;
    result.known = deriveKnownParameters(input, result.sensor);
    CaEvaluation::clear(result.evaluation);
    evaluateScenario(input, result.sensor, result.known, result.evaluation);

    uint32_t blocking = 0;
    uint32_t blockingDistortion = 0;
    uint32_t blockingPerspective = 0;
    for (int32_t i = 0; i < CaEvaluation::getTaskCount(result.evaluation); ++i) {
        const CaTask* task = CaEvaluation::getTask(result.evaluation, i);
        if (!CaTask::isBlocking(*task)) {
            continue;
        }
        ++blocking;
        blockingDistortion += task->stage == static_cast<uint32_t>(CaTaskStage::Distortion) ? 1 : 0;
        blockingPerspective += task->stage == static_cast<uint32_t>(CaTaskStage::Perspective) ? 1 : 0;
    }
    if (blockingDistortion == 0) {
        // The solvers' messages of this job reach the log once, not standard output per evaluation.
        const CaSolverMessages messages;
        solveDistortion(input, result);
        checkDistortion(result, result.evaluation);
        if (blockingPerspective == 0) {
            job->kernel->perspective->solvePerspective(result, job->inputChanged != 0 ? &job->kernel->cache
                                                                                      : nullptr);
        }
        if (blocking == 0) {
            computeCoverage(result);
            checkVerification(result, result.evaluation);
        }
    }
    caKernelPostResult(job);
}
