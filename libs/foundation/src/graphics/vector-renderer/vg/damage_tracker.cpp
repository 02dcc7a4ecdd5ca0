#include "graphics/vector-renderer/vg/damage_tracker.h"

#include <algorithm>
#include <cmath>

namespace vg {

namespace {

// Pixels a mesh may reach beyond its vertices' bounds (rounding of the rasteriser's edges).
constexpr float kDamageMargin = 1.0f;

std::uint64_t damageMix(std::uint64_t value) {
    value += 0x9e3779b97f4a7c15ull;
    value = (value ^ (value >> 30)) * 0xbf58476d1ce4e5b9ull;
    value = (value ^ (value >> 27)) * 0x94d049bb133111ebull;
    return value ^ (value >> 31);
}

std::uint16_t damageClamp(float value, std::uint16_t limit) {
    return static_cast<std::uint16_t>(std::clamp(value, 0.0f, static_cast<float>(limit)));
}

} // namespace

void DamageTracker::setTarget(std::uint32_t passID) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (passID != target_) {
        target_ = passID;
        hasHistory_ = false;
    }
}

void DamageTracker::beginFrame() {
    KV_ASSERT_OWNER_THREAD(thread_);
    seen_ = false;
    tracked_ = false;
    recording_ = false;
    limits_ = false;
    current_.clear();
    currentIndex_.clear();
    clipKeys_.clear();
    lastClip_[1] = ~0u;
}

bool DamageTracker::beginPass(std::uint32_t passID, const float* clearColor, const ViewportRect& viewport,
                              std::uint16_t canvasWidth, std::uint16_t canvasHeight, float devicePixelRatio) {
    KV_ASSERT_OWNER_THREAD(thread_);
    recording_ = false;
    if (!isTarget(passID)) {
        return false;
    }
    if (!seen_) {
        seen_ = true;
        const bool wholeRatio = devicePixelRatio >= 1.0f && devicePixelRatio == std::floor(devicePixelRatio);
        tracked_ = clearColor != nullptr && clearColor[3] >= 1.0f && wholeRatio && viewport.x == 0 &&
                   viewport.y == 0 && static_cast<float>(canvasWidth) * devicePixelRatio == viewport.w &&
                   static_cast<float>(canvasHeight) * devicePixelRatio == viewport.h;
        canvas_[0] = canvasWidth;
        canvas_[1] = canvasHeight;
    } else if (clearColor != nullptr) {
        // A second clear of the target in one frame: what it covered is unknown here.
        tracked_ = false;
    }
    recording_ = tracked_;
    return true;
}

void DamageTracker::addMesh(std::uint64_t key, const MeshBounds& bounds) {
    KV_ASSERT_OWNER_THREAD(thread_);
    Mesh mesh{key, bounds};
    const auto index = static_cast<std::uint32_t>(current_.size());
    current_.push_back(mesh);
    if (key == 0) {
        return;
    }
    // The k-th mesh of one key pairs with the k-th of the last frame.
    std::uint64_t unique = key;
    while (!currentIndex_.emplace(unique, index).second) {
        unique = damageMix(unique);
    }
}

void DamageTracker::addClipMesh(std::uint32_t clipCommand, std::uint64_t key) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (clipKeys_.size() <= clipCommand) {
        clipKeys_.resize(clipCommand + 1, 0);
    }
    // Meshes merged into one command.
    clipKeys_[clipCommand] = damageMix(clipKeys_[clipCommand] ^ key);
    lastClip_[1] = ~0u;
}

std::uint64_t DamageTracker::clipKey(std::uint32_t rule, std::uint32_t firstCommand, std::uint32_t count) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (count == 0 || firstCommand == ~0u) {
        return 0;
    }
    if (lastClip_[0] == rule && lastClip_[1] == firstCommand && lastClip_[2] == count) {
        return lastClipKey_;
    }
    std::uint64_t key = damageMix(rule + 1);
    for (std::uint32_t i = firstCommand; i < firstCommand + count; ++i) {
        key = damageMix(key ^ (i < clipKeys_.size() ? clipKeys_[i] : 0));
    }
    lastClip_[0] = rule;
    lastClip_[1] = firstCommand;
    lastClip_[2] = count;
    lastClipKey_ = key;
    return key;
}

void DamageTracker::unite(const MeshBounds& bounds) {
    if (bounds.empty()) {
        return;
    }
    united_ = any_ ? united_.united(bounds) : bounds;
    any_ = true;
}

