#include "sys/log.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

class EventTraceFile : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "kv-trace-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path dir_;
};

TEST_F(EventTraceFile, RunWithoutEventsLeavesEmptyArrayReadableOnlyByUser) {
    const fs::path path = dir_ / sys::kEventTraceFileName;
    sys::EventTrace trace;
    ASSERT_TRUE(trace.open(path.c_str()));
    EXPECT_TRUE(trace.isOpen());
    trace.close();
    trace.close();
    EXPECT_FALSE(trace.isOpen());
    EXPECT_EQ(readFile(path), "[]");
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(EventTraceFile, ReopenAndDestructionKeepEveryFileAnArray) {
    const fs::path first = dir_ / "first.json";
    const fs::path second = dir_ / "second.json";
    {
        sys::EventTrace trace;
        ASSERT_TRUE(trace.open(first.c_str()));
        ASSERT_TRUE(trace.open(second.c_str()));
    }
    EXPECT_EQ(readFile(first), "[]");
    EXPECT_EQ(readFile(second), "[]");

    std::ofstream(first) << "old content";
    sys::EventTrace trace;
    ASSERT_TRUE(trace.open(first.c_str()));
    trace.close();
    EXPECT_EQ(readFile(first), "[]");
}

TEST_F(EventTraceFile, TracingStaysOffWhenFileCannotBeCreated) {
    const fs::path target = dir_ / "target";
    std::ofstream(target) << "keep";
    const fs::path link = dir_ / "link.json";
    fs::create_symlink(target, link);
    const fs::path dangling = dir_ / "dangling.json";
    fs::create_symlink(dir_ / "nowhere", dangling);

    for (const fs::path& path : {link, dangling, dir_ / "missing-folder" / "trace.json"}) {
        sys::EventTrace trace;
        EXPECT_FALSE(trace.open(path.c_str())) << path;
        EXPECT_FALSE(trace.isOpen());
        trace.close();
    }
    EXPECT_EQ(readFile(target), "keep");
    EXPECT_FALSE(fs::exists(dir_ / "nowhere"));
    EXPECT_FALSE(fs::exists(dir_ / "missing-folder"));
}

// Events keep the file a JSON array that a JSON reader takes: names and texts escaped, times in
// microseconds since the trace began; a closed trace takes nothing.
TEST_F(EventTraceFile, EventsKeepTheFileAJsonArray) {
    const fs::path path = dir_ / "events.json";
    sys::EventTrace trace;
    trace.writeEvent("before", 0, 0, "not written");
    ASSERT_TRUE(trace.open(path.c_str()));
    EXPECT_TRUE(trace.isTracing());
    const uint64_t start = trace.startTimeMs() + 2;
    trace.writeEvent("Recordin Alarm Req", start, start + 5, "EventInfo(0) drop 2 of 1");
    trace.writeEvent("quote \"and\" slash\\", start, start, "line\nbreak");
    trace.close();
    EXPECT_FALSE(trace.isTracing());
    trace.writeEvent("after", 0, 0, "not written");
    const std::string text = readFile(path);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.front(), '[');
    EXPECT_EQ(text.back(), ']');
    const std::string first = "{\"name\":\"Recordin Alarm Req\",\"ph\":\"X\",\"ts\":2000,\"dur\":5000,";
    EXPECT_NE(text.find(first), std::string::npos) << text;
    EXPECT_NE(text.find("\"args\":{\"text\":\"EventInfo(0) drop 2 of 1\"}}"), std::string::npos) << text;
    EXPECT_NE(text.find("\"quote \\\"and\\\" slash\\\\\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"line\\u000abreak\""), std::string::npos) << text;
    EXPECT_EQ(text.find("not written"), std::string::npos);
    EXPECT_NE(text.find("}},\n{"), std::string::npos) << "events are separated";
}

TEST(EventTraceIds, CountFromFirstId) {
    sys::EventTrace trace;
    EXPECT_EQ(trace.nextId(), 4294967295u);
    EXPECT_EQ(trace.nextId(), 4294967296u);
}

TEST_F(EventTraceFile, ProcessWideTrace) {
    EXPECT_EQ(&sys::eventTrace(), &sys::eventTrace());
    EXPECT_EQ(sys::nextEventTraceId(), 4294967295u);
    const fs::path path = dir_ / "process.json";
    ASSERT_TRUE(sys::openEventTrace(path.c_str()));
    sys::closeEventTrace();
    EXPECT_EQ(readFile(path), "[]");
}

// Sets environment variables for one test and restores them afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    ~ScopedEnv() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST_F(EventTraceFile, DefaultPathInCacheFolder) {
    const std::string cache = (dir_ / "cache").string();
    const std::string home = (dir_ / "home").string();
    fs::create_directory(home);
    const struct {
        const char* what;
        const char* xdgCacheHome;
        fs::path expected;
    } cases[] = {
        {"XDG_CACHE_HOME", cache.c_str(), dir_ / "cache" / "kelvara" / "log_event_trace.json"},
        {"relative XDG_CACHE_HOME is ignored", "relative",
         dir_ / "home" / ".cache" / "kelvara" / "log_event_trace.json"},
        {"no XDG_CACHE_HOME", nullptr, dir_ / "home" / ".cache" / "kelvara" / "log_event_trace.json"},
    };
    ScopedEnv homeEnv("HOME", home.c_str());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedEnv cacheEnv("XDG_CACHE_HOME", c.xdgCacheHome);
        char buffer[512];
        ASSERT_TRUE(sys::defaultEventTracePath(buffer, sizeof(buffer)));
        EXPECT_EQ(fs::path(buffer), c.expected);
        EXPECT_EQ(fs::status(c.expected.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
        EXPECT_FALSE(fs::exists(c.expected)) << "the trace file is created only when opened";
    }

    ScopedEnv cacheEnv("XDG_CACHE_HOME", cache.c_str());
    const size_t full = (dir_ / "cache" / "kelvara" / "log_event_trace.json").string().size();
    char small[1024];
    EXPECT_FALSE(sys::defaultEventTracePath(small, full));
    EXPECT_TRUE(sys::defaultEventTracePath(small, full + 1));
}

} // namespace
