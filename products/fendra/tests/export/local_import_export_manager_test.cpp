#include "export/local_import_export_manager.h"

#include "io/io_manager_linux.h"
#include "projects/projectIO/project_export.h"
#include "projects/project_text.h"
#include "projects/projects_manager_impl.h"
#include "support/project_test_support.h"
#include "sys/task_queue.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testing_support::fendra::StorageEnvironment;
using testing_support::fendra::TempFolder;

// The real file system with a free-space figure and a resource folder the test sets.
class ExportTestIO final : public io::IOManager {
public:
    explicit ExportTestIO(io::IOManager& base) : base_(base) {}

    std::int64_t freeSpace = -2; // -2: ask the file system
    bool killInCopy = false;     // the process ends with SIGKILL within its next folder copy
    std::string resources;       // empty: the program's own

    const char16_t* getLocationPathW(std::int32_t kind) const override {
        return base_.getLocationPathW(kind);
    }
    const char* getLocationPath(std::int32_t kind) const override { return base_.getLocationPath(kind); }
    bool pathInLocationW(std::int32_t kind, const char16_t* path, utils::WString& out) const override {
        return base_.pathInLocationW(kind, path, out);
    }
    bool pathInLocation(std::int32_t kind, const char* path, utils::String& out) const override {
        if (kind == io::kLocationResources && !resources.empty()) {
            out.assign((resources + "/" + path).c_str());
            return true;
        }
        return base_.pathInLocation(kind, path, out);
    }
    io::IOPathEnumerator* createPathEnumerator(const char* folder) override {
        return base_.createPathEnumerator(folder);
    }
    void destroyPathEnumerator(io::IOPathEnumerator* e) override { base_.destroyPathEnumerator(e); }
    bool deleteFileAtPath(const char* path) override { return base_.deleteFileAtPath(path); }
    bool copyFileAtPath(const char* from, const char* to) override { return base_.copyFileAtPath(from, to); }
    bool moveFileAtPath(const char* from, const char* to) override { return base_.moveFileAtPath(from, to); }
    std::int32_t createDirectory(const char* path) override {
        waitIfHeld(path);
        return base_.createDirectory(path);
    }
    bool isDirectory(const char* path) override { return base_.isDirectory(path); }
    bool removeDirectory(const char* path) override { return base_.removeDirectory(path); }
    bool deleteDirectory(const char* path) override { return base_.deleteDirectory(path); }
    bool copyDirectory(const char* from, const char* to) override {
        const bool copied = base_.copyDirectory(from, to);
        if (copied && killInCopy) {
            // As if the program ended midway: the file being copied was copied only halfway.
            for (const auto& entry : fs::recursive_directory_iterator(to)) {
                if (entry.is_regular_file() && entry.file_size() > 1) {
                    fs::resize_file(entry.path(), entry.file_size() / 2);
                    break;
                }
            }
            std::raise(SIGKILL);
        }
        return copied;
    }
    bool moveDirectory(const char* from, const char* to) override { return base_.moveDirectory(from, to); }
    std::int64_t freeDiskSpace(const char* path) override {
        return freeSpace == -2 ? base_.freeDiskSpace(path) : freeSpace;
    }

    // The next createDirectory of this path (the worker's first step of a project file export) waits there
    // until release(), so that the test can change the project while the job runs.
    void holdAt(const std::string& path) {
        std::lock_guard<std::mutex> lock(holdMutex_);
        holdPath_ = path;
        held_ = false;
        released_ = false;
    }
    // Main thread: true once the worker waits at the held path; false after a generous deadline.
    bool waitHeld() {
        std::unique_lock<std::mutex> lock(holdMutex_);
        return holdChanged_.wait_for(lock, std::chrono::seconds(60), [this] { return held_; });
    }
    void release() {
        std::lock_guard<std::mutex> lock(holdMutex_);
        released_ = true;
        holdChanged_.notify_all();
    }

private:
    void waitIfHeld(const char* path) {
        std::unique_lock<std::mutex> lock(holdMutex_);
        if (holdPath_.empty() || holdPath_ != path) {
            return;
        }
        holdPath_.clear();
        held_ = true;
        holdChanged_.notify_all();
        holdChanged_.wait(lock, [this] { return released_; });
    }

