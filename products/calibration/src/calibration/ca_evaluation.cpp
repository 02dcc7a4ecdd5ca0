#include "calibration/ca_evaluation.h"

#include "utils/assert.h"
#include "utils/wformat.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <new>

namespace {

constexpr int32_t kCaEvaluationDescriptionUnits = 1024;
constexpr size_t kCaEvaluationFirstTaskCapacity = 16;

template<typename T>
bool caEvaluationReserve(utils::IHeap* heap, T*& begin, T*& end, T*& capacityEnd, size_t wanted, bool keep) {
    const auto capacity = static_cast<size_t>(capacityEnd - begin);
    if (wanted <= capacity) {
        return true;
    }
    const auto used = static_cast<size_t>(end - begin);
    auto* grown = static_cast<T*>(heap->allocate(wanted * sizeof(T), 8));
    if (grown == nullptr) {
        return false;
    }
    if (keep && used > 0) {
        std::memcpy(static_cast<void*>(grown), begin, used * sizeof(T));
    }
    if (begin != nullptr) {
        heap->dealloc(begin);
    }
    begin = grown;
    end = grown + (keep ? used : 0);
    capacityEnd = grown + wanted;
    return true;
}

// Room for one more task: twice the capacity, 16 when empty.
bool caEvaluationGrowTasks(CaEvaluation& evaluation) {
    if (evaluation.tasksEnd != evaluation.tasksCapacityEnd) {
        return true;
    }
    const auto capacity = static_cast<size_t>(evaluation.tasksCapacityEnd - evaluation.tasks);
    const size_t wanted = capacity == 0 ? kCaEvaluationFirstTaskCapacity : 2 * capacity;
    return caEvaluationReserve(evaluation.heap, evaluation.tasks, evaluation.tasksEnd,
                               evaluation.tasksCapacityEnd, wanted, true);
}

size_t caEvaluationTextLength(const char16_t* text) {
    size_t length = 0;
    while (text[length] != 0) {
        ++length;
    }
    return length;
}

} // namespace

void CaTask::addReference(CaTask& task, CaElementKind kind, int32_t index, uint64_t elementId) {
    if (task.referenceCount >= kCaTaskReferenceCapacity) {
        return;
    }
    CaTaskElementRef& reference = task.references[task.referenceCount++];
    reference.kind = static_cast<uint32_t>(kind);
    reference.index = index;
    reference.subIndex = -1;
    reference.elementId = elementId;
}

CaEvaluation* CaEvaluation::create(utils::IHeap* heap) {
    void* memory = heap->allocate(sizeof(CaEvaluation), 8);
    if (memory == nullptr) {
        return nullptr;
    }
    auto* evaluation = new (memory) CaEvaluation{};
    evaluation->heap = heap;
    return evaluation;
}

void CaEvaluation::destroy(CaEvaluation* evaluation) {
    if (evaluation == nullptr) {
        return;
    }
    utils::IHeap* heap = evaluation->heap;
    if (evaluation->tasks != nullptr) {
        heap->dealloc(evaluation->tasks);
    }
    if (evaluation->text != nullptr) {
        heap->dealloc(evaluation->text);
    }
    evaluation->~CaEvaluation();
    heap->dealloc(evaluation);
}

void CaEvaluation::clear(CaEvaluation* evaluation) {
    evaluation->tasksEnd = evaluation->tasks;
    evaluation->textEnd = evaluation->text;
}

void CaEvaluation::copy(const CaEvaluation* source, CaEvaluation* dest) {
    KV_CHECK(source);
    KV_CHECK(dest);
    if (source == dest) {
        return;
    }
    clear(dest);
    for (const CaTask* task = source->tasks; task != source->tasksEnd; ++task) {
        appendTask(dest, *task);
    }
    const auto length = static_cast<size_t>(source->textEnd - source->text);
    const auto capacity = static_cast<size_t>(dest->textCapacityEnd - dest->text);
    // Grows only when the source's pool does not fit; the old contents are not needed.
    if (length > capacity &&
        !caEvaluationReserve(dest->heap, dest->text, dest->textEnd, dest->textCapacityEnd,
                             std::max(length, 2 * capacity), false)) {
        return;
    }
    if (length > 0) {
        std::memcpy(dest->text, source->text, length * sizeof(char16_t));
    }
    dest->textEnd = dest->text + length;
}

