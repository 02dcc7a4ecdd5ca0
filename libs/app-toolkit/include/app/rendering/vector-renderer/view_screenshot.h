#pragma once

#include "app/app_fwd.h"
#include "ui/ui_fwd.h"
#include "vg/vg_fwd.h"

#include <cstdint>
#include <memory>

// Screenshots of views: a view and its subtree drawn into a bitmap target of the drawing context, handed
// out as a bitmap of the graphics context bound to that drawing context. The window's createScreenshot
// uses it, and so can anything that draws headless.
//
// The bitmap's pixel size is the view's size times the scale; its size in view units is the view's size
// (a resolution of 96 x scale dots per inch). It shows the view at its origin.
//
// Flags (those of UIWindow::createScreenshot):
//   kScreenshotDisplayPass   draw the way the frame does, surface caches included (they are brought up to
//                            date first); without it every view is drawn directly, ignoring its cache;
//   kScreenshotOpaque        clear to the view's resolved background colour instead of transparent black.
//
// Thread: the thread that owns the drawing context (the main thread). Called outside a frame it runs a
// vector frame of its own and executes it, so the bitmap's pixels are there on return; called while the
// drawing context is drawing (inside the window's frame), it nests a bitmap target into that frame.
//
// Empty result: the view is hidden, fully transparent or has no area; no graphics context is bound; the
// drawing context cannot make a surface of that size; the graphics context cannot wrap its image.

namespace app {

inline constexpr std::uint32_t kScreenshotDisplayPass = 1;
inline constexpr std::uint32_t kScreenshotOpaque = 2;

std::shared_ptr<UIBitmap> createViewScreenshot(vg_rs::Renderer* renderer, UIDrawContextImpl& drawContext,
                                               ui::UIView& view, std::uint32_t flags, float scale);

} // namespace app
