#include "imagesetup/video_tab_recognizer.h"

#include <algorithm>
#include <cmath>

VideoTabRecognizer::~VideoTabRecognizer() {
    removeFromControl();
}

math::vec2 VideoTabRecognizer::toPicture(math::vec2 viewPoint) const {
    math::vec2 normalised{};
    captured_->viewToNormalized(&viewPoint, 1, &normalised);
    math::vec2 source{};
    captured_->toSource(&normalised, 1, &source);
    return source;
}

void VideoTabRecognizer::setViewSize(math::vec2 size) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (size.x != viewSize_.x || size.y != viewSize_.y) {
        captured_ = nullptr;
        dragging_ = false;
    }
    viewSize_ = size;
}

bool VideoTabRecognizer::handleEvent(video::VideoViewEvent& event, video::ViewInstanceSet* set) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (event.kind == video::kViewEventMouse && event.action == 0) {
        if (onWheel) {
            onWheel(event.wheel);
        }
        return true;
    }
    if (!event.hasPoint()) {
        return false;
    }
    const math::vec2 point{event.pointers[0].x, event.pointers[0].y};
    if (event.kind == video::kViewEventTouchBegin) {
        captured_ = nullptr;
        dragging_ = false;
        for (size_t i = 0; set != nullptr && i < set->size(); ++i) {
            if (set->at(i)->getBounds().contains(point.x, point.y)) {
                captured_ = set->at(i);
                break;
            }
        }
        if (captured_ == nullptr) {
            return false;
        }
        downX_ = static_cast<int16_t>(point.x);
        downY_ = static_cast<int16_t>(point.y);
        startPoint_ = toPicture(point);
        currentPoint_ = startPoint_;
        dragging_ = true;
        return true;
    }
    if (captured_ == nullptr) {
        return false;
    }
    if (event.kind == video::kViewEventTouchMove) {
        currentPoint_ = toPicture(point);
        return false;
    }
    if (event.kind != video::kViewEventTouchEnd) {
        return false;
    }
    video::ViewInstance* instance = captured_;
    if (instance->getBounds().contains(point.x, point.y)) {
        const math::vec2 up = toPicture(point);
        const float distance = std::hypot(point.x - downX_, point.y - downY_);
        if (rectanglesEnabled && distance > kRectangleDistance) {
            const math::vec2 a{std::clamp(startPoint_.x, 0.0f, 1.0f), std::clamp(startPoint_.y, 0.0f, 1.0f)};
            const math::vec2 b{std::clamp(up.x, 0.0f, 1.0f), std::clamp(up.y, 0.0f, 1.0f)};
            if (onRectangle) {
                onRectangle(std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y));
            }
        } else if (up.x >= 0 && up.x <= 1 && up.y >= 0 && up.y <= 1 && onTap) {
            onTap(up.x, up.y);
        }
    }
    captured_ = nullptr;
    dragging_ = false;
    return true;
}

int VideoTabRecognizer::draw(gfx::ICanvas* canvas, const video::VideoViewDrawInfo& info) {
    KV_ASSERT_OWNER_THREAD(thread_);
    (void)canvas;
    if (!rectanglesEnabled || !dragging_ || captured_ == nullptr || info.instanceSet == nullptr) {
        return 0;
    }
    math::vec2 corners[2] = {startPoint_, currentPoint_};
    video::VideoViewShape shape;
    shape.kind = video::kShapeRectangle;
    shape.count = 2;
    shape.points = corners;
    shape.strokeColour = kRectangleStroke;
    shape.fillColour = kRectangleFill;
    shape.width = 1;
    for (size_t i = 0; i < info.instanceSet->size(); ++i) {
        info.instanceSet->at(i)->addShape(info.drawStyle, shape);
    }
    return 0;
}
