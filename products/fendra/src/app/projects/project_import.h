#pragma once

#include "fendra_fwd.h"
#include "projects/project.h"
#include "sys/thread_checker.h"
#include "sys/uuid.h"
#include "ui/ui_fwd.h"
#include "utils/utils_fwd.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// Imports a single-file project export (".kelvx") into the projects list. The slow half (reading the
// file, checking its digest and that the password opens it) runs on a worker thread; the projects manager
// is only called on the main thread, where the result is picked up by a run-loop callback. The importer
// holds the project record while the import runs and hands it back with the result.
//
// The project is stored by storeImportedProject: the list holds it whole or not at all, and a replaced
// project stays as it was until the new one stands complete in its place. The worker never blocks the
// main thread: an importer that goes away while its worker still
// reads leaves the worker to finish on its own and drops its result.
//
// Main thread only (except the worker's own state).

enum class ProjectImportMode : std::int32_t {
    NewProject = 0,
    Replace = 1,
    Copy = 2,
};

struct ProjectImportRequest {
    std::int32_t kind = 0; // 0: import
    sys::uuid_t projectId{};
    ProjectImportMode mode = ProjectImportMode::NewProject;
    std::string path;
};

// Result codes.
inline constexpr std::int32_t kImportDone = 0;
inline constexpr std::int32_t kImportNoDiskSpace = 1;
inline constexpr std::int32_t kImportCancelled = 2;
inline constexpr std::int32_t kImportDamaged = 3;
inline constexpr std::int32_t kImportBadHeader = 4;
inline constexpr std::int32_t kImportNoMemory = 5;
inline constexpr std::int32_t kImportLimitReached = 6;
inline constexpr std::int32_t kImportWrongPassword = 7;
inline constexpr std::int32_t kImportBusy = 8;
inline constexpr std::int32_t kImportUnreadable = 9;
inline constexpr std::int32_t kImportNotSaved = 10;

// Events of the listener.
inline constexpr std::int32_t kImportQueued = 0;
inline constexpr std::int32_t kImportFinished = 1;

// The most projects the list takes through an import or the browser.
inline constexpr std::int32_t kProjectLimit = 40;
// The largest export file the importer reads.
inline constexpr std::uint64_t kImportMaxFileBytes = 1ull << 31;

class ProjectImporter {
public:
    using Listener = std::function<void(std::int32_t event, std::int32_t code)>;

    // `runLoop` null: the view manager's run loop.
    ProjectImporter(ProjectsManager* projects, utils::IHeap* heap, ui::UIRunLoop* runLoop);
    ~ProjectImporter();
    ProjectImporter(const ProjectImporter&) = delete;
    ProjectImporter& operator=(const ProjectImporter&) = delete;

    // Starts the import of the file into `project` (fresh, its password set); the record is held until the
    // result. Non-zero when it did not start (the record comes back at once through takeProject): kImportBusy
    // while another import runs, kImportLimitReached when a new project would exceed the limit.
    std::int32_t importProject(std::unique_ptr<project::Project> project,
                               const ProjectImportRequest& request);
    bool isBusy() const;
    // The record after a result (the imported project on success); null while busy.
    std::unique_ptr<project::Project> takeProject();

    // Called with kImportQueued from within importProject and with kImportFinished and the code on the main
    // thread. The listener may destroy the importer.
    Listener listener;

private:
    struct Job;
    static std::int32_t onRunLoop(void* object, std::uint32_t elapsedMs, std::uint64_t msSinceStart);
    std::int32_t finish(Job& job, std::int32_t workerCode);
    void report(std::int32_t code);

    ProjectsManager* projects_;
    utils::IHeap* heap_;
    ui::UIRunLoop* runLoop_;
    std::shared_ptr<Job> job_;
    std::unique_ptr<project::Project> project_;
    ProjectImportRequest request_;
    sys::ThreadChecker thread_; // the main thread, asserted by the operations said above to run there
};

// Reads the preview of an export file: 0 read, kImportUnreadable when it cannot be opened or is no regular
// file (a pipe, a device or a folder, also behind a link, is refused without waiting on it), kImportBadHeader
// when its header or information block is not valid.
std::int32_t readImportFileInfo(const std::string& path, project::ExportFileInfo& info);
