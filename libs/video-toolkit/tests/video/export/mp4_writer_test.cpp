// The MP4 writer fed with the simulated camera's encoded streams through a real de-encapsulator front; the
// files it writes are checked with ffprobe and decoded with ffmpeg.
#include "io/io_manager_linux.h"
#include "support/export_fixture.h"
#include "support/media_probe.h"
#include "support/rtp_capture.h"
#include "support/temp_folder.h"
#include "video/export/mp4_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace video::test {
namespace {

constexpr uint64_t kTicksPerFrame = 3600; // 25 frames per second at 90 kHz

// Streams a capture through a front into a writer as an export session does: each frame goes to the writer
// as soon as it is complete and comes back to the front through the release callback.
class WriterRig {
public:
    explicit WriterRig(const std::string& folder)
        : overrides_{folder.c_str(), folder.c_str()},
          io_(utils::defaultHeap(), "kv-export-test", "Export Test", &overrides_) {
        front_ = createRTPDeencapsultor(utils::defaultHeap(), 1, nullptr);
        writer_ = createMP4Writer(utils::defaultHeap(), &io_);
    }
    ~WriterRig() {
        destroyWriter();
        utils::destroyHeapObject(front_);
    }

    MP4WriteResult configure(const std::string& folder, const char* baseName,
                             MP4WriterParameters parameters) {
        parameters.releaseCallback = &WriterRig::onRelease;
        parameters.releaseContext = this;
        return writer_->configure(folder.c_str(), baseName, parameters);
    }

    // Writes the frames of `capture` whose index lies in [first, end); returns every writer result that
    // was not Ok, in order. `adjust` may change a frame before it is written.
    std::vector<MP4WriteResult> feed(const RtpCapture& capture,
                                     const std::function<void(EncodedFrameDescriptor&)>& adjust = {}) {
        std::vector<MP4WriteResult> failures;
        // Each capture's times follow the previous capture's last picture.
        const uint64_t feedStart = nextTime_;
        bool first = true;
        uint32_t firstTimestamp = 0;
        for (Bytes packet : capture.packets) {
            // Each capture numbers its packets from a random start; one stream numbers them on.
            packet[2] = static_cast<uint8_t>(nextSequence_ >> 8);
            packet[3] = static_cast<uint8_t>(nextSequence_);
            ++nextSequence_;
            bool gap = false;
            (void)front_->processRTPPacket(packet.data(), packet.size(), gap);
            bool corrupt = false;
            while (EncodedFrameDescriptor* frame = front_->getNextFrame(corrupt, 0xFFFFFFFF)) {
                if (adjust) {
                    adjust(*frame);
                }
                ++written_;
                // The export's clock: the frame's RTP timestamp (its presentation time) on the rig's base.
                const auto timestamp = static_cast<uint32_t>(frame->info.rtpTimestamp);
                if (first) {
                    firstTimestamp = timestamp;
                    first = false;
                }
                const uint64_t time = feedStart + static_cast<int32_t>(timestamp - firstTimestamp);
                nextTime_ = std::max(nextTime_, time + kTicksPerFrame);
                const MP4WriteResult result = writer_->writeFrame(frame, time);
                if (result != MP4WriteResult::Ok) {
                    failures.push_back(result);
                }
            }
        }
        return failures;
    }

    MP4WriteResult finish() { return writer_->finishFile(); }
    void destroyWriter() {
        utils::destroyHeapObject(writer_);
        writer_ = nullptr;
    }
    MP4Writer& writer() { return *writer_; }
    int written() const { return written_; }
    int released() const { return released_; }

private:
    static void onRelease(EncodedFrameDescriptor* descriptor, void* context) {
        auto* rig = static_cast<WriterRig*>(context);
        ++rig->released_;
        rig->front_->releaseFrame(descriptor);
    }

