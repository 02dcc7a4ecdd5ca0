#pragma once

#include "app/app_fwd.h"
#include "math/types.h"
#include "sys/thread_checker.h"
#include "ui/ui_fwd.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Drives the application's window the way a user does, for tests: finds a view by its identifier or by the
// text it shows, taps, drags, types, presses keys and drops files by putting SDL events into SDL's queue,
// so that they take the real path through the window, the view manager and the views; waits until a view
// appears or goes; and takes a screenshot of the window.
//
// `frame` runs one pass of whatever loop shows the window (the application's main loop, or a test's
// update-and-render): the driver calls it while it waits. Without it, the driver only queues events.
//
// Thread: main thread only.

namespace app {

class ScreenDriver {
public:
    ScreenDriver(ui::UIWindowSDL& window, std::function<void()> frame);

    // The first visible view (neither hidden nor faded out), depth first from the root, whose identifier
    // equals `query` or whose text (label, button, text field, document) equals it, or a text field whose
    // title equals it; null when there is none.
    ui::UIView* find(const std::string& query) const;
    // The text a view shows (UTF-8; a document's headings and paragraphs a line each); empty for views
    // without text.
    static std::string textOf(const ui::UIView& view);
    // A label's text as its drawn rows show it, the rows apart by tabs; other views' text as textOf.
    static std::string rowsOf(const ui::UIView& view);
    // The view's frame in window coordinates (view units): x, y, width, height.
    static std::vector<float> frameOf(const ui::UIView& view);
    // The frame of the view `find` finds once the window is laid out, the place a tap on it would take;
    // empty when there is none.
    std::vector<float> placeOf(const std::string& query);
    // Whether a tap on the view is taken: it and every view it lies in are enabled.
    static bool isEnabled(const ui::UIView& view);

    // Lays the window out, then queues a press and a release at the centre of the view; false when it is
    // not found.
    bool tap(const std::string& query);
    // Queues a press at (x0, y0), moves in `steps` steps and a release at (x1, y1), in view units.
    void drag(math::vec2 from, math::vec2 to, int steps);
    // The same through every point in turn: a press at the first, `steps` moves to each next one and a
    // release at the last. Fewer than two points queue nothing.
    void drag(const std::vector<math::vec2>& points, int steps);
    // Queues only a press, or only a release, at a point in view units: frames run between them while the
    // pointer is held.
    void press(math::vec2 point);
    void release(math::vec2 point);
    // Queues a move of the pointer to a point in view units and a turn of the wheel there by `clicks` (a
    // mouse's notches, one event each as a real wheel's arrive; positive turns away from the user, which
    // zooms in).
    void wheel(math::vec2 point, int clicks);
    // Queues the text as text input (UTF-8), in chunks that fit SDL's event.
    void type(const std::string& text);
    // Queues a key press and release; names: "enter", "tab", "escape", "backspace", "left", "right", "up",
    // "down", "f1" .. "f12", or one ASCII letter. False for other names.
    bool key(const std::string& name);
    // Queues a file drop of the given paths, as the desktop delivers one.
    void drop(const std::vector<std::string>& paths);
    // Queues the window manager's close of the window.
    void close();

    // Runs frames until the view is there (present) or gone (!present); false when `timeoutMs` passed first.
    bool waitFor(const std::string& query, bool present, int timeoutMs);
    // Runs frames until the predicate holds; false when `timeoutMs` passed first.
    bool waitUntil(const std::function<bool()>& predicate, int timeoutMs);

    // The window's content as a PNG file; false when it could not be drawn or written.
    bool screenshot(const std::string& pngPath);
    // The window's content as RGBA8 rows; empty when it could not be drawn.
    std::vector<std::uint8_t> screenshotPixels(std::uint32_t* width, std::uint32_t* height);

private:
    void pushMouse(std::uint32_t type, math::vec2 point, bool pressed);

    ui::UIWindowSDL& window_;
    std::function<void()> frame_;
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls and tasks arrive
};

} // namespace app
