#include "video/view/vca_display.h"

#include "video/deencap/vca_frame.h"
#include "video/device.h"
#include "video/session/video_manager.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace video {
namespace {

constexpr uint32_t kVcaRuleColour = 0xFFE20015;     // (255, 226, 0, 21)
constexpr uint32_t kVcaSelectedColour = 0xFF045D8C; // (255, 4, 93, 140)
constexpr uint32_t kVcaFaintColour = 0x66FFFFFF;    // (102, 255, 255, 255)
constexpr uint32_t kVcaArrowSelectedFill = 0xAA045D8C;
constexpr uint32_t kVcaArrowFill = 0xAAFFFFFF;
constexpr size_t kVcaArrowPoints = 6;
constexpr math::vec2 kVcaArrowShape[kVcaArrowPoints] = {{-0.1f, 0.0f}, {-0.3f, -0.5f}, {-0.6f, -0.5f},
                                                        {-0.4f, 0.0f}, {-0.6f, 0.5f},  {-0.3f, 0.5f}};

bool vcaBoxContains(const VcaObject& o, float x, float y) {
    return x >= o.left && x <= o.right && y >= o.top && y <= o.bottom;
}

// Even-odd rule over the closed outline.
bool vcaInsideOutline(const math::vec2* p, uint32_t n, float x, float y) {
    bool inside = false;
    for (uint32_t i = 0, j = n - 1; i < n; j = i++) {
        if ((p[i].y > y) != (p[j].y > y) &&
            x < (p[j].x - p[i].x) * (y - p[i].y) / (p[j].y - p[i].y) + p[i].x) {
            inside = !inside;
        }
    }
    return inside;
}

// The record on the heap: it is large (tens of kilobytes) for the main thread's stack in debug builds.
std::unique_ptr<VcaFrame> vcaReadRecord(IVideo* video) {
    auto record = std::make_unique<VcaFrame>();
    if (video == nullptr || !video->copyCurrentAnalytics(*record)) {
        return nullptr;
    }
    record->objectCount = std::min(record->objectCount, VcaFrame::kMaxObjects);
    return record;
}

uint8_t vcaDefaultRuleNumber(IVideo* video) {
    const Device* device = video->getStreamDescriptor().device;
    return device != nullptr ? device->getDefaultRuleNumber() : 0;
}

} // namespace

bool VCADisplay::outlineOf(const VcaFrame& record, const VcaObject& object, const math::vec2*& points,
                           uint32_t& count) {
    constexpr uint64_t poolFloats = uint64_t(VcaFrame::kMaxPoints) * 2;
    if (object.firstPoint % 2 != 0 ||
        uint64_t(object.firstPoint) + uint64_t(object.outlinePoints) * 2 > poolFloats) {
        return false;
    }
    static_assert(sizeof(record.points[0]) == sizeof(math::vec2));
    points = reinterpret_cast<const math::vec2*>(&record.points[object.firstPoint / 2][0]);
    count = object.outlinePoints;
    return true;
}

void VCADisplay::selectObjects(const uint32_t* ids, uint32_t n) {
    KV_ASSERT_OWNER_THREAD(thread_);
    selectedCount_ = std::min(n, kMaxSelected);
    for (uint32_t i = 0; i < selectedCount_; ++i) {
        selectedIds_[i] = ids[i];
    }
}

bool VCADisplay::isSelected(uint32_t id) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    for (uint32_t i = 0; i < selectedCount_; ++i) {
        if (selectedIds_[i] == id) {
            return true;
        }
    }
    return false;
}

bool VCADisplay::handleEvent(VideoViewEvent& event, ViewInstanceSet* set) {
    KV_ASSERT_OWNER_THREAD(thread_);
    (void)event;
    (void)set;
    return false;
}

int VCADisplay::draw(gfx::ICanvas* canvas, const VideoViewDrawInfo& info) {
    KV_ASSERT_OWNER_THREAD(thread_);
    (void)canvas;
    if (!enabled_ || video() == nullptr || info.instanceSet == nullptr) {
        return 0;
    }
    const std::unique_ptr<VcaFrame> record = vcaReadRecord(video());
    if (!record || record->objectCount == 0) {
        return 0;
    }
    for (uint32_t i = 0; i < record->objectCount; ++i) {
        const VcaObject& object = record->objects[i];
        VideoViewShape outline;
        outline.kind = kShapePolygon;
        outline.strokeColour = object.marker != 0                               ? kVcaRuleColour
                               : (selectedCount_ == 0 || isSelected(object.id)) ? kVcaSelectedColour
                                                                                : kVcaFaintColour;
        outline.width = 2.0f;
        outline.clipToSource = true;
        const math::vec2* points = nullptr;
        uint32_t count = 0;
        const bool hasOutline = outlineOf(*record, object, points, count);
        outline.points = const_cast<math::vec2*>(points);
        outline.count = hasOutline ? count : 0;
        for (size_t k = 0; k < info.instanceSet->size(); ++k) {
            ViewInstance& instance = *info.instanceSet->at(k);
            const math::vec2 box[2] = {{object.left, object.top}, {object.right, object.bottom}};
            math::vec2 mapped[2] = {};
            const bool visible =
                instance.fromSource(box, 2, mapped) == 2 && std::min(mapped[0].x, mapped[1].x) <= 1 &&
                std::max(mapped[0].x, mapped[1].x) >= 0 && std::min(mapped[0].y, mapped[1].y) <= 1 &&
                std::max(mapped[0].y, mapped[1].y) >= 0;
            if (visible) {
                if (outline.count > 0) {
                    instance.addShape(info.drawStyle, outline);
                }
            } else {
                addArrow(instance, info, object);
            }
        }
    }
    return 0;
}

