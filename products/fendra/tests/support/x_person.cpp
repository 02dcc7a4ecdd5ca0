#include "support/x_person.h"

// The X11 headers define macros (None, Bool) that other sources use as names: this file is compiled on its
// own.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

namespace testing_support {

namespace {

// A person's pace: the pointer rests a moment on a control before the button goes down, and the button is
// held as long as a click takes.
constexpr int kXPersonRestMs = 120;
constexpr int kXPersonHoldMs = 80;
constexpr int kXPersonKeyMs = 40;
// A dragging hand moves the pointer a step about every frame.
constexpr int kXPersonDragStepMs = 20;

void xPersonPause(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace

struct XPerson::State {
    Display* display = nullptr;
    Window window = 0;
    int originX = 0;
    int originY = 0;
    int width = 0;
    int height = 0;
    float scale = 1;
};

XPerson::XPerson() : state_(std::make_unique<State>()) {}

XPerson::~XPerson() {
    if (state_->display != nullptr) {
        XCloseDisplay(state_->display);
    }
}

bool XPerson::attach(float viewWidth) {
    State& s = *state_;
    if (s.display == nullptr) {
        s.display = XOpenDisplay(nullptr);
        if (s.display == nullptr) {
            return false;
        }
        int event = 0, error = 0, major = 0, minor = 0;
        if (!XTestQueryExtension(s.display, &event, &error, &major, &minor)) {
            return false;
        }
    }
    const Window root = DefaultRootWindow(s.display);
    Window parent = 0, rootReturn = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(s.display, root, &rootReturn, &parent, &children, &count)) {
        return false;
    }
    long best = 0;
    s.window = 0;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(s.display, children[i], &attributes) ||
            attributes.map_state != IsViewable) {
            continue;
        }
        const long area = long(attributes.width) * long(attributes.height);
        if (area > best) {
            best = area;
            s.window = children[i];
            s.width = attributes.width;
            s.height = attributes.height;
        }
    }
    if (children != nullptr) {
        XFree(children);
    }
    if (s.window == 0) {
        return false;
    }
    Window child = 0;
    XTranslateCoordinates(s.display, s.window, root, 0, 0, &s.originX, &s.originY, &child);
    s.scale = viewWidth > 0 ? float(s.width) / viewWidth : 1.0f;
    return true;
}

void XPerson::moveTo(float x, float y) {
    State& s = *state_;
    XTestFakeMotionEvent(s.display, -1, s.originX + int(std::lround(x * s.scale)),
                         s.originY + int(std::lround(y * s.scale)), CurrentTime);
    XFlush(s.display);
}

void XPerson::click(float x, float y) {
    State& s = *state_;
    moveTo(x, y);
    xPersonPause(kXPersonRestMs);
    XTestFakeButtonEvent(s.display, 1, True, CurrentTime);
    XFlush(s.display);
    xPersonPause(kXPersonHoldMs);
    XTestFakeButtonEvent(s.display, 1, False, CurrentTime);
    XFlush(s.display);
}

void XPerson::wheel(float x, float y, int notches) {
    State& s = *state_;
    moveTo(x, y);
    xPersonPause(kXPersonRestMs);
    // X reports the wheel as buttons 4 (away from the person) and 5 (towards).
    const unsigned int button = notches > 0 ? 5 : 4;
    for (int i = 0; i < std::abs(notches); ++i) {
        XTestFakeButtonEvent(s.display, button, True, CurrentTime);
        XTestFakeButtonEvent(s.display, button, False, CurrentTime);
        XFlush(s.display);
        xPersonPause(kXPersonHoldMs);
    }
}

void XPerson::drag(float fromX, float fromY, float toX, float toY, int steps) {
    State& s = *state_;
    moveTo(fromX, fromY);
    xPersonPause(kXPersonRestMs);
    XTestFakeButtonEvent(s.display, 1, True, CurrentTime);
    XFlush(s.display);
    xPersonPause(kXPersonHoldMs);
    const int count = std::max(1, steps);
    for (int i = 1; i <= count; ++i) {
        const float t = float(i) / float(count);
        moveTo(fromX + (toX - fromX) * t, fromY + (toY - fromY) * t);
        xPersonPause(kXPersonDragStepMs);
    }
    xPersonPause(kXPersonHoldMs);
    XTestFakeButtonEvent(s.display, 1, False, CurrentTime);
    XFlush(s.display);
}

