#pragma once
// What ffprobe and ffmpeg say about a media file written by the exports: its first video stream and whether
// it decodes without a complaint.
#include <cstdint>
#include <string>
#include <vector>

namespace video::test {

struct MediaProbe {
    // Everything ffprobe printed on its error output with "-v error" (empty for a sound file).
    std::string errors;
    std::string codecName;
    int width = 0;
    int height = 0;
    int frames = 0;
    double duration = 0;
    // Presentation time of the first and the last frame, in seconds.
    double firstTime = -1;
    double lastTime = -1;
};

// Runs a shell line and returns what it printed on both outputs.
std::string runCapturingOutput(const std::string& commandLine);
// `inputOptions` go before the input (" -f concat -safe 0" for a list of files).
MediaProbe probeMedia(const std::string& path, const std::string& inputOptions = "");
// What "ffmpeg -v error -i <path> -f null -" printed (empty when the file decodes completely).
std::string decodeErrors(const std::string& path);

// The decoding times of the first video stream's samples (its time base's ticks), in file order.
std::vector<int64_t> sampleDecodingTimes(const std::string& path);

// The MD5 of every decoded picture, in presentation order, as ffmpeg's framemd5 gives them.
std::vector<std::string> frameChecksums(const std::string& path);

} // namespace video::test
