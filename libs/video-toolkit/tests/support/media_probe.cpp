#include "support/media_probe.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <unistd.h>

namespace video::test {

std::string runCapturingOutput(const std::string& commandLine) {
    std::string output;
    FILE* pipe = popen((commandLine + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        return "cannot start: " + commandLine;
    }
    char buffer[4096];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        output.append(buffer, got);
    }
    pclose(pipe);
    return output;
}

MediaProbe probeMedia(const std::string& path, const std::string& inputOptions) {
    MediaProbe probe;
    // One run: the report goes to a file, so that what the run prints is the errors alone.
    char reportPath[] = "/tmp/kv-probe-XXXXXX";
    const int fd = mkstemp(reportPath);
    if (fd < 0) {
        probe.errors = "no report file";
        return probe;
    }
    close(fd);
    probe.errors = runCapturingOutput(
        "ffprobe -v error -select_streams v:0 -count_frames -show_entries "
        "stream=codec_name,width,height,nb_read_frames:format=duration:frame=pts_time -of default=nw=1 -o '" +
        std::string(reportPath) + "'" + inputOptions + " -i '" + path + "'");
    std::ifstream lines(reportPath);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t equals = line.find('=');
        if (equals == std::string::npos) {
            continue;
        }
        const std::string key = line.substr(0, equals);
        const std::string value = line.substr(equals + 1);
        if (key == "codec_name") {
            probe.codecName = value;
        } else if (key == "width") {
            probe.width = std::atoi(value.c_str());
        } else if (key == "height") {
            probe.height = std::atoi(value.c_str());
        } else if (key == "nb_read_frames") {
            probe.frames = std::atoi(value.c_str());
        } else if (key == "duration") {
            probe.duration = std::atof(value.c_str());
        } else if (key == "pts_time") {
            const double t = std::atof(value.c_str());
            if (probe.firstTime < 0) {
                probe.firstTime = t;
            }
            probe.lastTime = t;
        }
    }
    std::remove(reportPath);
    return probe;
}

std::vector<int64_t> sampleDecodingTimes(const std::string& path) {
    const std::string output =
        runCapturingOutput("ffprobe -v error -select_streams v:0 -show_entries packet=dts -of "
                           "csv=p=0 -i '" +
                           path + "'");
    std::vector<int64_t> times;
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        end = end == std::string::npos ? output.size() : end;
        const std::string line = output.substr(start, end - start);
        if (!line.empty()) {
            times.push_back(std::stoll(line));
        }
        start = end + 1;
    }
    return times;
}

std::string decodeErrors(const std::string& path) {
    return runCapturingOutput("ffmpeg -nostdin -v error -i '" + path + "' -f null -");
}

std::vector<std::string> frameChecksums(const std::string& path) {
    const std::string report = runCapturingOutput("ffmpeg -nostdin -v error -i '" + path +
                                                  "' -map 0:v:0 -fps_mode passthrough -f framemd5 -");
    std::vector<std::string> checksums;
    std::istringstream lines(report);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t comma = line.rfind(',');
        if (line.empty() || line[0] == '#' || comma == std::string::npos) {
            continue;
        }
        const size_t start = line.find_first_not_of(' ', comma + 1);
        checksums.push_back(start == std::string::npos ? std::string() : line.substr(start));
    }
    return checksums;
}

} // namespace video::test
