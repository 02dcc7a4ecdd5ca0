// The project's reports and its single-file export, for 500 cameras:
//
// - /TextReport/Kelvara: the tab-separated report of 500 commissioned cameras (UTF-16LE with its mark),
//   against /TextReport/Iconv: the same report's text, finished and in UTF-8, only converted by iconv and
//   written; the lower bound of what writing that file costs. Both must write the same bytes.
// - /HtmlReport: the HTML report of the same 500 cameras from the program's template; a rapidxml printer
//   cannot write the page the way the report must (doctype kept, no text added), so there is no peer: the
//   time is reported against its goal of 200 ms (within_goal), as is the text report's.
// - /ProjectExport/Kelvara: the ".kelvx" of a saved project of 500 cameras with one snapshot each (the
//   project's files: its camera records and the encrypted snapshots), written into its file through a file
//   stream as the export job writes it, against /ProjectExport/Tar: `tar` packing the same project folder
//   into one file. Both must unpack to the same 500 cameras and 500
//   snapshots (the export read back on a second data folder, the tar file listed). cpu_ms is the CPU time
//   (user and system) of one export: this process's for ours, the tar processes' for tar.

#include "export/html_report.h"
#include "export/text_report.h"
#include "io/io_manager_linux.h"
#include "io/stream.h"
#include "projects/projectIO/project_export.h"
#include "projects/project_text.h"
#include "projects/projects_manager.h"
#include "support/peer_compare.h"
#include "support/project_test_support.h"

#include "export/export_test_records.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <iconv.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

extern char** environ;

namespace {

KV_BENCH_PEERS("/Kelvara", "/Iconv");
KV_BENCH_PEERS("/Kelvara", "/Tar");

constexpr int kReportsCameras = 500;
constexpr double kReportsGoalMs = 200.0;
constexpr std::uint32_t kReportsSnapshotWidth = 640;
constexpr std::uint32_t kReportsSnapshotHeight = 360;
constexpr char kReportsPassword[] = "Quay-Side-500";

std::string reportsReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The cameras of the report tests, and the folder the reports are written to.
struct ReportsFixture {
    static ReportsFixture& get() {
        static ReportsFixture fixture;
        return fixture;
    }
    std::string images() const { return folder.path() + "/images"; }

    testing_support::fendra::TempFolder folder;
    std::vector<project::Device> devices = testing_support::fendra::exportTestCameraRecords(kReportsCameras);
    exporting::ReportTimePatterns patterns;

private:
    ReportsFixture() { std::filesystem::create_directories(images()); }
};

void reportsGoal(benchmark::State& state, double totalMs) {
    const double ms = state.iterations() > 0 ? totalMs / static_cast<double>(state.iterations()) : 0;
    state.counters["ms"] = ms;
    state.counters["goal_ms"] = kReportsGoalMs;
    state.counters["within_goal"] = ms < kReportsGoalMs ? 1 : 0;
}

void BM_TextReport_Kelvara(benchmark::State& state) {
    ReportsFixture& fixture = ReportsFixture::get();
    const std::string path = fixture.folder.path() + "/report.txt";
    double totalMs = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!exporting::writeTextReport(fixture.devices, fixture.images(), path, fixture.patterns)) {
            state.SkipWithError("the report was not written");
            return;
        }
        totalMs +=
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    reportsGoal(state, totalMs);
    bench_support::checkSameResult(state, "text-report/500", reportsReadFile(path));
}

// The report's own text of the same cameras in UTF-8 (the stored file of the round-trip test), converted
// and written as the report is.
void BM_TextReport_Iconv(benchmark::State& state) {
    ReportsFixture& fixture = ReportsFixture::get();
    const std::string text = reportsReadFile(std::string(KV_TEST_DATA_DIR) + "/export/report_500.txt");
    const std::string path = fixture.folder.path() + "/report-iconv.txt";
    if (text.empty()) {
        state.SkipWithError("no report text");
        return;
    }
    std::vector<char> out(text.size() * 4 + 2);
    for (auto _ : state) {
        iconv_t converter = iconv_open("UTF-16LE", "UTF-8");
        out[0] = '\xFF';
        out[1] = '\xFE';
        char* in = const_cast<char*>(text.data());
        std::size_t inLeft = text.size();
        char* to = out.data() + 2;
        std::size_t toLeft = out.size() - 2;
        const std::size_t converted = iconv(converter, &in, &inLeft, &to, &toLeft);
        iconv_close(converter);
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (converted == static_cast<std::size_t>(-1) || file == nullptr) {
            if (file != nullptr) {
                std::fclose(file);
            }
            state.SkipWithError("the text was not converted and written");
            return;
        }
        std::fwrite(out.data(), 1, static_cast<std::size_t>(to - out.data()), file);
        std::fclose(file);
    }
    bench_support::checkSameResult(state, "text-report/500", reportsReadFile(path));
}