// The meshes of both frames that keep their order: of the current meshes whose key the last frame had, the
// longest run whose partners also come in order (longest increasing subsequence, O(n log n)).
void DamageTracker::matchMeshes(std::vector<bool>& matchedPrevious, std::vector<bool>& matchedCurrent) const {
    std::vector<std::uint32_t> pairedCurrent;
    std::vector<std::uint32_t> pairedPrevious;
    pairedCurrent.reserve(current_.size());
    pairedPrevious.reserve(current_.size());
    for (const auto& [unique, index] : currentIndex_) {
        const auto found = previousIndex_.find(unique);
        if (found != previousIndex_.end()) {
            pairedCurrent.push_back(index);
            pairedPrevious.push_back(found->second);
        }
    }
    // In the current frame's order.
    std::vector<std::uint32_t> order(pairedCurrent.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    std::sort(order.begin(), order.end(),
              [&](std::uint32_t a, std::uint32_t b) { return pairedCurrent[a] < pairedCurrent[b]; });
    std::vector<std::uint32_t> tails; // index into order of the smallest tail of each run length
    std::vector<std::int32_t> before(order.size(), -1);
    for (std::uint32_t i = 0; i < order.size(); ++i) {
        const std::uint32_t value = pairedPrevious[order[i]];
        const auto at =
            std::lower_bound(tails.begin(), tails.end(), value,
                             [&](std::uint32_t t, std::uint32_t v) { return pairedPrevious[order[t]] < v; });
        const auto length = static_cast<std::size_t>(at - tails.begin());
        before[i] = length > 0 ? static_cast<std::int32_t>(tails[length - 1]) : -1;
        if (at == tails.end()) {
            tails.push_back(i);
        } else {
            *at = i;
        }
    }
    for (std::int32_t i = tails.empty() ? -1 : static_cast<std::int32_t>(tails.back()); i >= 0;
         i = before[i]) {
        matchedCurrent[pairedCurrent[order[i]]] = true;
        matchedPrevious[pairedPrevious[order[i]]] = true;
    }
}

void DamageTracker::endFrame() {
    KV_ASSERT_OWNER_THREAD(thread_);
    recording_ = false;
    if (!seen_) {
        return;
    }
    stats_ = DamageStats{};
    stats_.damage.width = canvas_[0];
    stats_.damage.height = canvas_[1];
    if (!tracked_) {
        hasHistory_ = false;
        previous_.clear();
        previousIndex_.clear();
        return;
    }
    any_ = false;
    if (hasHistory_) {
        std::vector<bool> matchedPrevious(previous_.size(), false);
        std::vector<bool> matchedCurrent(current_.size(), false);
        matchMeshes(matchedPrevious, matchedCurrent);
        for (std::size_t i = 0; i < previous_.size(); ++i) {
            if (!matchedPrevious[i]) {
                unite(previous_[i].bounds);
            }
        }
        for (std::size_t i = 0; i < current_.size(); ++i) {
            if (!matchedCurrent[i]) {
                unite(current_[i].bounds);
            }
        }
        limits_ = true;
        damage_ = CanvasRect{};
        if (any_) {
            const std::uint16_t x0 = damageClamp(std::floor(united_.x0 - kDamageMargin), canvas_[0]);
            const std::uint16_t y0 = damageClamp(std::floor(united_.y0 - kDamageMargin), canvas_[1]);
            const std::uint16_t x1 = damageClamp(std::ceil(united_.x1 + kDamageMargin), canvas_[0]);
            const std::uint16_t y1 = damageClamp(std::ceil(united_.y1 + kDamageMargin), canvas_[1]);
            damage_ = {x0, y0, static_cast<std::uint16_t>(x1 - x0), static_cast<std::uint16_t>(y1 - y0)};
        }
        stats_.limited = true;
        stats_.damage = damage_;
    }
    previous_.swap(current_);
    previousIndex_.swap(currentIndex_);
    hasHistory_ = true;
}

CanvasRect DamageTracker::limitScissor(const CanvasRect& scissor) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    return intersectScissors(scissor, damage_);
}

CanvasRect intersectScissors(const CanvasRect& a, const CanvasRect& b) {
    const int x0 = std::max<int>(a.x, b.x);
    const int y0 = std::max<int>(a.y, b.y);
    const int x1 = std::min(a.right(), b.right());
    const int y1 = std::min(a.bottom(), b.bottom());
    return {static_cast<std::uint16_t>(x0), static_cast<std::uint16_t>(y0),
            static_cast<std::uint16_t>(std::max(0, x1 - x0)),
            static_cast<std::uint16_t>(std::max(0, y1 - y0))};
}

void DamageTracker::countDraw(bool drawn) {
    KV_ASSERT_OWNER_THREAD(thread_);
    ++(drawn ? stats_.drawsSubmitted : stats_.drawsSkipped);
}

void DamageTracker::countHiddenMeshes(std::uint32_t count) {
    KV_ASSERT_OWNER_THREAD(thread_);
    stats_.meshesHidden = count;
}

} // namespace vg
