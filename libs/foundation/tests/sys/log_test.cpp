#include "support/wait.h"
#include "sys/log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <mutex>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::string_literals;
using sys::Logger;
using sys::LogLevel;

struct Chunk {
    int sink;
    uint32_t mask;
    std::string text;
    bool operator==(const Chunk&) const = default;
};

// Records what every sink receives; userData points at one of its Tags.
struct LogRecorder {
    struct Tag {
        LogRecorder* recorder;
        int sink;
    };
    std::mutex mutex;
    std::vector<Chunk> chunks;
    Tag tags[3] = {{this, 0}, {this, 1}, {this, 2}};

    static void sink(void* userData, uint32_t mask, const char* text, uint64_t length) {
        Tag* tag = static_cast<Tag*>(userData);
        std::lock_guard lock(tag->recorder->mutex);
        tag->recorder->chunks.push_back({tag->sink, mask, std::string(text, length)});
    }

    std::string joined() {
        std::lock_guard lock(mutex);
        std::string all;
        for (const Chunk& p : chunks) {
            all += p.text;
        }
        return all;
    }
    size_t size() {
        std::lock_guard lock(mutex);
        return chunks.size();
    }
};

bool logText(Logger& logger, uint32_t mask, const std::string& text) {
    return logger.log(mask, text.data(), text.size());
}

const std::string kLevelLines = "  [x] Error\n  [x] Warning\n  [x] Info\n  [x] Debug\n";

class LoggerCategories : public ::testing::Test {
protected:
    void SetUp() override {
        logger_.setDefaultSink(nullptr, nullptr);
        ASSERT_TRUE(logger_.addSink(&LogRecorder::sink, &recorder_.tags[0]));
    }
    Logger logger_;
    LogRecorder recorder_;
};

TEST_F(LoggerCategories, ListingWithoutCategories) {
    logger_.printCategories();
    EXPECT_EQ(recorder_.joined(), "Log categories\n\0"s + "Log levels\n\0"s + kLevelLines + "\n");
    for (const Chunk& chunk : recorder_.chunks) {
        EXPECT_EQ(chunk.mask, 0xFFFFFFF0u) << chunk.text;
    }
}

TEST_F(LoggerCategories, ListingPrintedOnlyWhenCategoryBitsChange) {
    const uint32_t net = logger_.defineCategory("net");
    const uint32_t disk = logger_.defineCategory("disk-and-more-than-15");
    ASSERT_EQ(net, 1u << 4);
    ASSERT_EQ(disk, 1u << 5);

    struct Step {
        uint32_t bits;
        bool enable;
        uint32_t result;
        bool prints;
    };
    const Step steps[] = {
        {0x3, false, 0xFFFFFFF0u, false},      // levels cannot be changed here
        {0xF, true, 0xFFFFFFF0u, false},       //
        {net, true, 0xFFFFFFF0u, false},       // already set
        {net | 0x1, false, 0xFFFFFFE0u, true}, // the level bit is ignored, the category cleared
        {net, false, 0xFFFFFFE0u, false},      // already clear
        {net | disk, true, 0xFFFFFFF0u, true}, //
    };
    for (const Step& step : steps) {
        const size_t before = recorder_.size();
        EXPECT_EQ(logger_.setCategories(step.bits, step.enable), step.result) << step.bits;
        EXPECT_EQ(recorder_.size() != before, step.prints) << step.bits;
        EXPECT_EQ(logger_.mask() & 0xF, 0xFu);
    }

    recorder_.chunks.clear();
    logger_.setCategories(disk, false);
    EXPECT_EQ(recorder_.joined(), "Log categories\n\0"s + "  [x] net\n" + "  [ ] disk-and-more-t\n" +
                                      "Log levels\n\0"s + kLevelLines + "\n");
}

TEST_F(LoggerCategories, CategoryNameOfLowestCategoryBit) {
    logger_.defineCategory("net");
    logger_.defineCategory("disk");
    const struct {
        uint32_t mask;
        const char* name;
    } cases[] = {
        {0, nullptr},       {0xF, nullptr},          {1u << 4, "net"},
        {1u << 5, "disk"},  {(1u << 5) | 1, "disk"}, {0xFFFFFFFF, "net"},
        {1u << 6, nullptr}, {1u << 31, nullptr},
    };
    for (const auto& c : cases) {
        const char* name = logger_.categoryName(c.mask);
        EXPECT_STREQ(name, c.name) << std::hex << c.mask;
    }
}

TEST_F(LoggerCategories, AtMost28Categories) {
    for (uint32_t i = 0; i < Logger::MAX_NUM_USER_CATS; ++i) {
        EXPECT_EQ(logger_.defineCategory(nullptr), 1u << (4 + i));
    }
    EXPECT_EQ(logger_.defineCategory("one too many"), 0u);
    EXPECT_STREQ(logger_.categoryName(1u << 31), "");
}

TEST(LoggerSinks, DefaultSinkThenRegisteredSinksPerEntryInOrder) {
    Logger logger;
    LogRecorder recorder;
    logger.setDefaultSink(&LogRecorder::sink, &recorder.tags[0]);
    ASSERT_TRUE(logger.addSink(&LogRecorder::sink, &recorder.tags[1]));
    ASSERT_TRUE(logger.addSink(&LogRecorder::sink, &recorder.tags[2]));

    ASSERT_TRUE(logText(logger, LogLevel::Error, "first"));
    ASSERT_TRUE(logText(logger, LogLevel::Debug, "second"));
    logger.startThread();
    logger.stopThread();

    const std::vector<Chunk> expected = {
        {0, 1, "first"},  {1, 1, "first"},  {2, 1, "first"},
        {0, 8, "second"}, {1, 8, "second"}, {2, 8, "second"},
    };
    EXPECT_EQ(recorder.chunks, expected);
}

