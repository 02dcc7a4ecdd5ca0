#pragma once

#include "math/types.h"
#include "sys/thread_checker.h"
#include "ui/graphics_types.h"
#include "ui/ui_fwd.h"

#include <cstdint>
#include <memory>

// The toolkit's view of the native window: what only the platform window can do (handle, frame, screen
// size, screenshots, scale, screen coordinates, the custom caption) and the per-frame entry points through
// which the main loop updates and renders the interface. The base answers safe defaults for a window
// without a platform behind it (scale 1, identity screen conversion, full-screen mode, no screenshot).
//
// The window also carries its responsive metrics, which screens read to lay themselves out.
//
// Thread: main thread only.

namespace ui {

struct UIWindowMetrics {
    std::int32_t layoutMode = 0; // screens test for 1 to choose a compact variant
    std::int32_t sizeClass = 2;  // 0 small, 1 medium, 2 large
    float horizontalMargin = 32;
    float spacing = 32;
    std::int32_t columns = 12;
    float barHeight = 64;

    bool operator==(const UIWindowMetrics&) const = default;
};

struct UIWindowFrame {
    std::int32_t x = 0, y = 0, width = 0, height = 0;
};

struct UIWindowSize {
    std::int32_t width = 0, height = 0;
};

// 0 windowed, 1 maximised, 2 full screen.
struct UIWindowModeState {
    std::int32_t mode = 2;
    bool minimised = false;
};

// Colours of the caption buttons for the states 1, 2, 8 and 32; a bar height of 0 or less keeps the
// window's default.
struct UICaptionStyle {
    UIColor colors[4];
    float barHeight = 0;
};

struct UIWindowQueryResult {
    std::int32_t values[4] = {0, 0, 0, 0};
};

class UIWindow {
public:
    UIWindow() = default;
    UIWindow(const UIWindow&) = delete;
    UIWindow& operator=(const UIWindow&) = delete;
    virtual ~UIWindow() = default;

    virtual void* getNativeHandle() const { return nullptr; }
    virtual bool setFrame(std::int32_t, std::int32_t, std::int32_t, std::int32_t) { return false; }
    virtual UIWindowFrame getFrame() const { return {}; }
    virtual UIWindowSize getScreenSize() const { return {}; }
    virtual void setBackgroundColor(const UIColor&) {}
    virtual void render() = 0;
    virtual void update(std::uint32_t elapsedMs, std::uint64_t msSinceStart) = 0;
    virtual bool setWindowMode(std::int32_t) { return false; }
    virtual bool reservedSetter(bool) { return false; }
    virtual int reservedGetter() const { return 0; }
    virtual UIWindowModeState getWindowMode() const { return {}; }
    virtual void resize(std::int32_t, std::int32_t) {}
    virtual void setPreferredStyle(std::int32_t) {}
    virtual bool setCaptionStyle(const UICaptionStyle&) { return false; }
    virtual void setCaptionTop(float) {}
    virtual bool setCaptionVisible(bool) { return false; }
    // Asks to close the window as its caption's close button does (the application may still refuse);
    // a window without a platform behind it ignores the request.
    virtual void requestClose() {}
    virtual std::shared_ptr<UIBitmap> createScreenshot(UIView*, std::uint32_t) { return {}; }
    virtual math::vec2 convertToScreen(math::vec2 point) const { return point; }
    virtual float getScale() const { return 1.0f; }
    virtual bool setScale(float) { return false; }
    virtual UIWindowQueryResult reservedQuery(std::int32_t, std::int32_t) const { return {}; }

    const UIWindowMetrics* getMetrics() const { return &metrics_; }
    // Stores the metrics and answers whether they differ from the previous ones.
    bool setMetrics(const UIWindowMetrics& metrics);

    // The metric set for a client width in points, with the given layout mode.
    static UIWindowMetrics metricsForWidth(float widthPoints, std::int32_t layoutMode);

private:
    UIWindowMetrics metrics_;

protected:
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls and tasks arrive
};

} // namespace ui
