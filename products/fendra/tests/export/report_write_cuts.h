#pragma once
// Runs a report writer in a child process whose file size limit cuts the report's file at a given byte,
// the way a full disk cuts it: either the write fails there (the writer must say so) or the child dies
// there, as a program ended in the middle of writing does. After every cut the report's own name must
// still hold exactly what stood there before.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>

namespace testing_support::fendra {

inline std::string reportCutReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The byte counts at which the file is cut: the first bytes, the last ones and a stride between.
inline std::set<std::size_t> reportCutPoints(std::size_t size) {
    std::set<std::size_t> cuts = {0, 1, 2, 3};
    for (std::size_t at = 0; at < size; at += size / 16 + 1) {
        cuts.insert(at);
    }
    for (std::size_t back = 1; back <= 3 && back <= size; ++back) {
        cuts.insert(size - back);
    }
    return cuts;
}

enum class ReportCut { kWriteFails, kProcessDies };

// Runs `write` (true when it says the report was written) in a child whose files cannot grow beyond
// `limit` bytes. Returns the child's answer; false when it died.
inline bool reportCutRun(const std::function<bool()>& write, std::size_t limit, ReportCut cut) {
    const pid_t child = ::fork();
    if (child == 0) {
        std::signal(SIGXFSZ, cut == ReportCut::kWriteFails ? SIG_IGN : SIG_DFL);
        const rlimit fileSize{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
        ::setrlimit(RLIMIT_FSIZE, &fileSize);
        ::_exit(write() ? 0 : 1);
    }
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    if (cut == ReportCut::kProcessDies) {
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "cut at " << limit;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// `write` replaces the report at `reportPath`, which holds a finished report now. Cuts the new report
// (of `newSize` bytes when complete) at every cut point both ways and checks that the writer refuses a
// cut write, that the old report stays whole under its name, and that a refused write leaves no other
// file in the folder than those there before.
inline void expectCutWritesKeepTheReport(const std::function<bool()>& write, const std::string& reportPath,
                                         std::size_t newSize) {
    const std::string before = reportCutReadBytes(reportPath);
    ASSERT_FALSE(before.empty());
    const auto entries = [&reportPath] {
        std::set<std::string> names;
        for (const auto& entry :
             std::filesystem::directory_iterator(std::filesystem::path(reportPath).parent_path())) {
            names.insert(entry.path().filename().string());
        }
        return names;
    };
    const std::set<std::string> folderBefore = entries();
    for (const std::size_t limit : reportCutPoints(newSize)) {
        EXPECT_FALSE(reportCutRun(write, limit, ReportCut::kWriteFails))
            << "a write cut at " << limit << " was reported as done";
        EXPECT_EQ(reportCutReadBytes(reportPath), before) << "report changed by a write cut at " << limit;
        EXPECT_EQ(entries(), folderBefore) << "a write cut at " << limit << " left a file";
        reportCutRun(write, limit, ReportCut::kProcessDies);
        EXPECT_EQ(reportCutReadBytes(reportPath), before) << "report changed by a death at " << limit;
    }
}

} // namespace testing_support::fendra
