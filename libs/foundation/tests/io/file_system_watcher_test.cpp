#include "io/io_manager_linux.h"
#include "support/isolated_io_manager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testing_support::writeTextFile;

constexpr auto kWaitLimit = std::chrono::seconds(10);

// Collects the events of one watch; waits are bounded.
class WatchRecorder {
public:
    struct Event {
        std::int32_t kind;
        std::string path;
        bool operator==(const Event& other) const { return kind == other.kind && path == other.path; }
    };

    io::IOWatchListener listener() {
        io::IOWatchListener result;
        result.context = this;
        result.callback = &WatchRecorder::onChange;
        return result;
    }

    bool waitFor(const Event& wanted) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kWaitLimit, [&] {
            for (const Event& event : events_) {
                if (event == wanted) {
                    return true;
                }
            }
            return false;
        });
    }

    std::vector<Event> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }

    // Called with the watch from inside the callback, on the watcher thread.
    std::function<void(io::IOWatch*)> onEvent;

private:
    static void onChange(io::IOWatch* watch, void* context, const io::IOChangeEvent& event) {
        auto* self = static_cast<WatchRecorder*>(context);
        {
            std::lock_guard lock(self->mutex_);
            self->events_.push_back({event.kind, event.path});
        }
        self->changed_.notify_all();
        if (self->onEvent) {
            self->onEvent(watch);
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Event> events_;
};

class FileSystemWatcherTest : public testing::Test {
protected:
    io::IOManagerLinux& manager() { return env_.manager(); }
    std::string work(const std::string& relative) const { return env_.work() / relative; }

    testing_support::IsolatedIOManager env_;
};

TEST_F(FileSystemWatcherTest, ReportsChangesBelowTheFolderWithTheirFullPath) {
    fs::create_directories(work("watched/sub"));
    WatchRecorder recorder;
    io::IOWatch* watch = manager().watchPath(work("watched").c_str(), recorder.listener());
    ASSERT_NE(watch, nullptr);

    const std::string file = work("watched/sub/f.txt");
    writeTextFile(file, "1");
    EXPECT_TRUE(recorder.waitFor({io::kIOChangeAdded, file}));
    EXPECT_TRUE(recorder.waitFor({io::kIOChangeModified, file}));
    fs::rename(file, work("watched/sub/g.txt"));
    EXPECT_TRUE(recorder.waitFor({io::kIOChangeModified, work("watched/sub/g.txt")}));
    fs::remove(work("watched/sub/g.txt"));
    EXPECT_TRUE(recorder.waitFor({io::kIOChangeRemoved, work("watched/sub/g.txt")}));

    manager().unwatchPath(watch);
}

TEST_F(FileSystemWatcherTest, FollowsFoldersMadeAfterTheWatchStarted) {
    fs::create_directories(work("watched"));
    WatchRecorder recorder;
    io::IOWatch* watch = manager().watchPath(work("watched/").c_str(), recorder.listener());
    ASSERT_NE(watch, nullptr);

    fs::create_directories(work("watched/new/deeper"));
    const std::string file = work("watched/new/deeper/x.dat");
    writeTextFile(file, "x");
    EXPECT_TRUE(recorder.waitFor({io::kIOChangeAdded, file}));

    // A folder moved out is no longer reported under its old path.
    fs::create_directories(work("elsewhere"));
    fs::rename(work("watched/new"), work("elsewhere/new"));
    writeTextFile(work("watched/marker"), "m");
    EXPECT_TRUE(recorder.waitFor({io::kIOChangeAdded, work("watched/marker")}));
    writeTextFile(work("elsewhere/new/deeper/late.dat"), "l");
    writeTextFile(work("watched/marker2"), "m");
    EXPECT_TRUE(recorder.waitFor({io::kIOChangeAdded, work("watched/marker2")}));
    for (const auto& event : recorder.events()) {
        EXPECT_EQ(event.path.find("late.dat"), std::string::npos) << event.path;
    }

    manager().unwatchPath(watch);
}

TEST_F(FileSystemWatcherTest, NoCallbacksAfterUnwatch) {
    fs::create_directories(work("watched"));
    WatchRecorder first;
    WatchRecorder second;
    io::IOWatch* watch = manager().watchPath(work("watched").c_str(), first.listener());
    ASSERT_NE(watch, nullptr);
    writeTextFile(work("watched/a"), "a");
    ASSERT_TRUE(first.waitFor({io::kIOChangeAdded, work("watched/a")}));
    manager().unwatchPath(watch);
    const std::size_t before = first.events().size();

    // A second watch on the same folder proves the change was seen by the watcher thread.
    io::IOWatch* other = manager().watchPath(work("watched").c_str(), second.listener());
    ASSERT_NE(other, nullptr);
    writeTextFile(work("watched/b"), "b");
    EXPECT_TRUE(second.waitFor({io::kIOChangeAdded, work("watched/b")}));
    EXPECT_EQ(first.events().size(), before);
    manager().unwatchPath(other);
    manager().unwatchPath(nullptr);
}

TEST_F(FileSystemWatcherTest, ListenerMayUnwatchItself) {
    fs::create_directories(work("watched"));
    WatchRecorder recorder;
    recorder.onEvent = [this](io::IOWatch* watch) { manager().unwatchPath(watch); };
    ASSERT_NE(manager().watchPath(work("watched").c_str(), recorder.listener()), nullptr);

    writeTextFile(work("watched/a"), "a");
    writeTextFile(work("watched/b"), "b");
    ASSERT_TRUE(recorder.waitFor({io::kIOChangeAdded, work("watched/a")}));

    // Still alive and responsive afterwards.
    WatchRecorder later;
    io::IOWatch* watch = manager().watchPath(work("watched").c_str(), later.listener());
    writeTextFile(work("watched/c"), "c");
    EXPECT_TRUE(later.waitFor({io::kIOChangeAdded, work("watched/c")}));
    EXPECT_EQ(recorder.events().size(), 1u);
    manager().unwatchPath(watch);
}

TEST_F(FileSystemWatcherTest, OverlappingWatchesBothReport) {
    fs::create_directories(work("outer/inner"));
    WatchRecorder outer;
    WatchRecorder inner;
    io::IOWatch* outerWatch = manager().watchPath(work("outer").c_str(), outer.listener());
    io::IOWatch* innerWatch = manager().watchPath(work("outer/inner").c_str(), inner.listener());
    ASSERT_NE(outerWatch, nullptr);
    ASSERT_NE(innerWatch, nullptr);

    const std::string file = work("outer/inner/f");
    writeTextFile(file, "f");
    EXPECT_TRUE(outer.waitFor({io::kIOChangeAdded, file}));
    EXPECT_TRUE(inner.waitFor({io::kIOChangeAdded, file}));
    manager().unwatchPath(innerWatch);
    manager().unwatchPath(outerWatch);
}

TEST_F(FileSystemWatcherTest, RefusesWhatIsNoFolder) {
    writeTextFile(work("file"), "x");
    WatchRecorder recorder;
    EXPECT_EQ(manager().watchPath(work("missing").c_str(), recorder.listener()), nullptr);
    EXPECT_EQ(manager().watchPath(work("file").c_str(), recorder.listener()), nullptr);
    EXPECT_EQ(manager().watchPath("", recorder.listener()), nullptr);
}

TEST_F(FileSystemWatcherTest, ManagerShutsDownWithWatchesStillOpen) {
    fs::create_directories(work("watched"));
    WatchRecorder recorder;
    const auto openDescriptors = [] {
        return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator{});
    };
    const auto before = openDescriptors();
    {
        testing_support::ScopedHome home;
        io::IOManagerLinux local(nullptr, "Kelvara", "Kelvara");
        ASSERT_NE(local.watchPath(work("watched").c_str(), recorder.listener()), nullptr);
        writeTextFile(work("watched/a"), "a");
        EXPECT_TRUE(recorder.waitFor({io::kIOChangeAdded, work("watched/a")}));
    }
    EXPECT_EQ(openDescriptors(), before)
        << "the manager's notification descriptors and threads' pipes are closed";
}

} // namespace
