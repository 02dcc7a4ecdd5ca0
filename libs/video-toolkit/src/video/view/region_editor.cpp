#include "video/view/region_editor.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace video {
namespace {

constexpr float kRegMinEdgeSquared = 6400.0f; // edges of 80 units or shorter are not shortened further

float regCross(math::vec2 o, math::vec2 a, math::vec2 b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

float regDistanceSquared(math::vec2 a, math::vec2 b) {
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    return dx * dx + dy * dy;
}

// Inside or on the triangle u, v, w (counter-clockwise).
bool regInTriangle(math::vec2 p, math::vec2 u, math::vec2 v, math::vec2 w) {
    return regCross(u, v, p) >= 0.0f && regCross(v, w, p) >= 0.0f && regCross(w, u, p) >= 0.0f;
}

} // namespace

bool regionContains(const std::vector<math::vec2>& polygon, math::vec2 point) {
    bool inside = false;
    const size_t n = polygon.size();
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
        const math::vec2 a = polygon[i];
        const math::vec2 b = polygon[j];
        if ((a.y > point.y) != (b.y > point.y) &&
            point.x < (b.x - a.x) * (point.y - a.y) / (b.y - a.y) + a.x) {
            inside = !inside;
        }
    }
    return inside;
}

RegionEditor::RegionEditor() {
    bounds_ = {std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
               std::numeric_limits<float>::min(), std::numeric_limits<float>::min()};
    transform_.setAlignment(0);
    transform_.setLimits(false, 4.0f);
    transform_.setViewSize({800, 600}, false, false);
    transform_.setMode(0);
}

RegionEditor::Region& RegionEditor::addRegion(Kind kind) {
    KV_ASSERT_OWNER_THREAD(thread_);
    Region region;
    region.kind = kind;
    const auto k = static_cast<size_t>(kind);
    region.serial = k < 3 ? ++counters_[k] : 0;
    regions_.push_back(std::move(region));
    return regions_.back();
}

void RegionEditor::clear() {
    KV_ASSERT_OWNER_THREAD(thread_);
    regions_.clear();
    std::fill(std::begin(counters_), std::end(counters_), 0u);
    selected_ = nullptr;
    selectedPoint_ = -1;
    activeTouch_ = kNoTouch;
    snapshot_.clear();
}

void RegionEditor::setTransformer(const IVideoViewStateTransform* converter) {
    KV_ASSERT_OWNER_THREAD(thread_);
    clear();
    converter_ = converter;
}

void RegionEditor::setBounds(const ViewRect& bounds) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (bounds.left == bounds_.left && bounds.top == bounds_.top && bounds.right == bounds_.right &&
        bounds.bottom == bounds_.bottom) {
        return;
    }
    const float ow = bounds_.width();
    const float oh = bounds_.height();
    // From the initial (empty) bounds there is nothing to map from: the points stay.
    if (ow > 0.0f && oh > 0.0f) {
        for (Region& region : regions_) {
            for (math::vec2& p : region.points) {
                p = {bounds.left + (p.x - bounds_.left) / ow * bounds.width(),
                     bounds.top + (p.y - bounds_.top) / oh * bounds.height()};
            }
        }
    }
    bounds_ = bounds;
}

RegionEditor::Region* RegionEditor::regionAt(math::vec2 point) {
    KV_ASSERT_OWNER_THREAD(thread_);
    for (Region& region : regions_) {
        if (region.kind != Kind::Segment && region.points.size() >= 3 &&
            regionContains(region.points, point)) {
            return &region;
        }
    }
    return nullptr;
}

math::vec2 RegionEditor::toView(math::vec2 p) const {
    return converter_ != nullptr ? converter_->stateToView(p) : p;
}

math::vec2 RegionEditor::toRegion(math::vec2 p) const {
    return converter_ != nullptr ? converter_->viewToState(p) : p;
}