    io::IOManager& base_;
    std::mutex holdMutex_;
    std::condition_variable holdChanged_;
    std::string holdPath_;
    bool held_ = false;
    bool released_ = false;
};

// One "machine": its own data folder, projects manager, main queue and export manager.
class ExportMachine {
public:
    ExportMachine() : io_(env_.io()) {
        io_.resources = std::string(KV_EXPORT_TEMPLATES) + "/../..";
        projects_ = std::make_unique<ProjectsManagerImpl>(servicesOf());
        (void)projects_->initialize();
        queue_ = sys::createTaskQueueManaged(nullptr, 1 << 20, sys::kMainTaskQueueMaxInlinePayload, nullptr);
        manager_ = createLocalImportExportManager(nullptr, &io_, queue_);
        manager_->addListener(&ExportMachine::onEvent, this);
    }
    ~ExportMachine() {
        destroyLocalImportExportManager(manager_);
        sys::destroyTaskQueueManaged(queue_);
    }

    std::unique_ptr<project::Project> makeProject(const char* password, int devices) {
        auto project = projects_->createProject(0);
        project::copyText(project->password, password);
        project::copyText(project->info_.label, u"Harbour <north> & \"east\"");
        project::copyText(project->info_.location, u"Pier 4");
        for (int i = 0; i < devices; ++i) {
            project->devices.push_back(testing_support::fendra::makeDevice(*project, i));
        }
        EXPECT_TRUE(projects_->saveProject(*project, 0));
        EXPECT_TRUE(project->saveAllDevices());
        return project;
    }