void BM_HtmlReport(benchmark::State& state) {
    ReportsFixture& fixture = ReportsFixture::get();
    const std::string path = fixture.folder.path() + "/report.html";
    const exporting::HtmlReportProject project{u"Harbour <north> & \"east\"", u"Pier 4"};
    double totalMs = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!exporting::generateHtmlReport(project, fixture.devices,
                                           std::string(KV_EXPORT_TEMPLATES) + "/htmlReportTemplate.html",
                                           fixture.images(), path, 1714558830, fixture.patterns)) {
            state.SkipWithError("the report was not written");
            return;
        }
        totalMs +=
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    reportsGoal(state, totalMs);
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(path));
}

BENCHMARK(BM_TextReport_Kelvara)->Name("/TextReport/Kelvara")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextReport_Iconv)->Name("/TextReport/Iconv")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HtmlReport)->Name("/HtmlReport")->Unit(benchmark::kMillisecond);

// A saved project of 500 cameras with a snapshot each, in a data folder of the benchmark's own.
struct ExportFixture {
    static ExportFixture& get() {
        static ExportFixture fixture;
        return fixture;
    }
    std::string projectFolder() const { return project->info_.projectDirectoryPathAbs; }

    testing_support::fendra::StorageEnvironment env;
    std::unique_ptr<ProjectsManager> manager;
    std::unique_ptr<project::Project> project;
    bool ready = false;

    ~ExportFixture() { project.reset(); }

private:
    ExportFixture() {
        AppServices services = env.services();
        services.io = &env.io();
        manager = createProjectsManager(services);
        manager->initialize();
        project = manager->createProject(project::Project::kOrdinary);
        project::copyText(project->info_.label, u"Harbour 500");
        project::copyText(project->password, kReportsPassword);
        project->keyFileOutdated = 1;
        ready = manager->saveProject(*project, 0);
        for (int i = 0; i < kReportsCameras; ++i) {
            project->devices.push_back(testing_support::fendra::makeDevice(*project, i));
        }
        ready = ready && project->saveAllDevices();
        project::SnapshotImage image;
        image.width = kReportsSnapshotWidth;
        image.height = kReportsSnapshotHeight;
        image.rgba.resize(std::size_t{4} * image.width * image.height);
        for (int i = 0; ready && i < kReportsCameras; ++i) {
            // A picture of its own per camera: gradients that move with the camera's number.
            for (std::size_t p = 0; p < image.rgba.size(); p += 4) {
                const std::size_t pixel = p / 4;
                image.rgba[p] = static_cast<std::uint8_t>(pixel % image.width + static_cast<std::size_t>(i));
                image.rgba[p + 1] = static_cast<std::uint8_t>(pixel / image.width);
                image.rgba[p + 2] = static_cast<std::uint8_t>(i * 7);
                image.rgba[p + 3] = 255;
            }
            ready = project->saveSnapshot(project->devices[static_cast<std::size_t>(i)].id, 1, image);
        }
    }
};