bool RegionEditor::handleTouch(const VideoViewEvent& event) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (!editingEnabled_ || !event.hasPoint()) {
        return false;
    }
    const VideoViewPointer& pointer = event.pointers[0];
    const math::vec2 p = toRegion({pointer.x, pointer.y});
    const float contact = 0.0f; // the pointer records carry no contact size
    bool handled = false;
    int touchKind = 0;
    switch (event.kind) {
    case kViewEventTouchBegin:
        touchKind = ui::kTouchDown;
        handled = event.pointerCount == 1 && beginEdit(pointer, p, contact);
        break;
    case kViewEventTouchEnd:
        touchKind = ui::kTouchUp;
        if (selected_ != nullptr && selectedPoint_ >= 0 && activeTouch_ == static_cast<int64_t>(pointer.id) &&
            selected_->kind == Kind::Polygon) {
            simplify(*selected_, std::max(44.0f, 2.0f * contact));
        }
        activeTouch_ = kNoTouch;
        selectedPoint_ = -1;
        handled = selected_ != nullptr;
        break;
    case kViewEventTouchMove:
        touchKind = ui::kTouchMoved;
        handled = continueEdit(pointer, p);
        break;
    default:
        return false;
    }
    for (uint32_t i = 0; i < std::min(event.pointerCount, kMaxViewEventPointers); ++i) {
        const VideoViewPointer& each = event.pointers[i];
        transform_.touch(each.id, toRegion({each.x, each.y}), touchKind);
    }
    return handled;
}

bool RegionEditor::beginEdit(const VideoViewPointer& pointer, math::vec2 p, float contact) {
    if (selected_ != nullptr && activeTouch_ != kNoTouch) {
        return true;
    }
    // The nearest point of every region; on equal distance the later one.
    Region* nearestRegion = nullptr;
    int32_t nearestPoint = -1;
    float nearest = std::numeric_limits<float>::max();
    for (Region& region : regions_) {
        for (size_t i = 0; i < region.points.size(); ++i) {
            const float d = regDistanceSquared(region.points[i], p);
            if (d <= nearest) {
                nearest = d;
                nearestRegion = &region;
                nearestPoint = static_cast<int32_t>(i);
            }
        }
    }
    if (nearestRegion != nullptr && (nearestRegion->flags & kLocked) == 0) {
        const float hitRadius = contact < 1.0f ? 40.0f : 2.0f * (contact + 10.0f);
        const math::vec2 pointView = toView(nearestRegion->points[static_cast<size_t>(nearestPoint)]);
        const math::vec2 touchView{pointer.x, pointer.y};
        if (regDistanceSquared(pointView, touchView) <= hitRadius * hitRadius) {
            selected_ = nearestRegion;
            selectedPoint_ = nearestPoint;
            activeTouch_ = static_cast<int64_t>(pointer.id);
            return true;
        }
    }
    selectedPoint_ = -1;
    Region* hit = regionAt(p);
    if (hit == nullptr || (hit->flags & kLocked) != 0) {
        selected_ = nullptr;
        return false;
    }
    if (hit != selected_) {
        snapshot_ = hit->points;
        math::vec2 low{std::numeric_limits<float>::max(), std::numeric_limits<float>::max()};
        math::vec2 high{-std::numeric_limits<float>::max(), -std::numeric_limits<float>::max()};
        for (const math::vec2& q : snapshot_) {
            low = {std::min(low.x, q.x), std::min(low.y, q.y)};
            high = {std::max(high.x, q.x), std::max(high.y, q.y)};
        }
        snapshotOrigin_ = low;
        transform_.setContentSize({high.x - low.x, high.y - low.y});
        transform_.reset();
    }
    activeTouch_ = kWholeRegion;
    selected_ = hit;
    return true;
}

bool RegionEditor::continueEdit(const VideoViewPointer& pointer, math::vec2 p) {
    if (selected_ == nullptr) {
        return false;
    }
    if (selectedPoint_ < 0) {
        if (activeTouch_ != kWholeRegion || snapshot_.size() != selected_->points.size()) {
            return false;
        }
        // At rest the transform maps every point onto itself; moving fingers move, scale and turn it.
        for (size_t i = 0; i < snapshot_.size(); ++i) {
            selected_->points[i] = transform_.mapContentPoint(snapshot_[i]);
        }
        return true;
    }
    if (activeTouch_ == static_cast<int64_t>(pointer.id)) {
        dragPoint(p);
    }
    return true;
}

