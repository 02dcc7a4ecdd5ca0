#include "cloud/dropbox_download_memory.h"

#include <algorithm>
#include <utility>

DropboxMemoryShare DropboxDownloadMemory::tryTake(std::int64_t bytes) {
    bytes = std::max<std::int64_t>(bytes, 0);
    sys::ScopedLock lock(mutex_);
    if (heldBytes_ != 0 && heldBytes_ + bytes > limitBytes_) {
        return {};
    }
    heldBytes_ += bytes;
    peakHeldBytes_ = std::max(peakHeldBytes_, heldBytes_);
    return DropboxMemoryShare(shared_from_this(), bytes);
}

void DropboxDownloadMemory::setReleaseHook(ReleaseHook hook, void* context) {
    sys::ScopedLock lock(hookMutex_);
    hook_ = hook;
    hookContext_ = context;
}

std::int64_t DropboxDownloadMemory::heldBytes() const {
    sys::ScopedLock lock(mutex_);
    return heldBytes_;
}

std::int64_t DropboxDownloadMemory::peakHeldBytes() const {
    sys::ScopedLock lock(mutex_);
    return peakHeldBytes_;
}

std::int64_t DropboxDownloadMemory::peakUsedBytes() const {
    sys::ScopedLock lock(mutex_);
    return peakUsedBytes_;
}

void DropboxDownloadMemory::giveBack(std::int64_t bytes) {
    if (bytes <= 0) {
        return;
    }
    {
        sys::ScopedLock lock(mutex_);
        heldBytes_ -= bytes;
    }
    sys::ScopedLock lock(hookMutex_);
    if (hook_ != nullptr) {
        hook_(hookContext_);
    }
}

bool DropboxDownloadMemory::tryGrow(std::int64_t shareBytes, std::int64_t bytes) {
    sys::ScopedLock lock(mutex_);
    if (heldBytes_ != shareBytes && heldBytes_ + bytes > limitBytes_) {
        return false;
    }
    heldBytes_ += bytes;
    peakHeldBytes_ = std::max(peakHeldBytes_, heldBytes_);
    return true;
}

void DropboxDownloadMemory::noteUse(std::int64_t delta) {
    sys::ScopedLock lock(mutex_);
    usedBytes_ += delta;
    peakUsedBytes_ = std::max(peakUsedBytes_, usedBytes_);
}

DropboxMemoryShare::DropboxMemoryShare(DropboxMemoryShare&& other) noexcept
    : memory_(std::move(other.memory_)), bytes_(std::exchange(other.bytes_, 0)),
      used_(std::exchange(other.used_, 0)) {}

DropboxMemoryShare& DropboxMemoryShare::operator=(DropboxMemoryShare&& other) noexcept {
    if (this != &other) {
        reset();
        memory_ = std::move(other.memory_);
        bytes_ = std::exchange(other.bytes_, 0);
        used_ = std::exchange(other.used_, 0);
    }
    return *this;
}

void DropboxMemoryShare::shrinkTo(std::int64_t bytes) {
    bytes = std::max<std::int64_t>(bytes, used_);
    if (memory_ == nullptr || bytes >= bytes_) {
        return;
    }
    const std::int64_t freed = bytes_ - bytes;
    bytes_ = bytes;
    memory_->giveBack(freed);
}

bool DropboxMemoryShare::growTo(std::int64_t bytes) {
    if (bytes <= bytes_) {
        return true;
    }
    if (memory_ == nullptr || !memory_->tryGrow(bytes_, bytes - bytes_)) {
        return false;
    }
    bytes_ = bytes;
    return true;
}

bool DropboxMemoryShare::use(std::int64_t bytes) {
    if (memory_ == nullptr || bytes > bytes_) {
        return false;
    }
    memory_->noteUse(bytes - used_);
    used_ = bytes;
    return true;
}

void DropboxMemoryShare::reset() {
    if (memory_ == nullptr) {
        return;
    }
    const std::shared_ptr<DropboxDownloadMemory> memory = std::move(memory_);
    memory_ = nullptr;
    memory->noteUse(-used_);
    used_ = 0;
    memory->giveBack(std::exchange(bytes_, 0));
}