void XPerson::clickCentre(const std::vector<float>& frame) {
    if (frame.size() == 4) {
        click(frame[0] + frame[2] / 2, frame[1] + frame[3] / 2);
    }
}

void XPerson::key(const std::string& name, bool shift) {
    State& s = *state_;
    const KeySym symbol = XStringToKeysym(name.c_str());
    const KeyCode code = XKeysymToKeycode(s.display, symbol);
    if (code == 0) {
        return;
    }
    const KeyCode shiftCode = XKeysymToKeycode(s.display, XK_Shift_L);
    if (shift) {
        XTestFakeKeyEvent(s.display, shiftCode, True, CurrentTime);
    }
    XTestFakeKeyEvent(s.display, code, True, CurrentTime);
    XFlush(s.display);
    xPersonPause(kXPersonKeyMs);
    XTestFakeKeyEvent(s.display, code, False, CurrentTime);
    if (shift) {
        XTestFakeKeyEvent(s.display, shiftCode, False, CurrentTime);
    }
    XFlush(s.display);
    xPersonPause(kXPersonKeyMs);
}

void XPerson::type(const std::string& text) {
    State& s = *state_;
    for (char c : text) {
        const KeySym symbol = static_cast<KeySym>(static_cast<unsigned char>(c));
        const KeyCode code = XKeysymToKeycode(s.display, symbol);
        if (code == 0) {
            continue;
        }
        // The character sits on the key's second level when the key's first symbol is another one.
        const bool shift = XkbKeycodeToKeysym(s.display, code, 0, 0) != symbol;
        const KeyCode shiftCode = XKeysymToKeycode(s.display, XK_Shift_L);
        if (shift) {
            XTestFakeKeyEvent(s.display, shiftCode, True, CurrentTime);
        }
        XTestFakeKeyEvent(s.display, code, True, CurrentTime);
        XTestFakeKeyEvent(s.display, code, False, CurrentTime);
        if (shift) {
            XTestFakeKeyEvent(s.display, shiftCode, False, CurrentTime);
        }
        XFlush(s.display);
        xPersonPause(kXPersonKeyMs);
    }
}

std::uint32_t XPerson::pixelAt(float x, float y) {
    State& s = *state_;
    XSync(s.display, False);
    XImage* image = XGetImage(s.display, s.window, int(std::lround(x * s.scale)),
                              int(std::lround(y * s.scale)), 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) {
        return 0;
    }
    const std::uint32_t pixel = std::uint32_t(XGetPixel(image, 0, 0)) & 0xFFFFFF;
    XDestroyImage(image);
    return pixel;
}

int XPerson::pixelsUnlike(const std::vector<float>& frame, std::uint32_t colour, int tolerance) {
    State& s = *state_;
    if (frame.size() != 4) {
        return -1;
    }
    const int x0 = std::max(0, int(std::lround(frame[0] * s.scale)));
    const int y0 = std::max(0, int(std::lround(frame[1] * s.scale)));
    const int x1 = std::min(s.width, int(std::lround((frame[0] + frame[2]) * s.scale)));
    const int y1 = std::min(s.height, int(std::lround((frame[1] + frame[3]) * s.scale)));
    if (x1 <= x0 || y1 <= y0) {
        return 0;
    }
    XSync(s.display, False);
    XImage* image =
        XGetImage(s.display, s.window, x0, y0, unsigned(x1 - x0), unsigned(y1 - y0), AllPlanes, ZPixmap);
    if (image == nullptr) {
        return -1;
    }
    int unlike = 0;
    for (int y = 0; y < y1 - y0; ++y) {
        for (int x = 0; x < x1 - x0; ++x) {
            const std::uint32_t p = std::uint32_t(XGetPixel(image, x, y));
            for (int shift = 0; shift < 24; shift += 8) {
                const int a = int((p >> shift) & 0xFF);
                const int b = int((colour >> shift) & 0xFF);
                if (std::abs(a - b) > tolerance) {
                    ++unlike;
                    break;
                }
            }
        }
    }
    XDestroyImage(image);
    return unlike;
}

} // namespace testing_support
