#include "utils/assert.h"
#include "video/view/video_view_control.h"
#include "video/view/video_view_roi_state.h"

#include <cstring>

namespace video {

bool ViewInstance::addShape(VideoViewDrawStyle* style, const VideoViewShape& shape) {
    constexpr size_t extraSizeForPolygons = 1;
    auto isFull = [&] {
        return shapeCount_ >= SHAPE_SIZE || poolUsed_ + shape.count + extraSizeForPolygons > VTX_SIZE;
    };
    if (isFull()) {
        if (style == nullptr) {
            return false;
        }
        flushShapes(style);
    }
    const size_t size = poolUsed_ + shape.count;
    KV_CHECK_MSG(shapeCount_ < SHAPE_SIZE && size + extraSizeForPolygons < VTX_SIZE + 1,
                 "shapes_.size() < SHAPE_SIZE && size + extraSizeForPolygons < VTX_SIZE");
    VideoViewShape& stored = shapes_[shapeCount_++];
    stored = shape;
    stored.points = pool_ + poolUsed_;
    if (shape.count > 0 && shape.points != nullptr) {
        std::memcpy(stored.points, shape.points, sizeof(math::vec2) * shape.count);
    }
    poolUsed_ += shape.count + (shape.kind == kShapePolygon ? 1 : 0);
    return true;
}

void ViewInstance::toSource(const math::vec2* points, size_t count, math::vec2* out) const {
    if (out != points) {
        std::memmove(out, points, sizeof(math::vec2) * count);
    }
}

size_t ViewInstance::fromSource(const math::vec2* points, size_t count, math::vec2* out) const {
    if (out != points) {
        std::memmove(out, points, sizeof(math::vec2) * count);
    }
    return count;
}

void ViewInstance::viewToNormalized(const math::vec2* points, size_t count, math::vec2* out) const {
    for (size_t i = 0; i < count; ++i) {
        out[i] = {(points[i].x - bounds_.left) / bounds_.width(),
                  (points[i].y - bounds_.top) / bounds_.height()};
    }
}

void ViewInstance::normalizedToView(const math::vec2* points, size_t count, math::vec2* out) const {
    for (size_t i = 0; i < count; ++i) {
        out[i] = {bounds_.left + bounds_.width() * points[i].x, bounds_.top + bounds_.height() * points[i].y};
    }
}

void ViewInstance::highlight() {
    if (control_ != nullptr) {
        control_->highlightActiveInstance(this);
    }
}

void ViewInstance::flushShapes(VideoViewDrawStyle* style) {
    if (style != nullptr && shapeCount_ > 0) {
        math::vec2 mapped[VTX_SIZE + 1];
        size_t clipped = 0;
        for (size_t s = 0; s < shapeCount_; ++s) {
            VideoViewShape& shape = shapes_[s];
            const size_t count = static_cast<size_t>(shape.count);
            size_t kept = fromSource(shape.points, count, mapped);
            if (kept != count && shape.kind == kShapePolygon && kept > 0) {
                mapped[kept] = mapped[0];
                ++kept;
            }
            // The pool keeps one spare point behind every polygon, so a closed outline still fits.
            normalizedToView(mapped, kept, shape.points);
            shape.count = kept;
            clipped += shape.clipToSource ? 1 : 0;
        }
        const size_t drawn = style->drawShapes(shapes_, shapeCount_, 2);
        if (drawn < shapeCount_ && style->canvas != nullptr && clipped > 0) {
            const math::vec2 unit[2] = {{0, 0}, {1, 1}};
            math::vec2 corners[2] = {};
            if (fromSource(unit, 2, corners) == 2) {
                normalizedToView(corners, 2, corners);
                style->canvas->pushClipRect(
                    gfx::CanvasRect{corners[0].x, corners[0].y, corners[1].x, corners[1].y});
                style->drawShapes(shapes_, shapeCount_, 1);
                style->canvas->popClipRect();
            }
        }
    }
    shapeCount_ = 0;
    poolUsed_ = 0;
}

void ViewInstance::activate() {
    if (control_ != nullptr && control_->activeInstance() != this) {
        control_->setActiveInstance(this);
        control_->highlightActiveInstance(this);
        control_->clearCapturedLayer();
    }
}

void ViewInstance::deactivate() {
    if (control_ != nullptr && control_->activeInstance() == this) {
        control_->setActiveInstance(nullptr);
    }
}

bool DefaultViewInstance::handleEvent(VideoViewEvent& event, math::vec2 point, ViewInstance* source) {
    (void)event;
    (void)point;
    (void)source;
    return false;
}

int DefaultViewInstance::draw(VideoViewDrawStyle* style, const VideoViewDrawParams& params) {
    const float bw = bounds_.width();
    const float bh = bounds_.height();
    if (bw <= 0 || bh <= 0 || params.size.x <= 0 || params.size.y <= 0) {
        pictureRect_ = kEmptyViewRect;
        return 0;
    }
    const float c = params.size.y / params.size.x;
    if (bh / bw > c) {
        const float top = bounds_.top + (bh - bw * c) / 2;
        pictureRect_ = {bounds_.left, top, bounds_.right, top + bw * c};
    } else {
        const float left = bounds_.left + (bw - bh / c) / 2;
        pictureRect_ = {left, bounds_.top, left + bh / c, bounds_.bottom};
    }
    if (style != nullptr) {
        style->drawImage(params, pictureRect_);
    }
    return 0;
}

ViewInstance* DefaultViewInstanceFactory::create(const ViewInstanceDescriptor& descriptor,
                                                 const ViewInstanceData* data) {
    ViewInstance* instance = nullptr;
    if (descriptor.kind == kViewInstanceRegionOfInterest) {
        instance = new VideoViewROIState(descriptor);
    } else {
        instance = new DefaultViewInstance(descriptor);
    }
    if (data != nullptr) {
        instance->setData(data);
    }
    return instance;
}

void DefaultViewInstanceFactory::destroy(ViewInstance* instance) {
    delete instance;
}

namespace {
// Never destroyed: a set held by an object released at exit (after the statics made since its owner) still
// gives its instances back to it.
DefaultViewInstanceFactory& viewInstanceDefaultFactory() {
    static DefaultViewInstanceFactory* const factory = new DefaultViewInstanceFactory();
    return *factory;
}
} // namespace

ViewInstanceSet::ViewInstanceSet(ViewInstanceFactory* factory)
    : factory_(factory != nullptr ? factory : &viewInstanceDefaultFactory()) {
    instances_.reserve(16);
}

ViewInstanceSet::~ViewInstanceSet() {
    clear();
}

ViewInstance* ViewInstanceSet::createInstance(const ViewInstanceDescriptor& descriptor,
                                              const ViewInstanceData* data) {
    ViewInstance* instance = factory_->create(descriptor, data);
    if (instance != nullptr) {
        instances_.push_back(instance);
    }
    return instance;
}

void ViewInstanceSet::clear() {
    for (ViewInstance* instance : instances_) {
        factory_->destroy(instance);
    }
    instances_.clear();
}

} // namespace video