void VCADisplay::addArrow(ViewInstance& instance, const VideoViewDrawInfo& info, const VcaObject& object) {
    const math::vec2 probe[3] = {{0.5f, 0.5f}, {0.7f, 0.5f}, {0.5f, 0.7f}};
    math::vec2 c[3] = {};
    instance.toSource(probe, 3, c);
    const math::vec2 t{(object.left + object.right) * 0.5f - c[0].x,
                       (object.top + object.bottom) * 0.5f - c[0].y};
    const float t2 = t.x * t.x + t.y * t.y;
    const float r1 = (c[1].x - c[0].x) * (c[1].x - c[0].x) + (c[1].y - c[0].y) * (c[1].y - c[0].y);
    const float r2 =
        std::min(r1, (c[2].x - c[0].x) * (c[2].x - c[0].x) + (c[2].y - c[0].y) * (c[2].y - c[0].y));
    if (!(t2 > 0.0f) || !std::isfinite(t2)) {
        return; // the object sits on the instance's centre: no direction to point in
    }
    const float s = std::sqrt(r2 / t2);
    const math::vec2 direction{c[0].x + s * t.x, c[0].y + s * t.y};
    math::vec2 p{};
    if (instance.fromSource(&direction, 1, &p) != 1) {
        return;
    }
    float cx = p.x - 0.5f;
    float cy = p.y - 0.5f;
    const float larger = std::max(std::fabs(cx), std::fabs(cy));
    if (!(larger > 0.0f)) {
        return;
    }
    cx /= larger;
    cy /= larger;
    const float f = std::max(instance.getMagnification(p), 1.0f);
    const ViewRect bounds = instance.getBounds();
    if (!(bounds.height() > 0.0f) || !(bounds.width() > 0.0f)) {
        return;
    }
    const float a = bounds.width() / bounds.height();
    const float q = std::min(a, 1.0f) / std::sqrt((a * cx) * (a * cx) + cy * cy) * 0.2f / f * 0.4f;
    const float px = 0.5f + 0.49f * cx;
    const float py = 0.5f + 0.49f * cy / f;
    math::vec2 arrow[kVcaArrowPoints];
    for (size_t i = 0; i < kVcaArrowPoints; ++i) {
        const math::vec2 v = kVcaArrowShape[i];
        arrow[i] = {px + v.x * q * cx - v.y * q * cy / a, py + v.x * q * cy + v.y * q * a * cx};
    }
    instance.toSource(arrow, kVcaArrowPoints, arrow);
    VideoViewShape shape;
    shape.kind = kShapePolygon;
    shape.count = kVcaArrowPoints;
    shape.points = arrow;
    shape.strokeColour = kVcaSelectedColour;
    shape.fillColour = isSelected(object.id) ? kVcaArrowSelectedFill : kVcaArrowFill;
    shape.width = 2.0f;
    instance.addShape(info.drawStyle, shape);
}

void VCADisplay::observeEvent(VideoViewEvent& event, ViewInstanceSet* set) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (!enabled_ || video() == nullptr || !event.hasPoint()) {
        return;
    }
    const math::vec2 point{event.pointers[0].x, event.pointers[0].y};
    if (event.kind == kViewEventTouchBegin) {
        tapStart_ = point;
    } else if (event.kind == kViewEventTouchEnd) {
        const float dx = point.x - tapStart_.x;
        const float dy = point.y - tapStart_.y;
        if (dx * dx + dy * dy < 5.0f) {
            pick(point, set);
        }
    }
}

void VCADisplay::pick(math::vec2 point, ViewInstanceSet* set) {
    if (set == nullptr) {
        return;
    }
    const uint32_t d = vcaDefaultRuleNumber(video());
    const std::unique_ptr<VcaFrame> record = vcaReadRecord(video());
    if (!record) {
        return;
    }
    uint32_t e = 0;
    for (size_t k = 0; k < set->size(); ++k) {
        const ViewInstance& instance = *set->at(k);
        math::vec2 source{};
        instance.viewToNormalized(&point, 1, &source);
        instance.toSource(&source, 1, &source);
        if (source.x < 0 || source.x > 1 || source.y < 0 || source.y > 1) {
            continue;
        }
        for (uint32_t i = 0; i < record->objectCount; ++i) {
            const VcaObject& object = record->objects[i];
            const math::vec2* points = nullptr;
            uint32_t count = 0;
            if (!vcaBoxContains(object, source.x, source.y) || !outlineOf(*record, object, points, count) ||
                count == 0 || !vcaInsideOutline(points, count, source.x, source.y)) {
                continue;
            }
            e = d;
            if (object.marker != 0) {
                e = object.marker;
                if (e != d) {
                    break;
                }
            }
        }
        if (e != 0 && selectionCallback) {
            selectionCallback(static_cast<uint8_t>(e & 0xFF));
        }
    }
}

} // namespace video
