// Clears a killed export run's files from its saved file number on.
#include "video/export/export_leftovers.h"

#include "io/file.h"
#include "io/io_manager.h"
#include "video/export/mp4_writer.h"

#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace video {

namespace exportleftovers {

constexpr uint32_t kNameCapacity = 512;
// Bounds the scan of a damaged folder: far more files than one export writes.
constexpr uint32_t kMostFiles = 100000;
constexpr char kStagingSuffix[] = ".~restore";

std::vector<std::string> readLines(const std::string& path) {
    std::vector<std::string> lines;
    std::FILE* file = io::fileOpen(path.c_str(), "r");
    if (file == nullptr) {
        return lines;
    }
    std::string line;
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line.push_back(char(c));
        }
    }
    if (!line.empty()) {
        lines.push_back(line);
    }
    std::fclose(file);
    return lines;
}

// Writes the lines beside the playlist and moves them into its place: the playlist is never half written.
void replacePlaylist(io::IOManager& ioManager, const std::string& path,
                     const std::vector<std::string>& lines) {
    const std::string staging = path + kStagingSuffix;
    std::FILE* file = io::fileOpen(staging.c_str(), "w");
    if (file == nullptr) {
        return;
    }
    bool ok = true;
    for (const std::string& line : lines) {
        ok = std::fputs(line.c_str(), file) >= 0 && std::fputc('\n', file) != EOF && ok;
    }
    ok = std::fflush(file) == 0 && ok;
    ok = std::fclose(file) == 0 && ok;
    if (!ok || !ioManager.moveFileAtPath(staging.c_str(), path.c_str())) {
        (void)ioManager.deleteFileAtPath(staging.c_str());
    }
}

} // namespace exportleftovers

void clearExportLeftovers(io::IOManager& ioManager, const char* folder, const char* baseName,
                          uint32_t firstNumber) {
    std::set<std::string> cleared;
    for (uint32_t count = 0; count < exportleftovers::kMostFiles; ++count) {
        char name[exportleftovers::kNameCapacity];
        formatMP4FileName(baseName, firstNumber + count, name, sizeof name);
        const std::string path = std::string(folder) + "/" + name;
        const bool unfinished = ioManager.deleteFileAtPath((path + kMP4UnfinishedSuffix).c_str());
        const bool complete = ioManager.deleteFileAtPath(path.c_str());
        if (!unfinished && !complete) {
            break;
        }
        cleared.insert(name);
    }
    if (cleared.empty()) {
        return;
    }
    const std::string playlist = std::string(folder) + "/" + baseName + ".m3u";
    std::vector<std::string> lines = exportleftovers::readLines(playlist);
    const auto before = lines.size();
    std::erase_if(lines, [&](const std::string& line) { return cleared.count(line) != 0; });
    if (lines.size() != before) {
        exportleftovers::replacePlaylist(ioManager, playlist, lines);
    }
}

} // namespace video
