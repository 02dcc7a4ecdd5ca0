#pragma once
// The application's long file jobs on a worker thread of their own ("db: local export"): the tab-separated
// and HTML device reports, the single-file project export and the project import. One instance exists for
// the whole program (the application root makes it). A caller starts a job on the main thread, receives a
// "started" event at once and later, on the main thread again, a "finished" event with a result code.
//
// startExportJob copies on the main thread what the job reads of the project: for reports its devices and
// folder, for the project file a project::ProjectExportCopy (the project's data and its snapshot files'
// paths), so the worker never touches the live project while the main thread changes it; the file holds
// the project as it was when the job was started. The worker takes the job under the job mutex and runs
// it without the lock, so the main thread never waits for a running job: a job started
// while another runs waits in the slot and runs next, and a work folder that is discarded while the worker
// still writes into it is deleted as soon as that job ends.
//
// The import reads and checks the file on the worker (open, header, free space, password); the projects
// manager is called only on the main thread, where the file is read into the record and saved.

#include "export/local_time_snapshot.h"
#include "fendra_fwd.h"
#include "io/io_fwd.h"
#include "projects/project.h"
#include "projects/project_device.h"
#include "sys/sys_fwd.h"
#include "utils/utils_fwd.h"

#include <cstdint>
#include <string>
#include <vector>

struct LocalExportJob {
    enum Type : std::int32_t {
        ET_TextReport = 0,
        ET_HtmlReport = 1,
        ET_HtmlAndTextReport = 2,
        ET_Project = 3,
    };
    std::int32_t type = ET_TextReport;
    // The folder the job writes into.
    std::string workFolder;
    // Reports: the folder the finished work folder is copied to (empty: no copy); project: the folder the
    // project file is moved into.
    std::string targetFolder;
    // The text report (types 0 and 2), the HTML report (type 1) or the project file (type 3).
    std::string fileName;
    // The HTML report of type 2.
    std::string secondFileName;
    // Seconds since 1970: the HTML report's time stamp and the project file's creation time.
    std::int64_t creationTime = 0;
    // False: an existing target file refuses the job (result 2).
    bool overwrite = true;
};

struct LocalImportJob {
    std::int32_t kind = 0; // the caller's; not read by the manager
    sys::uuid_t projectId{};
    // 0 or 1: the project takes `projectId`; 2: it keeps its identifier and its name gets a copy suffix.
    std::int32_t mode = 0;
    std::string pathToFile;
    // The projects manager that saves and lists the imported project; without one the import fails.
    ProjectsManager* projects = nullptr;
};

struct LocalImportExportEvent {
    std::int32_t event = 0; // 0 started, 1 finished
    std::int32_t result = 0;
    sys::uuid_t projectId{};
};

// Result codes of the jobs and of startExportJob.
enum LocalExportResult : std::int32_t {
    kLocalExportOk = 0,
    kLocalExportNoSpace = 1,
    kLocalExportTargetExists = 2,
    kLocalExportFileFailed = 3,
    kLocalExportNoInput = 4,
    kLocalExportBadHeader = 5,
    kLocalExportProjectLimit = 6,
    kLocalExportWrongPassword = 7,
    kLocalExportDamaged = 9,
    kLocalExportUnsupported = 10,
    kLocalExportNoMemory = 11,
    kLocalExportOther = 12,
};

inline constexpr std::int32_t kLocalImportExportStarted = 0;
inline constexpr std::int32_t kLocalImportExportFinished = 1;
// Free space kept beyond the files a job writes.
inline constexpr std::int64_t kLocalExportReportMargin = 130'000'000;
inline constexpr std::int64_t kLocalExportProjectMargin = 64'000'000;
inline constexpr std::int32_t kLocalImportProjectLimit = 40;
inline constexpr std::size_t kLocalImportNameLimit = 128;

using LocalImportExportCallback = void (*)(void* userData, const LocalImportExportEvent* event);

class LocalImportExportManager {
public:
    virtual ~LocalImportExportManager() = default;
    // 0 accepted (the started event has been sent), 1 not enough free space, 2 target file exists and
    // overwrite is off, 3 the free space cannot be determined. Main thread.
    virtual std::int32_t startExportJob(project::Project& project, const LocalExportJob& job) = 0;
    // `project` is a fresh record of the projects manager (its password set) that the import fills; it
    // stays the caller's and must live until the finished event. Always 0.
    virtual std::int32_t startImportJob(project::Project& project, const LocalImportJob& job) = 0;
    // Deletes the current job's work folder with everything in it (after the job when one writes there).
    virtual void discardExportFolder() = 0;
    // True from the moment the worker has taken a job until it has finished it (without the lock).
    virtual bool isBusy() const = 0;
    // Adds or replaces the listener of `userData`; false when the list (16 entries) is full.
    virtual bool addListener(LocalImportExportCallback callback, void* userData) = 0;
    // Removes the entries of `userData` with this callback (any callback when null).
    virtual void removeListener(LocalImportExportCallback callback, void* userData) = 0;
};

LocalImportExportManager* createLocalImportExportManager(utils::IHeap* heap, io::IOManager* ioManager,
                                                         sys::TaskQueueManaged* mainTaskQueue);
void destroyLocalImportExportManager(LocalImportExportManager* manager);

// Whether device a comes before device b in the reports: finished before in progress, then the case-folded
// name ("[no name]" when empty), the commercial type number, then valid IPv4 addresses before invalid ones.
bool compareDevicesForReport(const project::Device& a, const project::Device& b);

// The current local time with the offset from UTC (local minus UTC, positive east of Greenwich).
using LocalTimeRecord = exporting::LocalTimeSnapshot;
void fillCurrentLocalTime(LocalTimeRecord& out);
