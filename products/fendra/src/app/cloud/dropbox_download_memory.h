#pragma once

#include "sys/mutex.h"

#include <cstdint>
#include <memory>

class DropboxMemoryShare;

// The memory that downloaded file bodies may hold together: the bodies in flight and the finished ones a
// listener keeps until it lets them go. A download starts only once its bound fits beside the shares out
// (alone, one always may), and its share follows its bytes to whoever keeps them. Any thread.
class DropboxDownloadMemory : public std::enable_shared_from_this<DropboxDownloadMemory> {
public:
    using ReleaseHook = void (*)(void* context);

    explicit DropboxDownloadMemory(std::int64_t limitBytes) : limitBytes_(limitBytes) {}
    DropboxDownloadMemory(const DropboxDownloadMemory&) = delete;
    DropboxDownloadMemory& operator=(const DropboxDownloadMemory&) = delete;

    // A share of `bytes`, or an empty one when it does not fit beside the shares out.
    [[nodiscard]] DropboxMemoryShare tryTake(std::int64_t bytes);
    // Called after memory came back, outside the budget's lock; null stops the calls. When it returns, no
    // call of the hook before is still running.
    void setReleaseHook(ReleaseHook hook, void* context);

    std::int64_t limitBytes() const { return limitBytes_; }
    std::int64_t heldBytes() const;
    // The most the shares out ever held together, and the most the buffers behind them ever occupied.
    std::int64_t peakHeldBytes() const;
    std::int64_t peakUsedBytes() const;

private:
    friend class DropboxMemoryShare;

    void giveBack(std::int64_t bytes);
    // Adds `bytes` to a share of `shareBytes` when they fit beside the others, or when it is the only one.
    bool tryGrow(std::int64_t shareBytes, std::int64_t bytes);
    void noteUse(std::int64_t delta);

    const std::int64_t limitBytes_;
    mutable sys::Mutex mutex_{"dropbox download memory mutex"};
    std::int64_t heldBytes_ = 0;
    std::int64_t peakHeldBytes_ = 0;
    std::int64_t usedBytes_ = 0;
    std::int64_t peakUsedBytes_ = 0;
    sys::Mutex hookMutex_{"dropbox download memory hook mutex"};
    ReleaseHook hook_ = nullptr;
    void* hookContext_ = nullptr;
};

// A download body's share of the budget, from the start of its download until its bytes are let go. It
// shrinks to what the body turned out to need; `use` records the room the body's buffer occupies, which
// never exceeds the share. Move-only; any thread, one at a time.
class DropboxMemoryShare {
public:
    DropboxMemoryShare() = default;
    DropboxMemoryShare(DropboxMemoryShare&& other) noexcept;
    DropboxMemoryShare& operator=(DropboxMemoryShare&& other) noexcept;
    ~DropboxMemoryShare() { reset(); }

    explicit operator bool() const { return memory_ != nullptr; }
    std::int64_t bytes() const { return bytes_; }
    // Gives back what lies beyond `bytes`.
    void shrinkTo(std::int64_t bytes);
    // Grows the share to `bytes` when the budget has room for it (beside the others, or alone); false, and
    // no change, when it has not.
    [[nodiscard]] bool growTo(std::int64_t bytes);
    // The body's buffer now occupies `bytes`; false, and nothing noted, beyond the share.
    [[nodiscard]] bool use(std::int64_t bytes);
    // Gives the whole share back.
    void reset();

private:
    friend class DropboxDownloadMemory;

    DropboxMemoryShare(std::shared_ptr<DropboxDownloadMemory> memory, std::int64_t bytes)
        : memory_(std::move(memory)), bytes_(bytes) {}

    std::shared_ptr<DropboxDownloadMemory> memory_;
    std::int64_t bytes_ = 0;
    std::int64_t used_ = 0;
};
