#include "projects/project_import.h"

#include "io/stream.h"
#include "projects/imported_project_store.h"
#include "projects/projectIO/project_export.h"
#include "projects/projects_manager.h"
#include "sys/crypt.h"
#include "sys/uuid.h"
#include "ui/run_loop.h"
#include "ui/view_manager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t kImportDigestOffset = 12;
constexpr std::size_t kImportBodyOffset = 32;

// The file at `path` opened for reading when it is a regular file, null otherwise. A name handed to the
// program may be a pipe or a device (also behind a link): opened without waiting and looked at first, so
// that no open or read waits for a writer that never comes.
std::FILE* importOpenRegularFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return nullptr;
    }
    struct stat info {};
    const int flags = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || flags < 0 ||
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return nullptr;
    }
    std::FILE* file = ::fdopen(fd, "rb");
    if (file == nullptr) {
        ::close(fd);
    }
    return file;
}

// The whole file; false when it cannot be read or is larger than the importer takes.
std::int32_t importReadFile(const std::string& path, std::vector<std::uint8_t>& bytes) {
    std::FILE* file = importOpenRegularFile(path);
    if (file == nullptr) {
        return kImportUnreadable;
    }
    std::int32_t code = kImportDone;
    if (std::fseek(file, 0, SEEK_END) != 0) {
        code = kImportUnreadable;
    } else {
        const long size = std::ftell(file);
        if (size < 0) {
            code = kImportUnreadable;
        } else if (static_cast<std::uint64_t>(size) > kImportMaxFileBytes) {
            code = kImportNoMemory;
        } else {
            bytes.resize(static_cast<std::size_t>(size));
            std::rewind(file);
            if (!bytes.empty() && std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
                code = kImportUnreadable;
            }
        }
    }
    std::fclose(file);
    return code;
}

bool importDigestMatches(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() < kImportBodyOffset) {
        return false;
    }
    std::uint8_t digest[sys::kSha1DigestSize]{};
    return sys::sha1(bytes.data() + kImportBodyOffset, bytes.size() - kImportBodyOffset, digest) &&
           std::memcmp(digest, bytes.data() + kImportDigestOffset, sizeof digest) == 0;
}

std::int32_t importCodeOfExportResult(std::int32_t result) {
    switch (result) {
    case project::kExportOk:
        return kImportDone;
    case project::kExportBadHeader:
        return kImportBadHeader;
    case project::kExportNoMemory:
        return kImportNoMemory;
    case project::kExportWrongPassword:
        return kImportWrongPassword;
    default:
        return kImportDamaged;
    }
}

} // namespace

// Shared by the importer and its worker; the worker writes `code` and `bytes`, then sets `done`.
struct ProjectImporter::Job {
    std::string path;
    std::string password;
    std::vector<std::uint8_t> bytes;
    std::int32_t code = kImportDone;
    std::atomic<bool> done{false};

    ~Job() { std::fill(password.begin(), password.end(), '\0'); }

    void run() {
        code = importReadFile(path, bytes);
        if (code == kImportDone) {
            io::BufferRWStream stream(bytes.data(), bytes.size());
            project::ExportFileInfo info;
            if (project::readExportFileInfo(info, stream) != 0) {
                code = kImportBadHeader;
            } else if (!importDigestMatches(bytes)) {
                code = kImportDamaged;
            } else if (!project::checkExportPassword(stream, password.c_str(), nullptr)) {
                code = kImportWrongPassword;
            }
        }
        std::fill(password.begin(), password.end(), '\0');
        done.store(true, std::memory_order_release);
    }
};

ProjectImporter::ProjectImporter(ProjectsManager* projects, utils::IHeap* heap, ui::UIRunLoop* runLoop)
    : projects_(projects), heap_(heap), runLoop_(runLoop) {
    if (runLoop_ == nullptr && ui::getUIViewManager() != nullptr) {
        runLoop_ = ui::getUIViewManager()->getRunLoop();
    }
}

ProjectImporter::~ProjectImporter() {
    if (runLoop_ != nullptr) {
        runLoop_->removeCallback(&ProjectImporter::onRunLoop, this);
    }
    // A running worker keeps its job alive and finishes on its own.
    job_.reset();
}

bool ProjectImporter::isBusy() const {
    KV_ASSERT_OWNER_THREAD(thread_);
    return job_ != nullptr;
}

std::unique_ptr<project::Project> ProjectImporter::takeProject() {
    KV_ASSERT_OWNER_THREAD(thread_);
    return isBusy() ? nullptr : std::move(project_);
}

std::int32_t ProjectImporter::importProject(std::unique_ptr<project::Project> project,
                                            const ProjectImportRequest& request) {
    KV_ASSERT_OWNER_THREAD(thread_);
    project_ = std::move(project);
    if (job_ != nullptr || runLoop_ == nullptr || !project_ || projects_ == nullptr) {
        return kImportBusy;
    }
    if (request.mode != ProjectImportMode::Replace && projects_->getProjectCount() >= kProjectLimit) {
        return kImportLimitReached;
    }
    request_ = request;
    auto job = std::make_shared<Job>();
    job->path = request.path;
    job->password = project_->password;
    job_ = job;
    try {
        std::thread([job] { job->run(); }).detach();
    } catch (const std::system_error&) {
        job_.reset();
        return kImportNoMemory;
    }
    runLoop_->addCallback(&ProjectImporter::onRunLoop, this);
    if (listener) {
        listener(kImportQueued, 0);
    }
    return kImportDone;
}

std::int32_t ProjectImporter::onRunLoop(void* object, std::uint32_t, std::uint64_t) {
    auto* self = static_cast<ProjectImporter*>(object);
    if (!self->job_ || !self->job_->done.load(std::memory_order_acquire)) {
        return self->job_ ? 0 : 1;
    }
    std::shared_ptr<Job> job = std::move(self->job_);
    const std::int32_t code = self->finish(*job, job->code);
    self->report(code);
    return 1;
}

std::int32_t ProjectImporter::finish(Job& job, std::int32_t workerCode) {
    if (workerCode != kImportDone) {
        return workerCode;
    }
    project::Project& record = *project_;
    if (request_.mode != ProjectImportMode::Copy) {
        record.info_.id = request_.projectId;
        record.auxiliary.id = request_.projectId;
    }
    ImportedProjectPlan plan;
    if (request_.mode == ProjectImportMode::Replace) {
        plan.replaced = projects_->findProject(request_.projectId);
    } else if (projects_->findProject(record.info_.id) != nullptr) {
        // Imported as a copy of a project that is already listed: the copy keeps its own id.
        if (!sys::generateUUID(&record.info_.id)) {
            return kImportNotSaved;
        }
        record.auxiliary.id = record.info_.id;
    }
    io::BufferRWStream stream(job.bytes.data(), job.bytes.size());
    const std::int32_t stored = storeImportedProject(*projects_, record, stream, heap_, plan);
    return stored == kImportedProjectNotSaved ? kImportNotSaved : importCodeOfExportResult(stored);
}

void ProjectImporter::report(std::int32_t code) {
    if (listener) {
        listener(kImportFinished, code);
    }
}

std::int32_t readImportFileInfo(const std::string& path, project::ExportFileInfo& info) {
    std::FILE* file = importOpenRegularFile(path);
    if (file == nullptr) {
        return kImportUnreadable;
    }
    io::FileRWStream stream(file, true);
    return project::readExportFileInfo(info, stream) == 0 ? 0 : kImportBadHeader;
}
