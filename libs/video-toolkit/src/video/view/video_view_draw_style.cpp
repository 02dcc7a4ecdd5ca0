#include "gfx/render_system.h"
#include "utils/assert.h"
#include "video/view/video_view_control.h"

#include <algorithm>

namespace video {

gfx::CanvasColor shapeColour(uint32_t argb) {
    return gfx::CanvasColor{
        static_cast<float>((argb >> 16) & 0xFF) / 255.0f, static_cast<float>((argb >> 8) & 0xFF) / 255.0f,
        static_cast<float>(argb & 0xFF) / 255.0f, static_cast<float>((argb >> 24) & 0xFF) / 255.0f};
}

void VideoViewDrawStyleDefault::drawImage(const VideoViewDrawParams& params, const ViewRect& destination) {
    if (canvas == nullptr || params.image == 0) {
        return;
    }
    gfx::ImageDescriptor descriptor{};
    if (!gfx::rsGetImageDescriptor(gfx::ResourceHandle{static_cast<uint32_t>(params.image)}, &descriptor)) {
        return;
    }
    canvas->drawImage(
        params.image, descriptor.desc.width, descriptor.desc.height,
        gfx::CanvasRect{destination.left, destination.top, destination.right, destination.bottom},
        gfx::CanvasRect{params.imageRect[0], params.imageRect[1], params.imageRect[2], params.imageRect[3]},
        1.0f, 0.0f);
}

size_t VideoViewDrawStyleDefault::drawShapes(const VideoViewShape* shapes, size_t count, uint32_t passFlags) {
    size_t drawn = 0;
    for (size_t s = 0; s < count; ++s) {
        const VideoViewShape& shape = shapes[s];
        const bool wanted = shape.clipToSource ? (passFlags & 1) != 0 : (passFlags & 2) != 0;
        if (!wanted) {
            continue;
        }
        ++drawn;
        if (canvas == nullptr) {
            continue;
        }
        const int n = static_cast<int>(shape.count);
        const gfx::CanvasColor stroke = shapeColour(shape.strokeColour);
        const gfx::CanvasColor fill = shapeColour(shape.fillColour);
        switch (shape.kind) {
        case kShapePolyline:
            canvas->drawPolyline(shape.points, n, shape.width, stroke);
            break;
        case kShapeRectangle: {
            KV_CHECK_MSG(n == 2, "n == 2");
            const gfx::CanvasRect rect{std::min(shape.points[0].x, shape.points[1].x),
                                       std::min(shape.points[0].y, shape.points[1].y),
                                       std::max(shape.points[0].x, shape.points[1].x),
                                       std::max(shape.points[0].y, shape.points[1].y)};
            if ((shape.fillColour >> 24) != 0) {
                canvas->fillRect(rect, fill);
            }
            canvas->strokeRect(rect, stroke, shape.width);
            break;
        }
        case kShapePolygon:
            if ((shape.fillColour >> 24) == 0 || n < 3) {
                canvas->strokePolygon(shape.points, n, stroke, shape.width);
            } else {
                canvas->drawPolygon(shape.points, n, stroke, fill, shape.width);
            }
            break;
        default:
            break;
        }
        if (shape.markerStep != 0 && n >= 2) {
            const int step = std::min(static_cast<int>(shape.markerStep), n - 1);
            for (int i = 0; i < n; i += step) {
                const math::vec2 p = shape.points[i];
                canvas->fillRect(gfx::CanvasRect{p.x - 5, p.y - 5, p.x + 5, p.y + 5}, stroke);
            }
        }
    }
    return drawn;
}

} // namespace video
