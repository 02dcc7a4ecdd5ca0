#include "ui/timeline/event_thumbnail_cache.h"

#include <algorithm>
#include <limits>

namespace ui {

namespace {

// Pixel-less pictures (a solid value) carry this format.
constexpr int32_t kThumbnailCacheValueFormat = 4;
// Largest picture accepted, in bytes.
constexpr uint64_t kThumbnailCacheMaxBytes = 64ULL << 20;

uint64_t thumbnailCacheDistance(Time64 a, Time64 b) {
    return a > b ? a - b : b - a;
}

} // namespace

UIEventThumbnailCache::UIEventThumbnailCache(uint32_t slots)
    : slots_(slots), generation_(static_cast<int32_t>(slots)) {}

UIEventThumbnailCache::~UIEventThumbnailCache() {
    clear();
}

UIEventThumbnailCache::Slot* UIEventThumbnailCache::find(Time64 eventKey, uint64_t ownerKey) {
    for (Slot& slot : slots_) {
        if (slot.state != SlotState::Free && slot.eventKey == eventKey && slot.ownerKey == ownerKey) {
            return &slot;
        }
    }
    return nullptr;
}

const UIEventThumbnailCache::Slot* UIEventThumbnailCache::find(Time64 eventKey, uint64_t ownerKey) const {
    return const_cast<UIEventThumbnailCache*>(this)->find(eventKey, ownerKey);
}

UITimelineBitmap UIEventThumbnailCache::reset(Slot& slot) {
    const UITimelineBitmap bitmap = slot.bitmap;
    slot.eventKey = 0;
    slot.ownerKey = 0;
    slot.generation = 0;
    slot.state = SlotState::Free;
    slot.bitmap = 0;
    slot.size = {};
    slot.pixels.clear();
    return bitmap;
}

// Called with the lock held.
UIEventThumbnailCache::Slot* UIEventThumbnailCache::reserve(Time64 eventKey, uint64_t ownerKey, int kind) {
    Slot* slot = find(eventKey, ownerKey);
    if (slot == nullptr && used_ < slots_.size()) {
        for (Slot& each : slots_) {
            if (each.state == SlotState::Free) {
                slot = &each;
                ++used_;
                break;
            }
        }
    }
    if (slot == nullptr) {
        if (kind == kThumbnailLookUp) {
            return nullptr;
        }
        if (kind == kThumbnailPrefetch) {
            const auto withPictures = std::count_if(slots_.begin(), slots_.end(), [](const Slot& s) {
                return s.state == SlotState::Filled || s.state == SlotState::Registered;
            });
            if (static_cast<uint64_t>(withPictures) + 1 < slots_.size()) {
                return nullptr;
            }
        }
        // The stale slot farthest in time from the new event, else the least recently used one.
        Slot* farthest = nullptr;
        Slot* oldest = nullptr;
        for (Slot& each : slots_) {
            if (oldest == nullptr || each.generation < oldest->generation) {
                oldest = &each;
            }
            if (each.generation < generation_ &&
                (farthest == nullptr || thumbnailCacheDistance(each.eventKey, eventKey) >
                                            thumbnailCacheDistance(farthest->eventKey, eventKey))) {
                farthest = &each;
            }
        }
        slot = farthest != nullptr ? farthest : oldest;
        if (slot == nullptr) {
            return nullptr;
        }
        const UITimelineBitmap bitmap = reset(*slot);
        if (bitmap != 0 && canvas_ != nullptr) {
            canvas_->unregisterBitmap(bitmap);
        }
    }
    if (slot->state == SlotState::Free) {
        slot->state = SlotState::Reserved;
        slot->eventKey = eventKey;
        slot->ownerKey = ownerKey;
        slot->generation = kind == kThumbnailPrefetch ? generation_ : generation_ + 2;
    }
    return slot;
}

void UIEventThumbnailCache::registerFilled(Slot& slot) {
    if (slot.state != SlotState::Filled || canvas_ == nullptr) {
        return;
    }
    slot.desc.pixels = slot.pixels.empty() ? nullptr : slot.pixels.data();
    const float scale = slot.desc.scale > 0 ? 1.0f / slot.desc.scale : 1.0f;
    UITimelineBitmapDesc desc = slot.desc;
    desc.scale = scale;
    slot.bitmap = canvas_->registerBitmap(desc);
    slot.size = slot.bitmap != 0 ? canvas_->getBitmapSize(slot.bitmap) : UITimelineSize{};
    slot.state = SlotState::Registered;
    // The renderer keeps its own copy.
    slot.pixels.clear();
    slot.pixels.shrink_to_fit();
}

UIThumbnailPicture UIEventThumbnailCache::request(Time64 eventKey, bool requestFlag, int32_t size,
                                                  int32_t list, int kind, uint64_t ownerKey) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (!enabled_ || (kind == kThumbnailPrefetch && !prefetchEnabled_)) {
        return {};
    }
    UIThumbnailRequest outgoing;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (Slot* hit = find(eventKey, ownerKey)) {
            if (kind != kThumbnailPrefetch) {
                hit->generation = static_cast<int32_t>(slots_.size() / 4) + generation_;
            }
            registerFilled(*hit);
            return {hit->bitmap, hit->size};
        }
        if (kind == kThumbnailLookUp || !callback_ || canvas_ == nullptr) {
            return {};
        }
        if (reserve(eventKey, ownerKey, kind) == nullptr) {
            return {};
        }
        outgoing = {eventKey, requestsEnabled_ && requestFlag ? 1u : 0u, size, list, ownerKey};
    }
    // Outside the lock: the producer may answer at once through storeImage.
    callback_(outgoing);
    return {};
}

