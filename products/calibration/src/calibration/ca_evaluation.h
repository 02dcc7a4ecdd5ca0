#pragma once
// The task list of one kernel result: an ordered list of tasks that tell the installer what is missing or
// wrong in the current view, each with a severity, the calibration stage it belongs to, a code, a title and
// description (UTF-16, kept in one text pool and referred to by offset), references to the drawn elements
// concerned, highlighted image regions and the kinds of element that would help.
//
// Threads: an evaluation belongs to one job at a time and is used by one thread at a time; it has no lock.
// Its arrays grow through the heap it was created from, which must be safe for concurrent use when several
// evaluations share it across threads.

#include "data/ca_kernel_input.h"
#include "utils/memory.h"

#include <cstdint>

enum class CaTaskSeverity : uint32_t { Error = 0, RequiredStep = 1, Warning = 2, Suggestion = 3 };
enum class CaTaskStage : uint32_t { General = 0, Scenario = 1, Distortion = 2, Perspective = 3 };
enum class CaElementKind : uint32_t { None = 0, Polyline = 1, GroundLine = 2, VerticalLine = 3, Angle = 4 };

// Suggested element kinds: bit (1 << kind).
inline constexpr uint32_t kCaSuggestGroundLines = 1u << static_cast<uint32_t>(CaElementKind::GroundLine);
inline constexpr uint32_t kCaSuggestVerticalLines = 1u << static_cast<uint32_t>(CaElementKind::VerticalLine);
inline constexpr uint32_t kCaSuggestAngles = 1u << static_cast<uint32_t>(CaElementKind::Angle);

inline constexpr uint32_t kCaTaskReferenceCapacity = 32;
inline constexpr uint32_t kCaTaskRegionCapacity = 4;
inline constexpr uint32_t kCaTaskRegionPointCapacity = 16;

struct CaTaskElementRef {
    uint32_t kind = 0; // CaElementKind
    int32_t index = -1;
    int32_t subIndex = -1;
    uint32_t reserved = 0;
    uint64_t elementId = 0;
};

// A polygon of the image to highlight, in image units.
struct CaTaskRegion {
    CaPoint points[kCaTaskRegionPointCapacity];
    uint32_t pointCount = 0;
    uint32_t reserved = 0;
    uint64_t value = 0;
};

struct CaTask {
    uint32_t severity = 0; // CaTaskSeverity; errors and required steps block the later steps
    uint32_t stage = 0;    // CaTaskStage
    uint32_t value = 0;    // for the stage task lists
    int32_t title = -1;    // text-pool offset, -1: none
    int32_t description = -1;
    CaTaskElementRef references[kCaTaskReferenceCapacity];
    uint32_t referenceCount = 0;
    CaTaskRegion regions[kCaTaskRegionCapacity];
    uint32_t code = 0; // (stage << 16) | number within the stage
    uint32_t suggestedKinds = 0;

    // Appends {kind, index, -1, id}; references beyond the 32nd are dropped.
    static void addReference(CaTask& task, CaElementKind kind, int32_t index, uint64_t elementId);
    static bool isBlocking(const CaTask& task) { return task.severity <= 1; }
};

struct CaEvaluation {
    utils::IHeap* heap = nullptr;
    CaTask* tasks = nullptr;
    CaTask* tasksEnd = nullptr;
    CaTask* tasksCapacityEnd = nullptr;
    char16_t* text = nullptr;
    char16_t* textEnd = nullptr;
    char16_t* textCapacityEnd = nullptr;

    // Null when the heap has no memory.
    static CaEvaluation* create(utils::IHeap* heap);
    static void destroy(CaEvaluation* evaluation);
    // Empties both arrays; their capacity stays.
    static void clear(CaEvaluation* evaluation);
    // Makes `dest` a copy of `source` (tasks and the whole text pool, so offsets stay valid).
    static void copy(const CaEvaluation* source, CaEvaluation* dest);
    // Appends a task whose description is `descriptionFormat` formatted with the arguments (at most 1023
    // units) and whose title is `title` (none when null). Returns the task for the caller to complete; it
    // stays valid until the next task is added. Null when the heap has no memory.
    static CaTask* addTask(CaEvaluation* evaluation, CaTaskSeverity severity, CaTaskStage stage,
                           uint32_t code, const char16_t* title, const char16_t* descriptionFormat, ...);
    // Appends a copy of a complete task (offsets unchanged); returns its index, -1 without memory.
    static int32_t appendTask(CaEvaluation* evaluation, const CaTask& task);
    // Appends a task of `source`, re-adding its texts to `dest`'s pool; returns the new index.
    static int32_t importTask(const CaEvaluation* source, const CaTask& task, CaEvaluation* dest);
    // Appends `length` units and a terminator (the terminated length when `length` <= 0); returns the offset
    // of the first unit, -1 without memory.
    static int32_t addText(CaEvaluation* evaluation, const char16_t* text, int32_t length);
    static int32_t getTaskCount(const CaEvaluation* evaluation);
    static const CaTask* getTasks(const CaEvaluation* evaluation);
    // No range check: callers stay below the count.
    static const CaTask* getTask(const CaEvaluation* evaluation, int32_t index);
    // Null for an offset outside the pool.
    static const char16_t* getText(const CaEvaluation* evaluation, int32_t offset);
};
