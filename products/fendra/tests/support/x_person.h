#pragma once

// A person at the X server a test started: pointer moves and clicks and key strokes sent with the server's
// XTest extension, so that they reach the program as a real mouse's and keyboard's do (through the server
// and the program's event queue, at the place the pointer is), and the pixels of the screen read back.
// Places are in the window's view units; the window is found as the largest mapped top-level window.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace testing_support {

class XPerson {
public:
    XPerson();
    ~XPerson();
    XPerson(const XPerson&) = delete;
    XPerson& operator=(const XPerson&) = delete;

    // Connects to $DISPLAY and finds the program's window, which is `viewWidth` view units wide; false when
    // there is no display, no XTest or no window yet.
    bool attach(float viewWidth);
    // Moves the pointer there, waits a moment as a hand does, presses and releases the left button.
    void click(float x, float y);
    // The centre of a frame (x, y, width, height in view units).
    void clickCentre(const std::vector<float>& frame);
    void moveTo(float x, float y);
    // Presses the left button at the first point, moves the pointer to the second in `steps` even steps at
    // the pace of a hand and lets go there.
    void drag(float fromX, float fromY, float toX, float toY, int steps);
    // Turns the mouse wheel over the point by `notches`, each a click of its own: positive towards the
    // person (the content moves up, as scrolling down), negative away.
    void wheel(float x, float y, int notches);
    // Types printable ASCII text, with Shift where the character needs it.
    void type(const std::string& text);
    // One key by its X name ("Return", "Tab", "Escape", "space", "BackSpace"), with Shift when asked.
    void key(const std::string& name, bool shift = false);
    // The screen's pixel at a point in view units of the window, 0xRRGGBB.
    std::uint32_t pixelAt(float x, float y);
    // How many pixels of the frame (view units) differ from `colour` by more than `tolerance` in a channel.
    int pixelsUnlike(const std::vector<float>& frame, std::uint32_t colour, int tolerance);

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace testing_support