bool UIEventThumbnailCache::storeImage(Time64 eventKey, const uint8_t* pixels, uint64_t value, uint64_t width,
                                       uint64_t height, int32_t format, float scale, uint64_t ownerKey) {
    std::lock_guard<std::mutex> guard(lock_);
    Slot* slot = find(eventKey, ownerKey);
    if (slot == nullptr || slot->state != SlotState::Reserved || canvas_ == nullptr) {
        // Nobody waits for this picture any more.
        ++generation_;
        return false;
    }
    if (pixels != nullptr) {
        // Rows of `value` bytes; the product is checked before anything is copied.
        if (width == 0 || height == 0 || value < width || value > kThumbnailCacheMaxBytes / height) {
            reset(*slot);
            --used_;
            ++generation_;
            return false;
        }
        slot->pixels.assign(pixels, pixels + value * height);
        slot->desc = {format, value, width, height, nullptr, scale};
    } else {
        slot->pixels.clear();
        slot->desc = {width == 0 && value == 0 ? kThumbnailCacheValueFormat : format,
                      value,
                      width,
                      height,
                      nullptr,
                      scale};
        if (width == 0 && value == 0) {
            // No picture exists for the event: forget the slot so that it may be asked again later.
            reset(*slot);
            --used_;
            ++generation_;
            return false;
        }
    }
    slot->state = SlotState::Filled;
    ++generation_;
    return true;
}

void UIEventThumbnailCache::clear() {
    KV_ASSERT_OWNER_THREAD(thread_);
    std::lock_guard<std::mutex> guard(lock_);
    for (Slot& slot : slots_) {
        const UITimelineBitmap bitmap = reset(slot);
        if (bitmap != 0 && canvas_ != nullptr) {
            canvas_->unregisterBitmap(bitmap);
        }
    }
    used_ = 0;
}

void UIEventThumbnailCache::age(float dt, float period) {
    KV_ASSERT_OWNER_THREAD(thread_);
    ageAccumulator_ += dt;
    if (!(ageAccumulator_ > period)) {
        return;
    }
    std::lock_guard<std::mutex> guard(lock_);
    for (Slot& slot : slots_) {
        if (slot.state != SlotState::Free && slot.generation >= generation_) {
            --slot.generation;
        }
    }
    ageAccumulator_ = 0;
}

void UIEventThumbnailCache::setRequestCallback(RequestCallback callback) {
    KV_ASSERT_OWNER_THREAD(thread_);
    std::lock_guard<std::mutex> guard(lock_);
    callback_ = std::move(callback);
}

void UIEventThumbnailCache::setCanvas(UITimelineCanvas* canvas) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (canvas != canvas_) {
        clear();
    }
    std::lock_guard<std::mutex> guard(lock_);
    canvas_ = canvas;
}

uint64_t UIEventThumbnailCache::usedSlots() const {
    std::lock_guard<std::mutex> guard(lock_);
    return used_;
}

int32_t UIEventThumbnailCache::generation() const {
    std::lock_guard<std::mutex> guard(lock_);
    return generation_;
}

int32_t UIEventThumbnailCache::slotGeneration(Time64 eventKey, uint64_t ownerKey) const {
    std::lock_guard<std::mutex> guard(lock_);
    const Slot* slot = find(eventKey, ownerKey);
    return slot != nullptr ? slot->generation : -1;
}

} // namespace ui
