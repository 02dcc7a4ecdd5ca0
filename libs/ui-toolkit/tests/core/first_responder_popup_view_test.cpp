// The first-responder popup's own drawing: a bitmap redrawn when its size settles, and the outline kept as a
// polygon of the drawing context for as long as the popup's shape stays the same.

#include "support/recording_draw_context.h"
#include "ui/first_responder_popup_view.h"

#include <gtest/gtest.h>

namespace {

using testing_support::RecordingDrawContext;
using ui::makeSharedView;
using ui::UIFirstResponderPopupView;

int popupStrokes(const RecordingDrawContext& context) {
    int strokes = 0;
    for (const RecordingDrawContext::Call& call : context.calls) {
        if (call.name == "strokePolygon") {
            ++strokes;
            EXPECT_NEAR(call.color.r, 162.0f / 255.0f, 1e-4f);
            EXPECT_NEAR(call.color.g, 186.0f / 255.0f, 1e-4f);
            EXPECT_NEAR(call.color.b, 210.0f / 255.0f, 1e-4f);
            EXPECT_EQ(call.color.a, 1.0f);
        }
    }
    return strokes;
}

TEST(FirstResponderPopupView, KeepsItsOutlinePolygonUntilItsShapeChanges) {
    auto popup = makeSharedView<UIFirstResponderPopupView>("frpopu9-1#UIFirstResponderPopupView");
    EXPECT_EQ(popup->getCacheRenderModeRaw(), ui::CRM_BitmapRedrawOnResize);
    RecordingDrawContext context;

    popup->onDraw(context);
    popup->onDraw(context);
    EXPECT_EQ(context.livePolygons(), 1);
    EXPECT_EQ(popupStrokes(context), 2);

    // A new size or the arrow moving to the other side makes a new outline and releases the old one.
    popup->setSize({120, 40});
    popup->onDraw(context);
    EXPECT_EQ(context.livePolygons(), 1);
    EXPECT_EQ(context.releasedPolygons, 1);

    // Released with the view's graphics resources (before its drawing context goes away).
    popup->releaseSurfaceCache(false);
    EXPECT_EQ(context.livePolygons(), 0);
    EXPECT_EQ(context.releasedPolygons, 2);
    popup->onDraw(context);
    EXPECT_EQ(context.livePolygons(), 1);
    popup->releaseSurfaceCache(false);
}

} // namespace