// The CPU time (user and system, ms) of this process or of its ended children.
double exportCpuMs(int who) {
    rusage usage{};
    (void)getrusage(who, &usage);
    const auto ms = [](const timeval& t) { return double(t.tv_sec) * 1000.0 + double(t.tv_usec) / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

std::string exportTally(std::size_t cameras, int snapshots) {
    return std::to_string(cameras) + " cameras, " + std::to_string(snapshots) + " snapshots";
}

// What an export file unpacks to on a second data folder (a second machine's projects manager, which
// reads it): its cameras, and the snapshot files written into the project's new folder.
std::string exportContents(const std::string& path) {
    std::string bytes = reportsReadFile(path);
    io::BufferRWStream stream(bytes.data(), bytes.size());
    testing_support::fendra::StorageEnvironment second;
    AppServices services = second.services();
    services.io = &second.io();
    std::unique_ptr<ProjectsManager> manager = createProjectsManager(services);
    manager->initialize();
    std::string tally = "unreadable";
    {
        project::Project read(project::Project::kOrdinary);
        project::copyText(read.password, kReportsPassword);
        if (project::readExportFile(read, stream, nullptr, manager.get(), 0, false) == project::kExportOk) {
            int snapshots = 0;
            std::error_code error;
            for (const auto& entry :
                 std::filesystem::directory_iterator(read.info_.projectDirectoryPathAbs, error)) {
                snapshots += entry.path().extension() == ".snap" ? 1 : 0;
            }
            tally = exportTally(read.devices.size(), snapshots);
        }
    }
    return tally;
}

void BM_ProjectExport_Kelvara(benchmark::State& state) {
    ExportFixture& fixture = ExportFixture::get();
    if (!fixture.ready) {
        state.SkipWithError("the project was not saved");
        return;
    }
    const std::string path = fixture.env.appData() + "export.kelvx";
    std::int64_t bytes = 0;
    const double cpuBefore = exportCpuMs(RUSAGE_SELF);
    for (auto _ : state) {
        // Into the file through a file stream, as the program's export job writes it.
        std::FILE* file = std::fopen(path.c_str(), "w+b");
        if (file == nullptr) {
            state.SkipWithError("the export file was not opened");
            return;
        }
        std::int32_t result = project::kExportDamaged;
        {
            io::FileRWStream stream(file, false);
            result = fixture.project->writeExportFile(stream, nullptr, 1714558830u);
            bytes = static_cast<std::int64_t>(stream.tell());
        }
        if (std::fclose(file) != 0 || result != project::kExportOk) {
            state.SkipWithError("the export was not written");
            return;
        }
    }
    state.counters["bytes"] = static_cast<double>(bytes);
    state.counters["cpu_ms"] = (exportCpuMs(RUSAGE_SELF) - cpuBefore) / double(state.iterations());
    bench_support::checkSameResult(state, "project-export/500", exportContents(path));
}

// Runs a program (found on the path) with its standard output in `output` unless that is empty; true when it
// ended with 0.
bool reportsRun(std::vector<std::string> arguments, const std::string& output) {
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!output.empty()) {
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    pid_t pid = 0;
    int status = 0;
    const bool started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    return started && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// What a tar file holds, through `tar -tf`: the project's camera files and snapshot files.
std::string tarContents(const std::string& path) {
    const std::string listing = path + ".list";
    if (!reportsRun({"tar", "-tf", path}, listing)) {
        return "unreadable";
    }
    std::ifstream in(listing);
    std::string line;
    std::size_t cameras = 0;
    int snapshots = 0;
    while (std::getline(in, line)) {
        const std::string extension = std::filesystem::path(line).extension().string();
        cameras += extension == ".devdata" ? 1 : 0;
        snapshots += extension == ".snap" ? 1 : 0;
    }
    return exportTally(cameras, snapshots);
}

void BM_ProjectExport_Tar(benchmark::State& state) {
    ExportFixture& fixture = ExportFixture::get();
    if (!fixture.ready) {
        state.SkipWithError("the project was not saved");
        return;
    }
    const std::string path = fixture.env.appData() + "export.tar";
    const std::string folder = fixture.projectFolder();
    const double cpuBefore = exportCpuMs(RUSAGE_CHILDREN);
    for (auto _ : state) {
        if (!reportsRun({"tar", "-cf", path, "-C", folder, "."}, "")) {
            state.SkipWithError("tar did not pack the folder");
            return;
        }
    }
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(path));
    state.counters["cpu_ms"] = (exportCpuMs(RUSAGE_CHILDREN) - cpuBefore) / double(state.iterations());
    bench_support::checkSameResult(state, "project-export/500", tarContents(path));
}

BENCHMARK(BM_ProjectExport_Kelvara)->Name("/ProjectExport/Kelvara")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProjectExport_Tar)->Name("/ProjectExport/Tar")->Unit(benchmark::kMillisecond);

} // namespace
