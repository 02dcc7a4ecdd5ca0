#include "audio/audio.h"
#include "audio/capture_block_writer.h"

#include "support/recording_heap.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

using audio::SampleFormat;

struct Block {
    std::vector<std::uint8_t> bytes;
    SampleFormat format;
    std::uint32_t rate;
};

// Collects delivered blocks; the recorder calls it on its capture thread.
struct Collector {
    std::mutex mutex;
    std::vector<Block> blocks;

    static void onBlock(void* self, const void* data, std::uint64_t length, SampleFormat format,
                        std::uint32_t rate) {
        auto* c = static_cast<Collector*>(self);
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        std::lock_guard<std::mutex> lock(c->mutex);
        c->blocks.push_back({std::vector<std::uint8_t>(bytes, bytes + length), format, rate});
    }
    std::size_t count() {
        std::lock_guard<std::mutex> lock(mutex);
        return blocks.size();
    }
};

std::vector<std::int16_t> asSamples(const Block& block) {
    std::vector<std::int16_t> samples(block.bytes.size() / 2);
    std::memcpy(samples.data(), block.bytes.data(), samples.size() * 2);
    return samples;
}

// SDL picks its driver when the audio subsystem starts; the tests use the driver that needs no hardware.
class AudioManagerTest : public ::testing::Test {
protected:
    void SetUp() override { setenv("SDL_AUDIODRIVER", "dummy", 1); }
    void TearDown() override { setenv("SDL_AUDIODRIVER", "dummy", 1); }
};

} // namespace

// --- Encoding and block writing --------------------------------------------------------------------------

TEST(MuLaw, EncodesG711Values) {
    const struct {
        std::int16_t sample;
        std::uint8_t code;
    } cases[] = {
        {0, 0xFF},      {-1, 0x7F},     {1, 0xFF},   {32767, 0x80}, {32635, 0x80},
        {-32768, 0x00}, {-32635, 0x00}, {100, 0xF2}, {-100, 0x72},  {1000, 0xCE},
    };
    for (const auto& c : cases) {
        std::uint8_t out = 0x55;
        audio::encodeMuLaw(&c.sample, 1, &out);
        EXPECT_EQ(out, c.code) << c.sample;
    }
    EXPECT_EQ(audio::bitsPerSample(SampleFormat::PCM8), 8u);
    EXPECT_EQ(audio::bitsPerSample(SampleFormat::PCM16), 16u);
    EXPECT_EQ(audio::bitsPerSample(SampleFormat::MuLaw), 8u);
    EXPECT_EQ(audio::bitsPerSample(static_cast<SampleFormat>(4)), 0u);
}

TEST(MuLaw, DecodesG711ValuesAndEveryCodeRoundTrips) {
    const std::uint8_t codes[] = {0xFF, 0x7F, 0x80, 0x00, 0xF2, 0xCE};
    const std::int16_t expected[] = {0, 0, 32124, -32124, 104, 988};
    std::int16_t decoded[6] = {};
    audio::decodeMuLaw(codes, 6, decoded);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(decoded[i], expected[i]) << "code " << int(codes[i]);
    }
    for (int code = 0; code < 256; ++code) {
        const auto byte = static_cast<std::uint8_t>(code);
        std::int16_t sample = 0;
        std::uint8_t again = 0;
        audio::decodeMuLaw(&byte, 1, &sample);
        audio::encodeMuLaw(&sample, 1, &again);
        EXPECT_EQ(again, code == 0x7F ? 0xFF : code) << code; // negative zero encodes as zero
    }
}