    io::IOManagerOverrides overrides_;
    io::IOManagerLinux io_;
    RTPDeencapsultor* front_ = nullptr;
    MP4Writer* writer_ = nullptr;
    uint64_t nextTime_ = 1000000;    // the export's clock does not start at 0
    uint16_t nextSequence_ = 0xFFF0; // wraps within the first capture
    int written_ = 0;
    int released_ = 0;
};

MP4WriterParameters smallVolumeParameters() {
    MP4WriterParameters parameters;
    parameters.splitSize = 64ull << 20;
    parameters.reserve = 0;
    parameters.writePlaylist = 1;
    return parameters;
}

using testing_support::readLines;

struct CodecCase {
    Codec codec;
    const char* codecName;
};

class MP4WriterCodecTest : public ::testing::TestWithParam<CodecCase> {};

// Each codec the camera streams becomes one MP4 file with every frame, its size and its duration, listed in
// the playlist; every frame comes back exactly once.
TEST_P(MP4WriterCodecTest, ExportsEveryFrameIntoOneListedFile) {
    const int frames = 60;
    const RtpCapture capture = captureFromCamera(GetParam().codec, 160, 120, frames);
    ASSERT_TRUE(capture.error.empty()) << capture.error;
    testing_support::TempFolder temp;
    const std::string folder = temp / "videos";
    WriterRig rig(temp.path());
    ASSERT_EQ(rig.configure(folder, "Cam", smallVolumeParameters()), MP4WriteResult::Ok);
    EXPECT_TRUE(rig.feed(capture).empty());
    EXPECT_EQ(rig.finish(), MP4WriteResult::Ok);
    EXPECT_EQ(rig.writer().getFileNumber(), 1u);
    rig.destroyWriter();
    EXPECT_EQ(rig.released(), rig.written());
    EXPECT_EQ(rig.written(), frames);

    EXPECT_EQ(readLines(folder + "/Cam.m3u"), (std::vector<std::string>{"#EXTM3U", "Cam.mp4"}));
    const MediaProbe probe = probeMedia(folder + "/Cam.mp4");
    EXPECT_EQ(probe.errors, "");
    EXPECT_EQ(probe.codecName, GetParam().codecName);
    EXPECT_EQ(probe.width, 160);
    EXPECT_EQ(probe.height, 120);
    EXPECT_EQ(probe.frames, frames);
    EXPECT_NEAR(probe.duration, frames / 25.0, 0.05);
    EXPECT_NEAR(probe.firstTime, 0.0, 0.001);
    EXPECT_EQ(decodeErrors(folder + "/Cam.mp4"), "");
}

INSTANTIATE_TEST_SUITE_P(Codecs, MP4WriterCodecTest,
                         ::testing::Values(CodecCase{Codec::H264, "h264"}, CodecCase{Codec::H265, "hevc"},
                                           CodecCase{Codec::Jpeg, "mjpeg"}),
                         [](const auto& info) { return std::string(info.param.codecName); });

std::string writeStream(const RtpCapture& capture, Codec codec, const std::string& folder) {
    const std::string path = folder + (codec == Codec::H264 ? "/stream.h264" : "/stream.hevc");
    std::string bytes;
    for (const Bytes& unit : capture.accessUnits) {
        bytes.append(unit.begin(), unit.end());
    }
    testing_support::writeTextFile(path, bytes);
    return path;
}

// The capture's own elementary stream, decoded by ffmpeg: the pictures an export of it must hold.
std::vector<std::string> streamChecksums(const RtpCapture& capture, Codec codec, const std::string& folder) {
    return frameChecksums(writeStream(capture, codec, folder));
}

// How many pictures ffmpeg finds the stream reorders by (from its sequence parameter set).
int streamReorderDepth(const RtpCapture& capture, Codec codec, const std::string& folder) {
    const std::string output = runCapturingOutput(
        "ffprobe -v error -select_streams v:0 -show_entries stream=has_b_frames -of csv=p=0 '" +
        writeStream(capture, codec, folder) + "'");
    return output.empty() ? -1 : std::stoi(output);
}

std::string withoutNotesOnEarlierFile(const std::string& errors) {
    std::string kept;
    size_t start = 0;
    while (start < errors.size()) {
        size_t end = errors.find('\n', start);
        end = end == std::string::npos ? errors.size() : end + 1;
        const std::string line = errors.substr(start, end - start);
        if (line.find("mmco: unref short failure") == std::string::npos) {
            kept += line;
        }
        start = end;
    }
    return kept;
}

struct BFrameCase {
    const char* name;
    Codec codec;
    int bFrames;
    // Every key frame starts a new file.
    bool splitAtEveryKeyFrame;
};

class MP4WriterBFrameTest : public ::testing::TestWithParam<BFrameCase> {};

// Streams whose pictures come out of presentation order (B-frame pyramids, open groups of pictures whose
// leading pictures follow their key frame) export into files that decode to the stream's own pictures:
// whole when one file takes the stream, and, split at every key frame, as files that each decode without
// an error to the stream's pictures from their key frame on (a split leaves out the leading pictures that
// refer to the previous file).
TEST_P(MP4WriterBFrameTest, ExportedPicturesAreTheStreams) {
    const BFrameCase& c = GetParam();
    const int frames = 130; // three groups of pictures of 50
    const RtpCapture capture = captureFromCamera(c.codec, 160, 120, frames, c.bFrames);
    ASSERT_TRUE(capture.error.empty()) << capture.error;
    testing_support::TempFolder temp;
    const std::vector<std::string> stream = streamChecksums(capture, c.codec, temp.path());
    ASSERT_EQ(stream.size(), size_t(frames));
    const int reorderDepth = streamReorderDepth(capture, c.codec, temp.path());
    ASSERT_GT(reorderDepth, 0);
    WriterRig rig(temp.path());
    MP4WriterParameters parameters = smallVolumeParameters();
    if (c.splitAtEveryKeyFrame) {
        parameters.splitSize = 1;
    }
    ASSERT_EQ(rig.configure(temp.path(), "BF", parameters), MP4WriteResult::Ok);
    EXPECT_TRUE(rig.feed(capture).empty());
    EXPECT_EQ(rig.finish(), MP4WriteResult::Ok);
    const uint32_t files = rig.writer().getFileNumber();
    rig.destroyWriter();
    EXPECT_EQ(rig.released(), rig.written());
    EXPECT_EQ(files, c.splitAtEveryKeyFrame ? 3u : 1u);
    EXPECT_EQ(readLines(temp / "BF.m3u").size(), files + 1);

    std::vector<std::string> exported;
    for (uint32_t n = 0; n < files; ++n) {
        char name[64];
        formatMP4FileName("BF", n, name, sizeof name);
        SCOPED_TRACE(name);
        const std::string path = temp / name;
        // A later file starts at an H.264 recovery point: the decoder notes the memory operations on the
        // previous file's pictures, which are not there; its pictures are checked below.
        const auto errors = [n](const std::string& text) {
            return n > 0 ? withoutNotesOnEarlierFile(text) : text;
        };
        EXPECT_EQ(errors(decodeErrors(path)), "");
        const MediaProbe probe = probeMedia(path);
        EXPECT_EQ(errors(probe.errors), "");
        EXPECT_NEAR(probe.firstTime, 0.0, 0.001);
        const std::vector<std::string> pictures = frameChecksums(path);
        EXPECT_EQ(int(pictures.size()), probe.frames);
        // A constant frame rate: every sample lasts one picture interval, and the file holds all its
        // pictures.
        const std::vector<int64_t> decodingTimes = sampleDecodingTimes(path);
        EXPECT_EQ(int(decodingTimes.size()), probe.frames);
        // Decoding leads presentation by the stream's own reorder depth, not by the most a codec allows.
        ASSERT_FALSE(decodingTimes.empty());
        EXPECT_EQ(decodingTimes[0], -int64_t(reorderDepth) * int64_t(kTicksPerFrame));
        for (size_t i = 1; i < decodingTimes.size(); ++i) {
            EXPECT_EQ(decodingTimes[i] - decodingTimes[i - 1], int64_t(kTicksPerFrame)) << "sample " << i;
        }
        exported.insert(exported.end(), pictures.begin(), pictures.end());
    }
    if (!c.splitAtEveryKeyFrame) {
        EXPECT_EQ(exported, stream);
        return;
    }
    // In the stream's order, each picture once, nothing but the leading pictures of the later files missing.
    auto at = stream.begin();
    for (const std::string& picture : exported) {
        at = std::find(at, stream.end(), picture);
        ASSERT_NE(at, stream.end()) << "a picture that is not the stream's, or out of order";
        ++at;
    }
    EXPECT_GE(exported.size(), stream.size() - 2 * size_t(c.bFrames));
}

INSTANTIATE_TEST_SUITE_P(Streams, MP4WriterBFrameTest,
                         ::testing::Values(BFrameCase{"H264ThreeBFrames", Codec::H264, 3, false},
                                           BFrameCase{"H265FourBFrames", Codec::H265, 4, false},
                                           BFrameCase{"H264SplitAtKeyFrames", Codec::H264, 3, true},
                                           BFrameCase{"H265SplitAtKeyFrames", Codec::H265, 4, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A camera whose picture times jitter (up to a tenth of the interval either way) exports at its mean rate:
// decoding keeps pace with presentation, each sample lasting about one interval, where the smallest step
// would leave decoding behind by the jitter at every picture.
TEST(MP4WriterIntervalTest, JitteringTimesKeepTheCamerasRate) {
    const int frames = 130;
    const RtpCapture capture = captureFromCamera(Codec::H264, 160, 120, frames);
    ASSERT_TRUE(capture.error.empty()) << capture.error;
    testing_support::TempFolder temp;
    WriterRig rig(temp.path());
    ASSERT_EQ(rig.configure(temp.path(), "Jitter", smallVolumeParameters()), MP4WriteResult::Ok);
    uint32_t state = 12345;
    EXPECT_TRUE(rig.feed(capture,
                         [&](EncodedFrameDescriptor& frame) {
                             state = state * 1103515245u + 12345u;
                             constexpr int kJitter = int(kTicksPerFrame) / 10;
                             const int jitter = int((state >> 16) % (2 * kJitter + 1)) - kJitter;
                             frame.info.rtpTimestamp = uint32_t(int64_t(frame.info.rtpTimestamp) + jitter);
                         })
                    .empty());
    EXPECT_EQ(rig.finish(), MP4WriteResult::Ok);
    rig.destroyWriter();
    const std::vector<int64_t> decodingTimes = sampleDecodingTimes(temp / "Jitter.mp4");
    ASSERT_EQ(int(decodingTimes.size()), frames);
    const double meanStep = double(decodingTimes.back() - decodingTimes.front()) / double(frames - 1);
    EXPECT_NEAR(meanStep, double(kTicksPerFrame), 0.03 * kTicksPerFrame);
    for (size_t i = 1; i < decodingTimes.size(); ++i) {
        EXPECT_NEAR(double(decodingTimes[i] - decodingTimes[i - 1]), double(kTicksPerFrame),
                    0.1 * kTicksPerFrame)
            << "sample " << i;
    }
}

// With a split size that every key frame reaches, each group of pictures gets its own file, numbered on
// from the first file number; the files hold every frame and join without a gap.
TEST(MP4WriterSplitTest, SplitsAtKeyFramesAndFilesJoinWithoutGaps) {
    const int frames = 150; // three groups of 50 pictures
    const RtpCapture capture = captureFromCamera(Codec::H264, 160, 120, frames);
    ASSERT_TRUE(capture.error.empty()) << capture.error;
    testing_support::TempFolder temp;
    WriterRig rig(temp.path());
    MP4WriterParameters parameters = smallVolumeParameters();
    parameters.splitSize = 1;
    parameters.firstFileNumber = 3;
    ASSERT_EQ(rig.configure(temp.path(), "B", parameters), MP4WriteResult::Ok);
    EXPECT_TRUE(rig.feed(capture).empty());
    rig.destroyWriter();
    EXPECT_EQ(rig.released(), frames);

    const std::vector<std::string> names = {"B_3.mp4", "B_4.mp4", "B_5.mp4"};
    std::vector<std::string> expected = {"#EXTM3U"};
    expected.insert(expected.end(), names.begin(), names.end());
    EXPECT_EQ(readLines(temp / "B.m3u"), expected);
    int total = 0;
    std::string concatList;
    for (const std::string& name : names) {
        const MediaProbe probe = probeMedia(temp / name);
        EXPECT_EQ(probe.errors, "") << name;
        EXPECT_EQ(probe.frames, 50) << name;
        EXPECT_NEAR(probe.firstTime, 0.0, 0.001) << name;
        EXPECT_NEAR(probe.lastTime, 49 / 25.0, 0.001) << name;
        total += probe.frames;
        concatList += "file '" + (temp / name) + "'\n";
    }
    EXPECT_EQ(total, frames);
    testing_support::writeTextFile(temp / "join.txt", concatList);
    const MediaProbe joined = probeMedia(temp / "join.txt", " -f concat -safe 0");
    EXPECT_EQ(joined.errors, "");
    EXPECT_EQ(joined.frames, frames);
    EXPECT_NEAR(joined.lastTime - joined.firstTime, (frames - 1) / 25.0, 0.001);
}

// Re-configuring with the same base name continues the playlist, and a picture size change at a key frame
// starts a new file with the new size.
TEST(MP4WriterSplitTest, NewPictureSizeAtKeyFrameStartsNextFileOfSamePlaylist) {
    const RtpCapture small = captureFromCamera(Codec::H264, 160, 120, 20);
    const RtpCapture large = captureFromCamera(Codec::H264, 320, 240, 20);
    ASSERT_TRUE(small.error.empty() && large.error.empty());
    testing_support::TempFolder temp;
    {
        WriterRig rig(temp.path());
        ASSERT_EQ(rig.configure(temp.path(), "N", smallVolumeParameters()), MP4WriteResult::Ok);
        EXPECT_TRUE(rig.feed(small).empty());
    }
    WriterRig rig(temp.path());
    MP4WriterParameters parameters = smallVolumeParameters();
    parameters.firstFileNumber = 1;
    ASSERT_EQ(rig.configure(temp.path(), "N", parameters), MP4WriteResult::Ok);
    EXPECT_TRUE(rig.feed(small).empty());
    EXPECT_TRUE(rig.feed(large).empty());
    rig.destroyWriter();
    EXPECT_EQ(rig.released(), rig.written());
    EXPECT_EQ(readLines(temp / "N.m3u"),
              (std::vector<std::string>{"#EXTM3U", "N.mp4", "N_1.mp4", "N_2.mp4"}));
    const MediaProbe second = probeMedia(temp / "N_2.mp4");
    EXPECT_EQ(second.errors, "");
    EXPECT_EQ(second.width, 320);
    EXPECT_EQ(second.frames, 20);
}

// Failures that leave no file: each hands every frame back and reports its own result.
TEST(MP4WriterFailureTest, RefusedOpeningsReportTheirCause) {
    const RtpCapture capture = captureFromCamera(Codec::H264, 160, 120, 8);
    ASSERT_TRUE(capture.error.empty());
    struct Case {
        const char* what;
        const char* baseName;
        uint64_t reserve;
        bool dropConfig;
        bool skipKeyFrame;
        bool blockFileName;
        MP4WriteResult expected;
    };
    const Case cases[] = {
        {"volume without the reserve", "R", UINT64_MAX / 2, false, false, false, MP4WriteResult::DiskFull},
        {"no decoder configuration record", "R", 0, true, false, false, MP4WriteResult::NoMuxer},
        {"batch starting with a non-key frame", "R", 0, false, true, false, MP4WriteResult::NoFile},
        {"file cannot be created", "R", 0, false, false, true, MP4WriteResult::CreateFailed},
        {"base name leading out of the folder", "..", 0, false, false, false, MP4WriteResult::CreateFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing_support::TempFolder temp;
        if (c.blockFileName) {
            std::filesystem::create_directory(temp / "R.mp4.unfinished");
        }
        WriterRig rig(temp.path());
        MP4WriterParameters parameters = smallVolumeParameters();
        parameters.reserve = c.reserve;
        const MP4WriteResult configured = rig.configure(temp.path(), c.baseName, parameters);
        bool first = true;
        const auto failures = rig.feed(capture, [&](EncodedFrameDescriptor& frame) {
            if (c.dropConfig) {
                frame.codecConfigSize = 0;
            }
            if (c.skipKeyFrame && first) {
                frame.info.flags &= ~EncodedFrameInfo::FlagKey;
            }
            first = false;
        });
        ASSERT_FALSE(failures.empty());
        EXPECT_EQ(configured == MP4WriteResult::Ok ? failures.front() : configured, c.expected);
        rig.destroyWriter();
        EXPECT_EQ(rig.released(), rig.written());
        EXPECT_FALSE(std::filesystem::exists(temp / "R.m3u") && readLines(temp / "R.m3u").size() > 1);
    }
}

// A file whose bytes do not all reach the disk fails the export, is never listed as finished and never
// takes its own name: on a full device (reported as a full disk, not as a writer fault), and when the file
// outgrows the process's file-size limit midway.
TEST(MP4WriterFailureTest, WriteErrorsFailAndLeaveFileUnlisted) {
    const RtpCapture capture = captureFromCamera(Codec::H264, 320, 240, 100);
    ASSERT_TRUE(capture.error.empty());
    {
        testing_support::TempFolder temp;
        std::filesystem::create_symlink("/dev/full", temp / "F.mp4.unfinished");
        WriterRig rig(temp.path());
        ASSERT_EQ(rig.configure(temp.path(), "F", smallVolumeParameters()), MP4WriteResult::Ok);
        auto failures = rig.feed(capture);
        failures.push_back(rig.finish());
        EXPECT_EQ(failures.front(), MP4WriteResult::DiskFull);
        EXPECT_EQ(std::count(failures.begin(), failures.end(), MP4WriteResult::WriteFailed), 0);
        rig.destroyWriter();
        EXPECT_EQ(rig.released(), rig.written());
        EXPECT_EQ(readLines(temp / "F.m3u"), std::vector<std::string>{"#EXTM3U"});
    }
    testing_support::TempFolder temp;
    WriterRig rig(temp.path());
    ASSERT_EQ(rig.configure(temp.path(), "L", smallVolumeParameters()), MP4WriteResult::Ok);
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{20000, 20000};
        setrlimit(RLIMIT_FSIZE, &limit);
        auto failures = rig.feed(capture);
        failures.push_back(rig.finish());
        rig.destroyWriter();
        const bool failed =
            std::find(failures.begin(), failures.end(), MP4WriteResult::WriteFailed) != failures.end();
        _exit(failed && rig.released() == rig.written() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(std::filesystem::exists(temp / "L.mp4"));
    EXPECT_GT(std::filesystem::file_size(temp / "L.mp4.unfinished"), 0u)
        << "the damaged file stays as written";
    EXPECT_EQ(readLines(temp / "L.m3u"), std::vector<std::string>{"#EXTM3U"});
}

// A file closed at a split is completed while the next one is written. When it cannot take its name (here
// a folder holds it), the writer says so, the set of files ends before it: neither it nor the files after it
// are listed or named as complete, and every frame still comes back once.
TEST(MP4WriterFailureTest, SplitFileThatCannotBeCompletedEndsTheListedFiles) {
    const int frames = 200; // four groups of 50 pictures
    const RtpCapture capture = captureFromCamera(Codec::H264, 160, 120, frames);
    ASSERT_TRUE(capture.error.empty()) << capture.error;
    testing_support::TempFolder temp;
    std::filesystem::create_directories(temp / "S_1.mp4/taken");
    WriterRig rig(temp.path());
    MP4WriterParameters parameters = smallVolumeParameters();
    parameters.splitSize = 1;
    ASSERT_EQ(rig.configure(temp.path(), "S", parameters), MP4WriteResult::Ok);
    std::vector<MP4WriteResult> failures = rig.feed(capture);
    failures.push_back(rig.finish());
    EXPECT_NE(std::find(failures.begin(), failures.end(), MP4WriteResult::WriteFailed), failures.end());
    uint32_t lost = 0;
    EXPECT_TRUE(rig.writer().lostFinishedFile(&lost));
    EXPECT_EQ(lost, 1u);
    rig.destroyWriter();
    EXPECT_EQ(rig.released(), rig.written());
    EXPECT_EQ(readLines(temp / "S.m3u"), (std::vector<std::string>{"#EXTM3U", "S.mp4"}));
    EXPECT_EQ(probeMedia(temp / "S.mp4").errors, "");
    EXPECT_TRUE(std::filesystem::exists(temp / ("S_1.mp4" + std::string(kMP4UnfinishedSuffix))));
    EXPECT_FALSE(std::filesystem::exists(temp / "S_2.mp4"));
    EXPECT_FALSE(std::filesystem::exists(temp / "S_3.mp4"));
}

// The bytes of the file's first box of the given type (its payload, after the 8-byte header), or empty.
std::vector<uint8_t> boxPayload(const std::string& path, const char type[4]) {
    const std::string bytes = testing_support::readTextFile(path);
    const size_t at = bytes.find(std::string(type, 4));
    if (at == std::string::npos || at < 4) {
        return {};
    }
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data() + at - 4);
    const size_t size = size_t(p[0]) << 24 | size_t(p[1]) << 16 | size_t(p[2]) << 8 | p[3];
    if (size < 8 || at - 4 + size > bytes.size()) {
        return {};
    }
    return std::vector<uint8_t>(p + 8, p + size);
}

// A decoder configuration record longer than 128 bytes (as long parameter sets give) goes into the file
// whole, and the file decodes.
TEST(MP4WriterRecordTest, LongDecoderConfigurationRecordIsWrittenWhole) {
    const RtpCapture capture = captureFromCamera(Codec::H264, 160, 120, 20);
    ASSERT_TRUE(capture.error.empty()) << capture.error;
    testing_support::TempFolder temp;
    WriterRig rig(temp.path());
    ASSERT_EQ(rig.configure(temp.path(), "Long", smallVolumeParameters()), MP4WriteResult::Ok);
    std::vector<uint8_t> record;
    // The stream's own SPS and PPS, the PPS given 40 times over (a record may list several): 200+ bytes.
    const auto failures = rig.feed(capture, [&](EncodedFrameDescriptor& frame) {
        if (record.empty()) {
            const auto& sps = frame.parameterSets[EncodedFrameDescriptor::SlotSps];
            const auto& pps = frame.parameterSets[EncodedFrameDescriptor::SlotPps];
            record = {1, sps.bytes[1], sps.bytes[2], sps.bytes[3], 0xFF, 0xE1, 0, uint8_t(sps.size)};
            record.insert(record.end(), sps.bytes, sps.bytes + sps.size);
            record.push_back(40);
            for (int i = 0; i < 40; ++i) {
                record.push_back(0);
                record.push_back(uint8_t(pps.size));
                record.insert(record.end(), pps.bytes, pps.bytes + pps.size);
            }
        }
        // The frame's record points at storage of its own: here the test's.
        frame.codecConfig = record.data();
        frame.codecConfigSize = record.size();
    });
    ASSERT_GT(record.size(), 200u);
    EXPECT_TRUE(failures.empty());
    EXPECT_EQ(rig.finish(), MP4WriteResult::Ok);
    rig.destroyWriter();
    EXPECT_EQ(boxPayload(temp / "Long.mp4", "avcC"), record);
    const MediaProbe probe = probeMedia(temp / "Long.mp4");
    EXPECT_EQ(probe.errors, "");
    EXPECT_EQ(probe.frames, 20);
    EXPECT_EQ(decodeErrors(temp / "Long.mp4"), "");
}

TEST(MP4WriterNamesTest, FileNumberZeroHasNoSuffix) {
    char name[64];
    formatMP4FileName("B", 0, name, sizeof name);
    EXPECT_STREQ(name, "B.mp4");
    formatMP4FileName("B", 12, name, sizeof name);
    EXPECT_STREQ(name, "B_12.mp4");
    formatMP4FileName("Long", 7, name, 6);
    EXPECT_STREQ(name, "Long_");
}

} // namespace
} // namespace video::test
