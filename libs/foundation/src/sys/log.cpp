#include "sys/log.h"

#include "sys/thread.h"
#include "utils/assert.h"
#include "utils/memory.h"

#include <bit>
#include <cstring>
#include <utility>

namespace sys {

namespace {

// Every listing chunk goes to the sinks with this mask.
constexpr uint32_t kListingMask = 0xFFFFFFF0u;

const char* const kLevelNames[] = {"Error", "Warning", "Info", "Debug"};

} // namespace

void logToStdout(void*, uint32_t, const char* text, uint64_t length) {
    // Text up to its first NUL, as printing with "%s" would show it, but never past length.
    std::fwrite(text, 1, strnlen(text, length), stdout);
    std::fflush(stdout);
}

Logger::Logger() {
    KV_CHECK(32 - (userCategoryStart_ - 1) == MAX_NUM_USER_CATS);
    // Without its buffers the logger still runs its sinks and listing; it just takes no entries.
    if (!allocateBuffer(buffers_[0]) || !allocateBuffer(buffers_[1])) {
        releaseBuffer(buffers_[0]);
        releaseBuffer(buffers_[1]);
    }
}

Logger::~Logger() {
    stopThread();
    releaseBuffer(buffers_[0]);
    releaseBuffer(buffers_[1]);
}

bool Logger::allocateBuffer(Buffer& buffer) {
    utils::IHeap* heap = utils::defaultHeap();
    buffer.text = static_cast<char*>(heap->allocate(kBufferTextSize, 16));
    buffer.entries = static_cast<Entry*>(heap->allocate(sizeof(Entry) * kBufferEntryCount, alignof(Entry)));
    return buffer.text != nullptr && buffer.entries != nullptr;
}

void Logger::releaseBuffer(Buffer& buffer) {
    utils::IHeap* heap = utils::defaultHeap();
    if (buffer.text != nullptr) {
        heap->dealloc(buffer.text);
    }
    if (buffer.entries != nullptr) {
        heap->dealloc(buffer.entries);
    }
    buffer = Buffer{};
}

void Logger::startThread() {
    if (thread_ != nullptr) {
        return;
    }
    running_.store(true, std::memory_order_release);
    thread_ = createThread("Logger", &Logger::threadMain, this);
}

void Logger::stopThread() {
    if (thread_ == nullptr) {
        return;
    }
    running_.store(false, std::memory_order_release);
    wake_.signal();
    destroyThread(thread_);
    thread_ = nullptr;
}

void Logger::threadMain(void* self) {
    Logger* logger = static_cast<Logger*>(self);
    while (logger->isRunning()) {
        logger->wake_.wait();
        logger->deliverPending();
        sleep(0);
    }
    // Entries written while the last batch was delivered would otherwise be lost when the stop came in
    // between.
    logger->deliverPending();
}

void Logger::deliverPending() {
    SinkList sinks;
    {
        ScopedLock lock(mutex_);
        std::swap(front_, back_);
        front_->used = 0;
        front_->count = 0;
        sinks = copySinks();
    }
    for (uint32_t i = 0; i < back_->count; ++i) {
        const Entry& entry = back_->entries[i];
        deliver(sinks, entry.mask, entry.text, entry.length);
    }
    back_->used = 0;
    back_->count = 0;
}

Logger::SinkList Logger::copySinks() {
    SinkList list;
    list.defaultSink = defaultSink_;
    list.count = sinkCount_;
    std::memcpy(list.sinks, sinks_, sizeof(Sink) * sinkCount_);
    return list;
}

void Logger::deliver(const SinkList& sinks, uint32_t mask, const char* text, uint64_t length) {
    if (sinks.defaultSink.function != nullptr) {
        sinks.defaultSink.function(sinks.defaultSink.userData, mask, text, length);
    }
    for (size_t i = 0; i < sinks.count; ++i) {
        sinks.sinks[i].function(sinks.sinks[i].userData, mask, text, length);
    }
}

void Logger::setDefaultSink(LogSink sink, void* userData) {
    ScopedLock lock(mutex_);
    defaultSink_ = {sink, userData};
}

bool Logger::addSink(LogSink sink, void* userData) {
    ScopedLock lock(mutex_);
    if (sink == nullptr || sinkCount_ == kMaxSinks) {
        return false;
    }
    sinks_[sinkCount_++] = {sink, userData};
    return true;
}

uint32_t Logger::defineCategory(const char* name) {
    ScopedLock lock(mutex_);
    if (numCategories_ == MAX_NUM_USER_CATS) {
        return 0;
    }
    char* slot = categoryNames_[numCategories_];
    const size_t length = name != nullptr ? strnlen(name, kCategoryNameSize - 1) : 0;
    if (length > 0) {
        std::memcpy(slot, name, length);
    }
    slot[length] = '\0';
    return 1u << (userCategoryStart_ - 1 + numCategories_++);
}

uint32_t Logger::setCategories(uint32_t bits, bool enable) {
    bits &= ~kLogLevelBits;
    const uint32_t before = enable ? mask_.fetch_or(bits) : mask_.fetch_and(~bits);
    const uint32_t after = enable ? before | bits : before & ~bits;
    if (after != before) {
        printCategories();
    }
    return after & ~kLogLevelBits;
}

const char* Logger::categoryName(uint32_t mask) const {
    if (mask <= kLogLevelBits) {
        return nullptr;
    }
    const uint32_t index =
        static_cast<uint32_t>(std::countr_zero(mask & ~kLogLevelBits)) - (userCategoryStart_ - 1);
    ScopedLock lock(mutex_);
    return index < numCategories_ ? categoryNames_[index] : nullptr;
}

void Logger::printCategories() {
    SinkList sinks;
    char names[MAX_NUM_USER_CATS][kCategoryNameSize];
    uint32_t count;
    {
        ScopedLock lock(mutex_);
        sinks = copySinks();
        count = numCategories_;
        std::memcpy(names, categoryNames_, sizeof(names));
    }
    const uint32_t mask = mask_.load(std::memory_order_relaxed);
    auto line = [&](uint32_t bit, const char* name) {
        deliver(sinks, kListingMask, (mask & bit) != 0 ? "  [x] " : "  [ ] ", 6);
        deliver(sinks, kListingMask, name, std::strlen(name));
        deliver(sinks, kListingMask, "\n", 1);
    };
    // The heading lengths count their terminating NUL; sinks receive them that way.
    deliver(sinks, kListingMask, "Log categories\n", 16);
    for (uint32_t i = 0; i < count; ++i) {
        line(1u << (userCategoryStart_ - 1 + i), names[i]);
    }
    deliver(sinks, kListingMask, "Log levels\n", 12);
    for (uint32_t level = 0; level < 4; ++level) {
        line(1u << level, kLevelNames[level]);
    }
    deliver(sinks, kListingMask, "\n", 1);
}

bool Logger::log(uint32_t mask, const char* text, uint64_t length) {
    if ((mask & mask_.load(std::memory_order_relaxed)) != mask) {
        return false;
    }
    {
        ScopedLock lock(mutex_);
        Buffer& buffer = *front_;
        // One byte more for a terminating NUL, so sinks that print with "%s" stop at the entry's end.
        if (buffer.text == nullptr || buffer.count == kBufferEntryCount ||
            length >= kBufferTextSize - buffer.used) {
            wake_.signal();
            return false;
        }
        char* copy = buffer.text + buffer.used;
        if (length > 0) {
            std::memcpy(copy, text, length);
        }
        copy[length] = '\0';
        buffer.entries[buffer.count++] = {mask, copy, static_cast<uint32_t>(length)};
        buffer.used += length + 1;
    }
    wake_.signal();
    return true;
}

Logger& logger() {
    static Logger instance;
    return instance;
}

void startLoggerThread() {
    logger().startThread();
}

void stopLogger() {
    logger().stopThread();
}

} // namespace sys