TEST(CaptureBlockWriter, SplitsPacketsIntoBlocksInOrder) {
    struct Case {
        SampleFormat format;
        std::uint32_t blockSize;
        std::uint64_t frames;
        std::vector<std::size_t> blockBytes;
    } cases[] = {
        {SampleFormat::PCM16, 320, 400, {320, 320, 160}}, // 160-frame blocks: 160, 160, 80 frames
        {SampleFormat::MuLaw, 160, 400, {160, 160, 80}},
        {SampleFormat::PCM16, 160, 80, {160}}, // 80 frames of 16-bit in a 160-byte block
        {SampleFormat::PCM16, 320, 0, {}},
    };
    for (const Case& c : cases) {
        testing_support::RecordingHeap heap;
        audio::CaptureBlockWriter writer;
        ASSERT_TRUE(writer.init(&heap, c.format, 8000, c.blockSize, 1));
        std::vector<std::int16_t> packet(c.frames);
        for (std::size_t i = 0; i < packet.size(); ++i) {
            packet[i] = static_cast<std::int16_t>(i * 8);
        }
        Collector collector;
        writer.write(packet.data(), c.frames, Collector::onBlock, &collector);
        ASSERT_EQ(collector.blocks.size(), c.blockBytes.size());
        std::size_t frame = 0;
        for (std::size_t b = 0; b < c.blockBytes.size(); ++b) {
            const Block& block = collector.blocks[b];
            EXPECT_EQ(block.bytes.size(), c.blockBytes[b]);
            EXPECT_EQ(block.format, c.format);
            EXPECT_EQ(block.rate, 8000u);
            // Each block continues where the previous one ended.
            if (c.format == SampleFormat::PCM16) {
                EXPECT_EQ(asSamples(block).front(), packet[frame]) << "block " << b;
            } else {
                std::uint8_t expected;
                audio::encodeMuLaw(&packet[frame], 1, &expected);
                EXPECT_EQ(block.bytes.front(), expected) << "block " << b;
            }
            frame += block.bytes.size() / (c.format == SampleFormat::PCM16 ? 2 : 1);
        }
        writer.release();
        EXPECT_EQ(heap.live, 0);
    }
}

TEST(CaptureBlockWriter, MixesStereoDownToMono) {
    // 16-bit: (left + right) / 2 toward zero, without overflowing at the extremes.
    const std::int16_t stereo16[] = {-3, 0, 3, 0, -32768, -32768, 32767, 32767, 100, -101};
    const std::int16_t mono16[] = {-1, 1, -32768, 32767, 0};
    audio::CaptureBlockWriter writer;
    ASSERT_TRUE(writer.init(nullptr, SampleFormat::PCM16, 8000, 320, 2));
    Collector collector;
    writer.write(stereo16, 5, Collector::onBlock, &collector);
    ASSERT_EQ(collector.blocks.size(), 1u);
    EXPECT_EQ(asSamples(collector.blocks[0]),
              std::vector<std::int16_t>(std::begin(mono16), std::end(mono16)));

    // 8-bit unsigned: (left + right) / 2 rounded down.
    const std::uint8_t stereo8[] = {255, 0, 3, 0, 255, 255, 128, 129};
    ASSERT_TRUE(writer.init(nullptr, SampleFormat::PCM8, 8000, 160, 2));
    Collector collector8;
    writer.write(stereo8, 4, Collector::onBlock, &collector8);
    ASSERT_EQ(collector8.blocks.size(), 1u);
    EXPECT_EQ(collector8.blocks[0].bytes, (std::vector<std::uint8_t>{127, 1, 255, 128}));

    // Mu-law from stereo: mixed first, then encoded; three 2-frame blocks from 5 frames.
    ASSERT_TRUE(writer.init(nullptr, SampleFormat::MuLaw, 8000, 2, 2));
    Collector collectorMu;
    writer.write(stereo16, 5, Collector::onBlock, &collectorMu);
    ASSERT_EQ(collectorMu.blocks.size(), 3u);
    EXPECT_EQ(collectorMu.blocks[0].bytes, (std::vector<std::uint8_t>{0x7F, 0xFF}));
    EXPECT_EQ(collectorMu.blocks[1].bytes, (std::vector<std::uint8_t>{0x00, 0x80}));
    EXPECT_EQ(collectorMu.blocks[2].bytes, (std::vector<std::uint8_t>{0xFF}));
}