void RegionEditor::dragPoint(math::vec2 p) {
    std::vector<math::vec2>& points = selected_->points;
    const auto index = static_cast<size_t>(selectedPoint_);
    if (index >= points.size()) {
        return;
    }
    const std::vector<math::vec2> before = points;
    if (bounds_.right >= bounds_.left && bounds_.bottom >= bounds_.top) {
        p = {std::clamp(p.x, bounds_.left, bounds_.right), std::clamp(p.y, bounds_.top, bounds_.bottom)};
    }
    points[index] = p;
    switch (selected_->kind) {
    case Kind::Segment:
        if (points.size() >= 2 &&
            regDistanceSquared(points[index], points[index == 0 ? 1 : 0]) < kRegMinEdgeSquared) {
            points = before;
        }
        break;
    case Kind::Rectangle: {
        if (points.size() != 4) {
            break;
        }
        const math::vec2 d = points[index];
        math::vec2& next = points[(index + 1) % 4];
        const math::vec2 opposite = points[(index + 2) % 4];
        math::vec2& previous = points[(index + 3) % 4];
        auto project = [](math::vec2 v, math::vec2 from, math::vec2 to, math::vec2& unit) {
            const float dx = to.x - from.x;
            const float dy = to.y - from.y;
            const float length = std::sqrt(dx * dx + dy * dy);
            unit = length > 0.0f ? math::vec2{dx / length, dy / length} : math::vec2{0, 0};
            return (v.x - from.x) * unit.x + (v.y - from.y) * unit.y;
        };
        math::vec2 towardsFromNext{0, 0};
        math::vec2 towardsFromPrevious{0, 0};
        const float h = project(d, next, opposite, towardsFromNext);
        const float g = project(d, previous, opposite, towardsFromPrevious);
        const bool nextOk = regDistanceSquared(opposite, next) > kRegMinEdgeSquared || h < 0.0f;
        const bool previousOk = regDistanceSquared(opposite, previous) > kRegMinEdgeSquared || g < 0.0f;
        if (nextOk && previousOk) {
            next = {next.x + towardsFromNext.x * h, next.y + towardsFromNext.y * h};
            previous = {previous.x + towardsFromPrevious.x * g, previous.y + towardsFromPrevious.y * g};
        } else {
            points = before;
        }
        break;
    }
    case Kind::Polygon:
        if (isNotSimple(points)) {
            points = before;
        }
        break;
    }
}

void RegionEditor::simplify(Region& region, float threshold) const {
    if (region.points.size() < 4) {
        return;
    }
    const float t = static_cast<float>(static_cast<int16_t>(std::min(threshold, 32767.0f)));
    const float t2 = t * t;
    std::vector<math::vec2> kept{region.points[0]};
    math::vec2 running = region.points[0];
    math::vec2 reference = toView(running);
    for (size_t i = 1; i < region.points.size(); ++i) {
        const math::vec2 p = region.points[i];
        const math::vec2 view = toView(p);
        if (regDistanceSquared(view, reference) > t2) {
            kept.push_back(p);
            running = p;
            reference = view;
        } else {
            running = {(running.x + p.x) * 0.5f, (running.y + p.y) * 0.5f};
            reference = toView(running);
        }
    }
    if (kept.size() > 1 && regDistanceSquared(toView(region.points[0]), reference) < t2) {
        kept.pop_back();
    }
    // An outline drawn with points closer than the threshold would thin out to nothing: keep it whole.
    if (kept.size() < 3 || isNotSimple(kept)) {
        return;
    }
    region.points = std::move(kept);
}

bool RegionEditor::isNotSimple(const std::vector<math::vec2>& points) {
    const size_t n = points.size();
    if (n < 3) {
        return true;
    }
    float area2 = 0;
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
        area2 += points[j].x * points[i].y - points[i].x * points[j].y;
    }
    std::vector<size_t> remaining(n);
    for (size_t i = 0; i < n; ++i) {
        remaining[i] = area2 > 0.0f ? i : n - 1 - i;
    }
    size_t attempts = 2 * remaining.size();
    size_t v = 0;
    while (remaining.size() > 2) {
        if (attempts-- == 0) {
            return true;
        }
        const size_t count = remaining.size();
        const size_t u = v % count;
        const size_t m = (u + 1) % count;
        const size_t w = (u + 2) % count;
        const math::vec2 a = points[remaining[u]];
        const math::vec2 b = points[remaining[m]];
        const math::vec2 c = points[remaining[w]];
        bool ear = regCross(a, b, c) >= 1e-10f;
        for (size_t k = 0; ear && k < count; ++k) {
            if (k != u && k != m && k != w && regInTriangle(points[remaining[k]], a, b, c)) {
                ear = false;
            }
        }
        if (ear) {
            remaining.erase(remaining.begin() + static_cast<std::ptrdiff_t>(m));
            attempts = 2 * remaining.size();
        } else {
            v = u + 1;
        }
    }
    return false;
}

} // namespace video