TEST(LoggerSinks, AtMost32RegisteredSinks) {
    Logger logger;
    LogRecorder recorder;
    for (size_t i = 0; i < Logger::kMaxSinks; ++i) {
        EXPECT_TRUE(logger.addSink(&LogRecorder::sink, &recorder.tags[0]));
    }
    EXPECT_FALSE(logger.addSink(&LogRecorder::sink, &recorder.tags[0]));
}

TEST(LoggerSinks, DefaultSinkPrintsTextUpToItsNul) {
    Logger logger;
    ::testing::internal::CaptureStdout();
    logger.printCategories();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Log categories\nLog levels\n" + kLevelLines + "\n");
}

TEST(LoggerEntries, DisabledCategoryIsDropped) {
    Logger logger;
    logger.setDefaultSink(nullptr, nullptr);
    const uint32_t net = logger.defineCategory("net");
    EXPECT_TRUE(logText(logger, LogLevel::Info | net, "a"));
    logger.setCategories(net, false);
    EXPECT_FALSE(logText(logger, LogLevel::Info | net, "b"));
    EXPECT_TRUE(logText(logger, LogLevel::Info, "c"));
}

TEST(LoggerEntries, FullBufferDropsUntilDrained) {
    const std::string big(Logger::kBufferTextSize - 1, 'x'); // with its terminator it fills the text area
    const struct {
        const char* what;
        std::vector<std::string> fill; // all accepted
        std::string refused;
    } cases[] = {
        {"entry array full", std::vector<std::string>(Logger::kBufferEntryCount, "e"), "e"},
        {"text area full", {big}, ""},
        {"entry larger than the text area", {}, std::string(Logger::kBufferTextSize, 'y')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Logger logger;
        LogRecorder recorder;
        logger.setDefaultSink(&LogRecorder::sink, &recorder.tags[0]);
        for (const std::string& text : c.fill) {
            ASSERT_TRUE(logText(logger, LogLevel::Info, text));
        }
        EXPECT_FALSE(logText(logger, LogLevel::Info, c.refused));

        logger.startThread();
        ASSERT_TRUE(testing_support::waitUntil([&] { return recorder.size() == c.fill.size(); }));
        EXPECT_TRUE(logText(logger, LogLevel::Info, "after"));
        logger.stopThread();
        ASSERT_EQ(recorder.size(), c.fill.size() + 1);
        EXPECT_EQ(recorder.chunks.back().text, "after");
    }
}

TEST(LoggerThread, EveryEntryDeliveredOnceInOrderUnderLoad) {
    // Far more entries than one buffer holds: writers retry what a full front buffer refused, so the
    // buffers must be swapped many times while the writers keep going.
    constexpr int kWriters = 4;
    constexpr int kEntriesPerWriter = 3000;
    Logger logger;
    std::vector<std::vector<int>> delivered(kWriters);
    logger.setDefaultSink(
        [](void* userData, uint32_t mask, const char* text, uint64_t length) {
            auto& perWriter = *static_cast<std::vector<std::vector<int>>*>(userData);
            const std::string entry(text, length);
            perWriter.at(mask >> 4).push_back(std::stoi(entry.substr(entry.find(':') + 1)));
        },
        &delivered);
    logger.startThread();

    std::latch start(kWriters);
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
            start.arrive_and_wait();
            for (int i = 0; i < kEntriesPerWriter; ++i) {
                const std::string text = "w" + std::to_string(w) + ":" + std::to_string(i);
                while (!logText(logger, static_cast<uint32_t>(w) << 4, text)) {
                    std::this_thread::sleep_for(std::chrono::microseconds(50));
                }
            }
        });
    }
    for (std::thread& t : writers) {
        t.join();
    }
    logger.stopThread();

    std::vector<int> expected(kEntriesPerWriter);
    std::iota(expected.begin(), expected.end(), 0);
    for (int w = 0; w < kWriters; ++w) {
        EXPECT_EQ(delivered[w], expected) << "writer " << w;
    }
}

TEST(LoggerThread, StopDeliversEntriesWrittenDuringTheLastBatch) {
    Logger logger;
    struct Gate {
        std::atomic<bool> entered{false};
        std::atomic<bool> released{false};
        LogRecorder recorder;
    } gate;
    logger.setDefaultSink(
        [](void* userData, uint32_t mask, const char* text, uint64_t length) {
            Gate& g = *static_cast<Gate*>(userData);
            g.entered = true;
            testing_support::waitUntil([&] { return g.released.load(); });
            LogRecorder::sink(&g.recorder.tags[0], mask, text, length);
        },
        &gate);
    logger.startThread();
    ASSERT_TRUE(logText(logger, LogLevel::Info, "A"));
    ASSERT_TRUE(testing_support::waitUntil([&] { return gate.entered.load(); }));

    ASSERT_TRUE(logText(logger, LogLevel::Info, "B"));
    std::thread stopper([&] { logger.stopThread(); });
    EXPECT_TRUE(testing_support::waitUntil([&] { return !logger.isRunning(); }));
    gate.released = true;
    stopper.join();

    ASSERT_EQ(gate.recorder.size(), 2u);
    EXPECT_EQ(gate.recorder.joined(), "AB");
}

TEST(LoggerProcess, OneLoggerStartedAndStopped) {
    EXPECT_EQ(&sys::logger(), &sys::logger());
    sys::startLoggerThread();
    EXPECT_TRUE(sys::logger().isRunning());
    sys::stopLogger();
    EXPECT_FALSE(sys::logger().isRunning());
    sys::stopLogger();
}

} // namespace