TEST(CaptureBlockWriter, RefusesBlocksWithoutAWholeSample) {
    audio::CaptureBlockWriter writer;
    EXPECT_FALSE(writer.init(nullptr, SampleFormat::PCM16, 8000, 1, 1));
    EXPECT_FALSE(writer.init(nullptr, static_cast<SampleFormat>(0), 8000, 160, 1));
    EXPECT_FALSE(writer.init(nullptr, SampleFormat::PCM16, 8000, 160, 3));
    testing_support::RecordingHeap heap;
    heap.refuse = true;
    EXPECT_FALSE(writer.init(&heap, SampleFormat::MuLaw, 8000, 160, 2));
}

// --- The service on SDL ------------------------------------------------------------------------------------

TEST_F(AudioManagerTest, TalkbackRecorderDeliversMuLawBlocks) {
    testing_support::RecordingHeap heap;
    audio::IAudioManager* manager = audio::createAudioManager(&heap);
    ASSERT_NE(manager, nullptr);
    ASSERT_TRUE(manager->hasCaptureDevice());
    audio::IAudioRecorder* recorder = manager->createRecorder(SampleFormat::MuLaw, 8000, 160, 16);
    ASSERT_NE(recorder, nullptr);

    for (int round = 0; round < 2; ++round) { // a stopped recorder starts again
        Collector collector;
        ASSERT_TRUE(recorder->start(Collector::onBlock, &collector));
        EXPECT_FALSE(recorder->start(Collector::onBlock, &collector)) << "already running";
        ASSERT_TRUE(testing_support::waitUntil([&] { return collector.count() >= 3; }));
        recorder->stop();
        const std::size_t delivered = collector.count();
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        EXPECT_EQ(collector.count(), delivered) << "callback after stop";
        for (const Block& block : collector.blocks) {
            EXPECT_LE(block.bytes.size(), 160u);
            EXPECT_EQ(block.format, SampleFormat::MuLaw);
            EXPECT_EQ(block.rate, 8000u);
            for (std::uint8_t byte : block.bytes) {
                ASSERT_EQ(byte, 0xFF) << "the dummy device captures silence";
            }
        }
    }
    recorder->stop(); // stopping twice is harmless
    manager->destroyRecorder(recorder);
    EXPECT_EQ(manager->createRecorder(static_cast<SampleFormat>(0), 8000, 160, 16), nullptr);
    EXPECT_EQ(manager->createRecorder(SampleFormat::PCM16, 8000, 1, 16), nullptr);
    audio::destroyAudioManager(manager);
    EXPECT_EQ(heap.live, 0);
}

TEST_F(AudioManagerTest, WithoutAnAudioSystemNothingIsOffered) {
    // The same as a machine without a microphone or sound card: SDL has no driver to start.
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    audio::IAudioManager* manager = audio::createAudioManager(nullptr);
    ASSERT_NE(manager, nullptr);
    EXPECT_FALSE(manager->hasCaptureDevice());
    EXPECT_EQ(manager->createRecorder(SampleFormat::MuLaw, 8000, 160, 16), nullptr);
    EXPECT_TRUE(manager->isOutputAvailable());
    EXPECT_EQ(manager->createOutputChannel({SampleFormat::PCM16, 8000, 2, 320, 1}), nullptr);
    manager->destroyOutputChannel(nullptr);
    audio::destroyAudioManager(manager);
}