    // Runs the main queue until the finished event has come; its result, or -1 after the deadline.
    std::int32_t waitFinished() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (finished_.empty() && std::chrono::steady_clock::now() < deadline) {
            queue_->execute(-1);
            if (finished_.empty()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
        if (finished_.empty()) {
            return -1;
        }
        const std::int32_t result = finished_.front().result;
        finished_.erase(finished_.begin());
        return result;
    }

    std::string workFolder(const project::Project& project) const {
        return project.info_.projectDirectoryPathAbs + ".tmp/export/";
    }

    ExportTestIO& io() { return io_; }
    LocalImportExportManager& manager() { return *manager_; }
    ProjectsManagerImpl& projects() { return *projects_; }
    std::vector<LocalImportExportEvent> started;
    std::vector<LocalImportExportEvent> finished_;

private:
    AppServices servicesOf() {
        AppServices services = env_.services();
        services.io = &env_.io();
        return services;
    }
    static void onEvent(void* self, const LocalImportExportEvent* event) {
        auto* machine = static_cast<ExportMachine*>(self);
        (event->event == kLocalImportExportStarted ? machine->started : machine->finished_).push_back(*event);
    }

    StorageEnvironment env_;
    ExportTestIO io_;
    std::unique_ptr<ProjectsManagerImpl> projects_;
    sys::TaskQueueManaged* queue_ = nullptr;
    LocalImportExportManager* manager_ = nullptr;
};

LocalExportJob exportTestJob(std::int32_t type, const std::string& work, const std::string& target) {
    LocalExportJob job;
    job.type = type;
    job.workFolder = work;
    job.targetFolder = target;
    job.fileName = type == LocalExportJob::ET_HtmlReport ? "Report Harbour.html" : "Report Harbour.txt";
    if (type == LocalExportJob::ET_Project) {
        job.fileName = "Harbour.kelvx";
    }
    job.secondFileName = "Report Harbour.html";
    job.creationTime = 1714558830;
    return job;
}

std::string exportTestRead(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(LocalImportExportManager, ReportJobsWriteTheirFilesAndCopyTheFolderToTheTarget) {
    struct Case {
        std::int32_t type;
        bool text;
        bool html;
    };
    const Case cases[] = {
        {LocalExportJob::ET_TextReport, true, false},
        {LocalExportJob::ET_HtmlReport, false, true},
        {LocalExportJob::ET_HtmlAndTextReport, true, true},
    };
    ExportMachine machine;
    auto project = machine.makeProject("pw", 3);
    TempFolder target;
    for (const Case& c : cases) {
        const std::string to = target.path() + "/Report " + std::to_string(c.type) + "/";
        machine.manager().discardExportFolder();
        ASSERT_EQ(machine.manager().startExportJob(*project,
                                                   exportTestJob(c.type, machine.workFolder(*project), to)),
                  kLocalExportOk);
        ASSERT_EQ(machine.started.size(), 1u) << "the started event comes at once";
        EXPECT_TRUE(machine.started.back().projectId == project->info_.id);
        machine.started.clear();
        ASSERT_EQ(machine.waitFinished(), kLocalExportOk) << c.type;
        const std::string text = exportTestRead(to + "Report Harbour.txt");
        EXPECT_EQ(!text.empty(), c.text) << c.type;
        if (c.text) {
            EXPECT_EQ(text.substr(0, 2), "\xff\xfe");
            EXPECT_EQ(text.substr(text.size() - 4), std::string("\r\0\n\0", 4));
        }
        const std::string html = exportTestRead(to + "Report Harbour.html");
        EXPECT_EQ(!html.empty(), c.html) << c.type;
        if (c.html) {
            EXPECT_NE(html.find("Harbour &lt;north&gt; &amp; &quot;east&quot;"), std::string::npos);
            EXPECT_FALSE(fs::exists(to + "htmlReportTemplate.html")) << "the template is not left behind";
        }
        EXPECT_TRUE(fs::is_directory(to + "images"));
    }
    machine.manager().discardExportFolder();
    EXPECT_FALSE(fs::exists(machine.workFolder(*project)));
}

// A missing template folder fails the HTML half; the text report was written, nothing reaches the target.
TEST(LocalImportExportManager, BothReportsWithoutTemplatesFailAndCopyNothing) {
    ExportMachine machine;
    machine.io().resources = "/nonexistent-kelvara-resources";
    auto project = machine.makeProject("", 2);
    TempFolder target;
    const std::string to = target.path() + "/Report/";
    ASSERT_EQ(machine.manager().startExportJob(*project, exportTestJob(LocalExportJob::ET_HtmlAndTextReport,
                                                                       machine.workFolder(*project), to)),
              kLocalExportOk);
    EXPECT_EQ(machine.waitFinished(), kLocalExportFileFailed);
    EXPECT_FALSE(fs::exists(to));
}

TEST(LocalImportExportManager, RefusedJobsSendNoEventAndWriteNothing) {
    ExportMachine machine;
    auto project = machine.makeProject("", 1);
    // 10,000,000 bytes directly in the project folder (a sub-folder's files do not count).
    {
        std::ofstream big(project->info_.projectDirectoryPathAbs + "big.bin", std::ios::binary);
        big.seekp(10'000'000 - 1);
        big.put('\0');
    }
    std::int64_t folderBytes = 0;
    for (const auto& entry : fs::directory_iterator(project->info_.projectDirectoryPathAbs)) {
        if (entry.is_regular_file()) {
            folderBytes += static_cast<std::int64_t>(entry.file_size());
        }
    }
    TempFolder target;
    const std::int64_t report = 2 * folderBytes + 130'000'000;
    const std::int64_t file = folderBytes + 64'000'000;
    struct Case {
        std::int32_t type;
        std::int64_t free;
        std::int32_t result;
    };
    const Case cases[] = {
        {LocalExportJob::ET_TextReport, report - 1, kLocalExportNoSpace},
        {LocalExportJob::ET_HtmlReport, report - 1, kLocalExportNoSpace},
        {LocalExportJob::ET_Project, file - 1, kLocalExportNoSpace},
        {LocalExportJob::ET_TextReport, -1, kLocalExportFileFailed},
        {LocalExportJob::ET_Project, file, kLocalExportOk},
        {LocalExportJob::ET_TextReport, report, kLocalExportOk},
    };
    for (const Case& c : cases) {
        machine.io().freeSpace = c.free;
        const LocalExportJob job = exportTestJob(c.type, machine.workFolder(*project), target.path() + "/t/");
        ASSERT_EQ(machine.manager().startExportJob(*project, job), c.result) << c.type << " " << c.free;
        EXPECT_EQ(machine.started.size(), c.result == kLocalExportOk ? 1u : 0u);
        if (c.result == kLocalExportOk) {
            EXPECT_EQ(machine.waitFinished(), kLocalExportOk);
        }
        machine.started.clear();
        fs::remove_all(target.path() + "/t");
    }
    // An existing target file refuses the job unless it may be replaced.
    machine.io().freeSpace = -2;
    fs::create_directories(target.path() + "/t");
    std::ofstream(target.path() + "/t/Harbour.kelvx") << "old";
    LocalExportJob job =
        exportTestJob(LocalExportJob::ET_Project, machine.workFolder(*project), target.path() + "/t/");
    fs::create_directories(job.workFolder);
    job.overwrite = false;
    EXPECT_EQ(machine.manager().startExportJob(*project, job), kLocalExportTargetExists);
    EXPECT_TRUE(machine.started.empty());
    job.overwrite = true;
    ASSERT_EQ(machine.manager().startExportJob(*project, job), kLocalExportOk);
    EXPECT_EQ(machine.waitFinished(), kLocalExportOk);
    EXPECT_GT(fs::file_size(target.path() + "/t/Harbour.kelvx"), 32u) << "the old file was replaced";
}

TEST(LocalImportExportManager, DevicesSortFinishedFirstThenByNameTypeAndAddress) {
    const auto device = [](int state, std::u16string_view name, std::u16string_view type,
                           std::uint32_t address) {
        project::Device d;
        d.commissioningState = state;
        std::copy(name.begin(), name.end(), d.name);
        std::copy(type.begin(), type.end(), d.ctn);
        d.ipAddress = htonl(address);
        return d;
    };
    struct Case {
        project::Device a;
        project::Device b;
        bool aFirst;
        bool bFirst;
    };
    const Case cases[] = {
        {device(1, u"Zulu", u"", 0), device(0, u"alpha", u"", 0), true, false},
        {device(1, u"gate", u"A", 1), device(1, u"GATE", u"A", 1), false, false},
        {device(1, u"gate", u"A", 9), device(1, u"GATE", u"B", 1), true, false},
        {device(1, u"gate", u"A", 0x0a000002), device(1, u"GATE", u"A", 0x0a000001), false, true},
        {device(1, u"gate", u"A", 0x0a000002), device(1, u"GATE", u"A", 0), true, false},
        {device(1, u"gate", u"A", 0xffffffff), device(1, u"GATE", u"A", 0), false, false},
        {device(2, u"b", u"", 0), device(0, u"a", u"", 0), false, true},
        // An empty name sorts as "[no name]", before letters.
        {device(0, u"", u"", 0), device(0, u"a", u"", 0), true, false},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(compareDevicesForReport(cases[i].a, cases[i].b), cases[i].aFirst) << i;
        EXPECT_EQ(compareDevicesForReport(cases[i].b, cases[i].a), cases[i].bFirst) << i;
    }
}

// A project exported on one machine and imported on another comes back with every field equal.
TEST(LocalImportExportManager, AProjectExportedAndImportedOnASecondMachineKeepsEveryField) {
    TempFolder target;
    const std::string file = target.path() + "/out/Harbour.kelvx";
    std::unique_ptr<project::Project> original;
    {
        ExportMachine first;
        original = first.makeProject("export-pw", 40);
        ASSERT_EQ(first.manager().startExportJob(*original, exportTestJob(LocalExportJob::ET_Project,
                                                                          first.workFolder(*original),
                                                                          target.path() + "/out/")),
                  kLocalExportOk);
        ASSERT_EQ(first.waitFinished(), kLocalExportOk);
        EXPECT_FALSE(fs::exists(first.workFolder(*original) + "Harbour.kelvx")) << "moved, not copied";
        first.manager().discardExportFolder();
    }
    ExportMachine second;
    struct Case {
        std::int32_t mode;
        const char* password;
        std::int32_t result;
    };
    const Case cases[] = {
        {0, "other", kLocalExportWrongPassword},
        {0, "export-pw", kLocalExportOk},
        {2, "export-pw", kLocalExportOk},
    };
    for (const Case& c : cases) {
        auto imported = second.projects().createProject(0);
        project::copyText(imported->password, c.password);
        LocalImportJob job;
        job.projects = &second.projects();
        job.mode = c.mode;
        job.projectId = original->info_.id;
        job.pathToFile = file;
        if (c.mode == 2) {
            (void)sys::generateUUID(&imported->info_.id);
        }
        ASSERT_EQ(second.manager().startImportJob(*imported, job), 0);
        ASSERT_EQ(second.waitFinished(), c.result) << c.mode << c.password;
        if (c.result != kLocalExportOk) {
            continue;
        }
        std::u16string expectedName(original->info_.label);
        if (c.mode == 2) {
            expectedName += u" [Copy]";
        } else {
            EXPECT_TRUE(imported->info_.id == original->info_.id);
        }
        EXPECT_EQ(std::u16string(imported->info_.label), expectedName);
        EXPECT_EQ(std::u16string(imported->info_.location), u"Pier 4");
        EXPECT_EQ(imported->info_.storageType, project::PST_FileSystem);
        EXPECT_NE(second.projects().findProject(imported->info_.id), nullptr);
        // Read back from the second machine's store, not from the record in memory.
        char16_t hint[512]{};
        auto reopened = second.projects().openProject(imported->info_, "export-pw", hint);
        ASSERT_NE(reopened, nullptr);
        ASSERT_EQ(reopened->devices.size(), original->devices.size());
        for (std::size_t i = 0; i < original->devices.size(); ++i) {
            project::Device expected = original->devices[i];
            std::memset(expected.relvaneAccount, 0, sizeof expected.relvaneAccount);
            expected.projectId = reopened->info_.id;
            const auto match = std::find_if(reopened->devices.begin(), reopened->devices.end(),
                                            [&](const project::Device& d) { return d.id == expected.id; });
            ASSERT_NE(match, reopened->devices.end());
            EXPECT_EQ(testing_support::fendra::deviceDifference(expected, *match), "") << i;
        }
    }
}

// Camera events, edits and saves go on on the main thread while the worker writes the project file: the file
// holds the project as it was when the job was started, snapshot included, and imports whole.
TEST(LocalImportExportManager, AProjectChangedWhileItsFileIsWrittenIsExportedAsItWasAtTheStart) {
    TempFolder target;
    const std::string out = target.path() + "/out/";
    std::unique_ptr<project::Project> original;
    std::vector<project::Device> atStart;
    std::u16string labelAtStart;
    {
        ExportMachine first;
        original = first.makeProject("export-pw", 6);
        project::SnapshotImage image;
        image.width = 8;
        image.height = 8;
        image.rgba.assign(256, 77);
        ASSERT_TRUE(original->saveSnapshot(original->devices[0].id, 1, image));
        atStart = original->devices;
        labelAtStart = original->info_.label;
        first.io().holdAt(out);
        ASSERT_EQ(first.manager().startExportJob(
                      *original, exportTestJob(LocalExportJob::ET_Project, first.workFolder(*original), out)),
                  kLocalExportOk);
        ASSERT_TRUE(first.io().waitHeld());
        // A camera renamed and saved, one more camera (the list moves in memory) and a new label.
        project::copyText(original->devices[0].name, u"Renamed while exporting");
        original->devices[0].ipAddress = htonl(0x0a0000fe);
        EXPECT_TRUE(original->saveDevice(original->devices[0], 0));
        original->devices.push_back(testing_support::fendra::makeDevice(*original, 99));
        EXPECT_TRUE(original->saveDevice(original->devices.back(), 0));
        project::copyText(original->info_.label, u"Relabelled while exporting");
        first.io().release();
        ASSERT_EQ(first.waitFinished(), kLocalExportOk);
    }
    ExportMachine second;
    auto imported = second.projects().createProject(0);
    project::copyText(imported->password, "export-pw");
    LocalImportJob job;
    job.projects = &second.projects();
    job.projectId = original->info_.id;
    job.pathToFile = out + "Harbour.kelvx";
    ASSERT_EQ(second.manager().startImportJob(*imported, job), 0);
    ASSERT_EQ(second.waitFinished(), kLocalExportOk);
    EXPECT_EQ(std::u16string(imported->info_.label), labelAtStart);
    char16_t hint[512]{};
    auto reopened = second.projects().openProject(imported->info_, "export-pw", hint);
    ASSERT_NE(reopened, nullptr);
    ASSERT_EQ(reopened->devices.size(), atStart.size());
    for (std::size_t i = 0; i < atStart.size(); ++i) {
        project::Device expected = atStart[i];
        std::memset(expected.relvaneAccount, 0, sizeof expected.relvaneAccount);
        expected.projectId = reopened->info_.id;
        const auto match = std::find_if(reopened->devices.begin(), reopened->devices.end(),
                                        [&](const project::Device& d) { return d.id == expected.id; });
        ASSERT_NE(match, reopened->devices.end()) << i;
        EXPECT_EQ(testing_support::fendra::deviceDifference(expected, *match), "") << i;
    }
    project::SnapshotList snapshots;
    EXPECT_EQ(reopened->loadSnapshots(atStart[0].id, snapshots), 0);
    ASSERT_EQ(snapshots.entries.size(), 1u);
    EXPECT_EQ(snapshots.entries[0].image.width, 8u);
    EXPECT_EQ(snapshots.entries[0].image.rgba.size(), 256u);
}

TEST(LocalImportExportManager, ImportsAreRefusedByLimitDamageAndMissingFiles) {
    TempFolder target;
    ExportMachine machine;
    auto original = machine.makeProject("pw", 2);
    ASSERT_EQ(machine.manager().startExportJob(
                  *original,
                  exportTestJob(LocalExportJob::ET_Project, machine.workFolder(*original), target.path())),
              kLocalExportOk);
    ASSERT_EQ(machine.waitFinished(), kLocalExportOk);
    const std::string file = target.path() + "/Harbour.kelvx";
    std::string damaged = exportTestRead(file);
    damaged[damaged.size() - 3] ^= 0x55;
    std::ofstream(target.path() + "/damaged.kelvx", std::ios::binary) << damaged;
    std::ofstream(target.path() + "/header.kelvx", std::ios::binary) << "not a project";
    struct Case {
        std::string path;
        std::int64_t free;
        std::int32_t result;
    };
    const std::int64_t size = static_cast<std::int64_t>(fs::file_size(file));
    const Case cases[] = {
        {target.path() + "/missing.kelvx", -2, kLocalExportNoInput},
        {target.path() + "/header.kelvx", -2, kLocalExportBadHeader},
        {target.path() + "/damaged.kelvx", -2, kLocalExportDamaged},
        {file, size + 64'000'000 - 1, kLocalExportNoSpace},
        {file, -1, kLocalExportFileFailed},
    };
    for (const Case& c : cases) {
        machine.io().freeSpace = c.free;
        auto imported = machine.projects().createProject(0);
        project::copyText(imported->password, "pw");
        LocalImportJob job;
        job.projects = &machine.projects();
        job.pathToFile = c.path;
        (void)sys::generateUUID(&job.projectId);
        ASSERT_EQ(machine.manager().startImportJob(*imported, job), 0);
        EXPECT_EQ(machine.waitFinished(), c.result) << c.path;
        EXPECT_EQ(machine.projects().findProject(job.projectId), nullptr) << c.path;
    }
    // With 40 projects listed a further import is refused after the free-space check.
    machine.io().freeSpace = -2;
    while (machine.projects().getProjectCount() < kLocalImportProjectLimit) {
        (void)machine.makeProject("", 0);
    }
    auto imported = machine.projects().createProject(0);
    project::copyText(imported->password, "pw");
    LocalImportJob job;
    job.projects = &machine.projects();
    job.pathToFile = file;
    (void)sys::generateUUID(&job.projectId);
    ASSERT_EQ(machine.manager().startImportJob(*imported, job), 0);
    EXPECT_EQ(machine.waitFinished(), kLocalExportProjectLimit);
}

// A copy suffix never takes the name past 128 characters.
TEST(LocalImportExportManager, TheCopySuffixIsCutAtTheNameLimit) {
    TempFolder target;
    ExportMachine machine;
    struct Case {
        std::size_t length;
        std::u16string ending;
    };
    const Case cases[] = {{126, u" ["}, {121, u" [Copy]"}};
    for (const Case& c : cases) {
        auto original = machine.makeProject("", 0);
        const std::u16string name(c.length, u'n');
        project::copyText(original->info_.label, name.c_str());
        fs::remove(target.path() + "/Harbour.kelvx");
        ASSERT_EQ(machine.manager().startExportJob(*original, exportTestJob(LocalExportJob::ET_Project,
                                                                            machine.workFolder(*original),
                                                                            target.path())),
                  kLocalExportOk);
        ASSERT_EQ(machine.waitFinished(), kLocalExportOk);
        auto imported = machine.projects().createProject(0);
        LocalImportJob job;
        job.projects = &machine.projects();
        job.mode = 2;
        job.pathToFile = target.path() + "/Harbour.kelvx";
        ASSERT_EQ(machine.manager().startImportJob(*imported, job), 0);
        ASSERT_EQ(machine.waitFinished(), kLocalExportOk);
        const std::u16string got(imported->info_.label);
        EXPECT_EQ(got, name + c.ending);
        EXPECT_LE(got.size(), 128u);
    }
}

// The disk fills up while the project file is written: the job fails and leaves no file behind, neither in
// the work folder nor in the target folder. The limit applies to a child process only.
TEST(LocalImportExportManager, AFullDiskFailsTheProjectExportWithoutLeavingAFile) {
    TempFolder target;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int code = 0;
        {
            ExportMachine machine;
            auto project = machine.makeProject("pw", 200);
            signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{16384, 16384};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
                _exit(10);
            }
            const LocalExportJob job = exportTestJob(LocalExportJob::ET_Project, machine.workFolder(*project),
                                                     target.path() + "/out/");
            if (machine.manager().startExportJob(*project, job) != kLocalExportOk) {
                _exit(11);
            }
            const std::int32_t result = machine.waitFinished();
            if (result == kLocalExportOk || result < 0) {
                code = 12;
            } else if (fs::exists(job.workFolder + job.fileName) ||
                       fs::exists(target.path() + "/out/Harbour.kelvx")) {
                code = 13;
            }
        }
        _exit(code);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The program ends while the report folder is copied to the target: no folder under the target's name is
// left with a report cut short, and a later run writes the reports there whole.
TEST(LocalImportExportManager, AReportCopyEndedMidwayLeavesNoTargetFolder) {
    TempFolder target;
    const std::string to = target.path() + "/Report/";
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ExportMachine machine;
        auto project = machine.makeProject("pw", 3);
        machine.io().killInCopy = true;
        const LocalExportJob job =
            exportTestJob(LocalExportJob::ET_HtmlAndTextReport, machine.workFolder(*project), to);
        if (machine.manager().startExportJob(*project, job) != kLocalExportOk) {
            _exit(11);
        }
        (void)machine.waitFinished();
        _exit(12);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "child status " << status;
    EXPECT_FALSE(fs::exists(to)) << "a copy cut short stands under the report's name";

    ExportMachine machine;
    auto project = machine.makeProject("pw", 3);
    ASSERT_EQ(machine.manager().startExportJob(*project, exportTestJob(LocalExportJob::ET_HtmlAndTextReport,
                                                                       machine.workFolder(*project), to)),
              kLocalExportOk);
    ASSERT_EQ(machine.waitFinished(), kLocalExportOk);
    const std::string html = exportTestRead(to + "Report Harbour.html");
    EXPECT_NE(html.find("</html>"), std::string::npos);
    const std::string text = exportTestRead(to + "Report Harbour.txt");
    EXPECT_EQ(text.substr(text.size() - 4), std::string("\r\0\n\0", 4));
    for (const auto& entry : fs::directory_iterator(target.path())) {
        EXPECT_EQ(entry.path().filename().string(), "Report")
            << "nothing else is left beside the report folder";
    }
}

// Removing a listener inside its own callback takes effect after the dispatch; the others are still called.
TEST(LocalImportExportManager, AListenerRemovedInItsCallbackIsDroppedAfterTheDispatch) {
    ExportMachine machine;
    auto project = machine.makeProject("", 0);
    struct Listener {
        LocalImportExportManager* manager;
        int calls = 0;
        static void call(void* self, const LocalImportExportEvent*) {
            auto* l = static_cast<Listener*>(self);
            ++l->calls;
            l->manager->removeListener(&Listener::call, self);
        }
    };
    Listener a{&machine.manager()};
    Listener b{&machine.manager()};
    ASSERT_TRUE(machine.manager().addListener(&Listener::call, &a));
    ASSERT_TRUE(machine.manager().addListener(&Listener::call, &b));
    TempFolder target;
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(machine.manager().startExportJob(
                      *project,
                      exportTestJob(LocalExportJob::ET_Project, machine.workFolder(*project), target.path())),
                  kLocalExportOk);
        ASSERT_EQ(machine.waitFinished(), kLocalExportOk);
    }
    EXPECT_EQ(a.calls, 1);
    EXPECT_EQ(b.calls, 1);
    EXPECT_EQ(machine.started.size(), 2u);
}

} // namespace