CaTask* CaEvaluation::addTask(CaEvaluation* evaluation, CaTaskSeverity severity, CaTaskStage stage,
                              uint32_t code, const char16_t* title, const char16_t* descriptionFormat, ...) {
    char16_t description[kCaEvaluationDescriptionUnits];
    description[0] = 0;
    if (descriptionFormat != nullptr) {
        va_list arguments;
        va_start(arguments, descriptionFormat);
        utils::wideFormatV(description, kCaEvaluationDescriptionUnits, descriptionFormat, arguments);
        va_end(arguments);
    }
    CaTask task;
    task.severity = static_cast<uint32_t>(severity);
    task.stage = static_cast<uint32_t>(stage);
    task.code = code;
    task.description = addText(evaluation, description, 0);
    task.title = title != nullptr ? addText(evaluation, title, 0) : -1;
    const int32_t index = appendTask(evaluation, task);
    return index >= 0 ? evaluation->tasks + index : nullptr;
}

int32_t CaEvaluation::appendTask(CaEvaluation* evaluation, const CaTask& task) {
    if (!caEvaluationGrowTasks(*evaluation)) {
        return -1;
    }
    *evaluation->tasksEnd = task;
    ++evaluation->tasksEnd;
    return static_cast<int32_t>(evaluation->tasksEnd - evaluation->tasks - 1);
}

int32_t CaEvaluation::importTask(const CaEvaluation* source, const CaTask& task, CaEvaluation* dest) {
    CaTask copied = task;
    const char16_t* title = getText(source, task.title);
    const char16_t* description = getText(source, task.description);
    copied.title = title != nullptr ? addText(dest, title, 0) : -1;
    copied.description = description != nullptr ? addText(dest, description, 0) : -1;
    return appendTask(dest, copied);
}

int32_t CaEvaluation::addText(CaEvaluation* evaluation, const char16_t* text, int32_t length) {
    const size_t units = length > 0 ? static_cast<size_t>(length) : caEvaluationTextLength(text);
    const auto used = static_cast<size_t>(evaluation->textEnd - evaluation->text);
    const auto capacity = static_cast<size_t>(evaluation->textCapacityEnd - evaluation->text);
    // A text from this pool (a task imported into its own evaluation) moves with the pool when it grows.
    const bool fromPool = text >= evaluation->text && text < evaluation->textEnd;
    const auto fromOffset = fromPool ? static_cast<size_t>(text - evaluation->text) : 0;
    if (used + units + 1 > capacity) {
        if (!caEvaluationReserve(evaluation->heap, evaluation->text, evaluation->textEnd,
                                 evaluation->textCapacityEnd, std::max(used + units + 1, 2 * capacity),
                                 true)) {
            return -1;
        }
        if (fromPool) {
            text = evaluation->text + fromOffset;
        }
    }
    if (units > 0) {
        std::memcpy(evaluation->textEnd, text, units * sizeof(char16_t));
    }
    evaluation->textEnd[units] = 0;
    evaluation->textEnd += units + 1;
    return static_cast<int32_t>(used);
}

int32_t CaEvaluation::getTaskCount(const CaEvaluation* evaluation) {
    return evaluation != nullptr ? static_cast<int32_t>(evaluation->tasksEnd - evaluation->tasks) : 0;
}

const CaTask* CaEvaluation::getTasks(const CaEvaluation* evaluation) {
    return getTaskCount(evaluation) > 0 ? evaluation->tasks : nullptr;
}

const CaTask* CaEvaluation::getTask(const CaEvaluation* evaluation, int32_t index) {
    return evaluation->tasks + index;
}

const char16_t* CaEvaluation::getText(const CaEvaluation* evaluation, int32_t offset) {
    if (evaluation == nullptr || offset < 0 || offset >= evaluation->textEnd - evaluation->text) {
        return nullptr;
    }
    return evaluation->text + offset;
}