TEST_F(AudioManagerTest, OutputChannelQueuesUpToItsBuffers) {
    testing_support::RecordingHeap heap;
    audio::IAudioManager* manager = audio::createAudioManager(&heap);
    audio::IAudioOutputChannel* channel =
        manager->createOutputChannel({SampleFormat::PCM16, 8000, 4, 320, 1});
    ASSERT_NE(channel, nullptr);
    std::vector<std::uint8_t> block(321, 0x10);

    EXPECT_FALSE(channel->submit(block.data(), 321)) << "larger than a buffer";
    EXPECT_FALSE(channel->submit(block.data(), 0));
    EXPECT_TRUE(channel->submit(block.data(), 320)) << "exactly one buffer";
    EXPECT_TRUE(channel->submit(block.data(), 319));
    // Submitting is far faster than playing 20 ms blocks: the buffers run out.
    int accepted = 0;
    while (accepted < 1000 && channel->submit(block.data(), 320)) {
        ++accepted;
    }
    EXPECT_LT(accepted, 1000);
    // Played buffers come back.
    EXPECT_TRUE(testing_support::waitUntil([&] { return channel->submit(block.data(), 320); }));

    EXPECT_EQ(channel->getVolume(), 1.0f);
    channel->setVolume(0.25f);
    EXPECT_EQ(channel->getVolume(), 0.25f);
    manager->destroyOutputChannel(channel);
    audio::destroyAudioManager(manager);
    EXPECT_EQ(heap.live, 0);
}

TEST_F(AudioManagerTest, OutputChannelPlaysBlocksInOrderAtItsVolume) {
    // SDL's "disk" driver writes what the channel plays into a file.
    char path[] = "/tmp/kv_audio_out_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", path, 1);
    setenv("SDL_DISKAUDIODELAY", "1", 1);
    audio::IAudioManager* manager = audio::createAudioManager(nullptr);
    audio::IAudioOutputChannel* channel =
        manager->createOutputChannel({SampleFormat::PCM16, 8000, 2, 320, 1});
    ASSERT_NE(channel, nullptr);
    channel->setVolume(0.5f);
    const std::vector<std::int16_t> first(160, 1000);
    const std::vector<std::int16_t> second(100, -2000);
    ASSERT_TRUE(channel->submit(first.data(), 320));
    ASSERT_TRUE(channel->submit(second.data(), 200));
    // Both buffers come back once played.
    int returned = 0;
    ASSERT_TRUE(testing_support::waitUntil([&] {
        std::int16_t probe = 0;
        while (returned < 2 && channel->submit(&probe, 2)) {
            ++returned;
        }
        return returned == 2;
    }));
    manager->destroyOutputChannel(channel);
    audio::destroyAudioManager(manager);
    unsetenv("SDL_DISKAUDIOFILE");
    unsetenv("SDL_DISKAUDIODELAY");

    // The driver writes silence as fast as it may until the first block: on a loaded machine that can be
    // megabytes, so the whole file is read.
    std::FILE* file = std::fopen(path, "rb");
    ASSERT_NE(file, nullptr);
    std::vector<std::int16_t> played;
    std::int16_t chunk[4096];
    for (std::size_t got; (got = std::fread(chunk, 2, 4096, file)) != 0;) {
        played.insert(played.end(), chunk, chunk + got);
    }
    std::fclose(file);
    std::remove(path);
    // Silence until the first block, then both blocks at half volume in order. The second was submitted a
    // moment after the first began to play: on a loaded machine the driver may have filled that moment
    // with silence, so the second block follows the first after silence at most.
    const auto nonZero = [](std::int16_t s) { return s != 0; };
    const auto start = std::find_if(played.begin(), played.end(), nonZero);
    ASSERT_GE(played.end() - start, 160);
    EXPECT_EQ(std::vector<std::int16_t>(start, start + 160), std::vector<std::int16_t>(160, 500));
    const auto next = std::find_if(start + 160, played.end(), nonZero);
    ASSERT_GE(played.end() - next, 100);
    EXPECT_EQ(std::vector<std::int16_t>(next, next + 100), std::vector<std::int16_t>(100, -1000));
    EXPECT_EQ(std::find_if(next + 100, played.end(), nonZero), played.end()) << "nothing after the blocks";
}

TEST_F(AudioManagerTest, OutputChannelFormatMustBePCM) {
    audio::IAudioManager* manager = audio::createAudioManager(nullptr);
    EXPECT_DEATH(manager->createOutputChannel({SampleFormat::MuLaw, 8000, 2, 160, 1}), "isFormatSupported");
    audio::destroyAudioManager(manager);
}
