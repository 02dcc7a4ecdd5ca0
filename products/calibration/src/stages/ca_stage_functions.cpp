#include "stages/ca_stage_functions.h"

#include "utils/spooky_hash.h"

CaStageStatus caStageStatusOf(const CaEvaluation* evaluation, const uint32_t* stages, int32_t stageCount) {
    uint32_t mask = 0xffffffffu;
    if (stages != nullptr) {
        mask = 0;
        for (int32_t i = 0; i < stageCount; ++i) {
            mask |= 1u << (stages[i] % 32);
        }
    }
    uint32_t counts[4] = {};
    const int32_t taskCount = evaluation != nullptr ? CaEvaluation::getTaskCount(evaluation) : 0;
    const CaTask* tasks = taskCount > 0 ? CaEvaluation::getTasks(evaluation) : nullptr;
    for (int32_t i = 0; i < taskCount; ++i) {
        const CaTask& task = tasks[i];
        if ((mask & (1u << (task.stage % 32))) != 0 && task.severity < 4) {
            ++counts[task.severity];
        }
    }
    if (counts[static_cast<uint32_t>(CaTaskSeverity::RequiredStep)] > 0) {
        return CaStageStatus::RequiredStepsOpen;
    }
    if (counts[static_cast<uint32_t>(CaTaskSeverity::Error)] > 0) {
        return CaStageStatus::ErrorsOpen;
    }
    if (counts[static_cast<uint32_t>(CaTaskSeverity::Warning)] > 0) {
        return CaStageStatus::WarningsOpen;
    }
    if (counts[static_cast<uint32_t>(CaTaskSeverity::Suggestion)] > 0) {
        return CaStageStatus::SuggestionsOpen;
    }
    return CaStageStatus::NoOpenTask;
}

bool CaStageFunctions::hasChanges() const {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (storedHash_.isZero()) {
        return false;
    }
    return !(getStateHash() == storedHash_);
}

CaStageHash caStageHashOf(const void* bytes, size_t length) {
    CaStageHash hash;
    utils::spookyHash128(bytes, length, &hash.low, &hash.high);
    return hash;
}
