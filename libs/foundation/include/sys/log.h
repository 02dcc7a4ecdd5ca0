#pragma once

// The process-wide logger and event trace.
//
// Writers append entries to the logger's front buffer; the thread "Logger" swaps the two buffers and hands
// each batch to the default sink and then to the registered sinks, outside the lock. The event trace is a
// JSON array of trace events in a file that the application opens at start and closes at exit; its counter
// also hands out process-unique numbers.

#include "sys/mutex.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace sys {

struct Thread;

// Bits of the logger mask: four levels, then user categories from bit 4 up.
struct LogLevel {
    enum : uint32_t { Error = 1, Warning = 2, Info = 4, Debug = 8 };
};

inline constexpr uint32_t kLogLevelBits = 0xF;

// Receives one entry (or one chunk of the category listing). The text need not be NUL-terminated within
// length; length may count a terminating NUL.
using LogSink = void (*)(void* userData, uint32_t mask, const char* text, uint64_t length);

// Prints the text up to its first NUL (or length) to standard output.
void logToStdout(void* userData, uint32_t mask, const char* text, uint64_t length);

class Logger {
public:
    static constexpr uint32_t MAX_NUM_USER_CATS = 28;
    static constexpr size_t kMaxSinks = 32;
    static constexpr size_t kCategoryNameSize = 16;
    static constexpr uint64_t kBufferTextSize = 1048576;
    static constexpr uint32_t kBufferEntryCount = 1024;

    Logger();
    // Stops the thread when it still runs (delivering what is pending).
    ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    // Starts the thread "Logger"; does nothing when it already runs.
    void startThread();
    // Clears the running flag, wakes the thread and joins it. Entries pending at that moment are delivered
    // in one last batch before the thread ends.
    void stopThread();
    bool isRunning() const { return running_.load(std::memory_order_acquire); }

    // sink may be null: no default sink.
    void setDefaultSink(LogSink sink, void* userData);
    // Returns false when all 32 places are taken.
    bool addSink(LogSink sink, void* userData);

    // Defines the next user category (the name is cut to 15 characters) and returns its mask bit, or 0 when
    // all 28 are defined. A new category starts enabled.
    uint32_t defineCategory(const char* name);
    // Sets (enable) or clears the given category bits; level bits 0 to 3 are ignored. Prints the listing
    // when the category bits changed. Returns the new category bits.
    uint32_t setCategories(uint32_t bits, bool enable);
    uint32_t mask() const { return mask_.load(std::memory_order_relaxed); }
    // Name of the category of the lowest category bit of mask, or null (a mask of 15 or less, or a
    // category that is not defined).
    const char* categoryName(uint32_t mask) const;
    // Sends the listing of categories and levels to every sink, on the calling thread.
    void printCategories();

    // Copies the entry into the front buffer and wakes the thread. Returns false when the entry was not
    // taken: one of its bits is disabled, or the buffer has no room left for it (writers never wait for
    // the thread; what does not fit is dropped).
    bool log(uint32_t mask, const char* text, uint64_t length);

private:
    struct Entry {
        uint32_t mask;
        const char* text;
        uint32_t length;
    };
    struct Buffer {
        char* text = nullptr;
        uint64_t used = 0;
        Entry* entries = nullptr;
        uint32_t count = 0;
    };
    struct Sink {
        LogSink function;
        void* userData;
    };
    struct SinkList {
        Sink defaultSink;
        Sink sinks[kMaxSinks];
        size_t count;
    };

    static void threadMain(void* self);
    void deliverPending();
    SinkList copySinks();
    static void deliver(const SinkList& sinks, uint32_t mask, const char* text, uint64_t length);
    static bool allocateBuffer(Buffer& buffer);
    static void releaseBuffer(Buffer& buffer);

    Sink defaultSink_{logToStdout, nullptr};
    Sink sinks_[kMaxSinks] = {};
    size_t sinkCount_ = 0;

    Thread* thread_ = nullptr;
    std::atomic<bool> running_{false};
    Event wake_;
    mutable Mutex mutex_{"Logger"};

    Buffer buffers_[2];
    Buffer* front_ = &buffers_[0];
    Buffer* back_ = &buffers_[1];

    std::atomic<uint32_t> mask_{0xFFFFFFFFu};
    char categoryNames_[MAX_NUM_USER_CATS][kCategoryNameSize] = {};
    const int32_t userCategoryStart_ = 5;
    uint32_t numCategories_ = 0;
};

// The process-wide logger, created on the first call.
Logger& logger();
void startLoggerThread();
void stopLogger();

// File name of the event trace inside the application's cache folder.
inline constexpr char kEventTraceFileName[] = "log_event_trace.json";

class EventTrace {
public:
    static constexpr uint64_t kFirstEventId = 0xFFFFFFFFu;

    EventTrace();
    // Closes the file, so that it stays a JSON array.
    ~EventTrace();
    EventTrace(const EventTrace&) = delete;
    EventTrace& operator=(const EventTrace&) = delete;

    // Creates (or truncates) the file and writes "[". A symbolic link at path is refused. Returns false,
    // leaving tracing off, when the file cannot be created. An open trace is closed first.
    bool open(const char* path);
    // Writes "]" and closes the file when it is open.
    void close();
    bool isOpen() const;
    // One check, for callers that prepare an event only while the trace is written.
    bool isTracing() const { return tracing_.load(std::memory_order_relaxed); }

    // Appends one event named `label` that lasted from `startMs` to `endMs` (times of nowMs()) with `text`
    // as its argument, in the trace-event form {"name", "ph":"X", "ts", "dur" (microseconds since the trace
    // was created), "pid", "tid", "args":{"text"}}, keeping the file a JSON array. Nothing while the trace
    // is closed.
    void writeEvent(const char* label, uint64_t startMs, uint64_t endMs, const char* text);
    // The trace's clock: milliseconds of the steady clock.
    static uint64_t nowMs();

    // Process-unique numbers from any thread: 4294967295, 4294967296, ...
    uint64_t nextId() { return nextId_.fetch_add(1, std::memory_order_relaxed); }

    uint64_t startTimeMs() const { return startTimeMs_; }

private:
    void closeLocked();

    std::FILE* file_ = nullptr;
    std::atomic<bool> tracing_{false};
    bool wroteEvent_ = false; // a separator goes before the next event
    std::atomic<uint64_t> nextId_{kFirstEventId};
    mutable Mutex mutex_{"EventTrace"};
    uint64_t startTimeMs_ = 0;
};

// The process-wide event trace, created on the first call.
EventTrace& eventTrace();
bool openEventTrace(const char* path);
uint64_t nextEventTraceId();
void closeEventTrace();

// Writes the path of the event trace into buffer: "kelvara/log_event_trace.json" in $XDG_CACHE_HOME (when
// absolute), else in ~/.cache. Creates the cache and "kelvara" folders (mode 0700) when missing. Returns
// false when there is no home folder, a folder cannot be created or the path does not fit.
bool defaultEventTracePath(char* buffer, size_t bufferSize);

} // namespace sys
