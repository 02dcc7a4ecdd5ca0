#pragma once

#include "app/app_fwd.h"
#include "app/platform/screen_driver.h"
#include "sys/sys_fwd.h"
#include "sys/thread_checker.h"

#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

// The screen driver over a socket, so that tests can drive the program they started: an AF_UNIX stream
// socket (mode 0600) at a path the test chooses, answering processes of this user only (SO_PEERCRED).
// The program listens only when it is started with the test-control variable set (KELVARA_TEST_CONTROL,
// the socket's path); the shipped behaviour is unchanged otherwise.
//
// One command per connection: a line of text, answered by one line, "ok[ detail]" or "error detail".
//   find <query>            ok x y width height (view units) | error absent
//   text <query>            ok <text shown by the view>
//   rows <query>            ok <a label's text as its rows show it, tab between rows>
//   enabled <query>         ok yes | ok no (whether the view and the views it lies in take taps)
//   tap <query>             queues a press and release at the view's centre (also on a disabled view,
//                           which ignores it; a view that changes before the queued tap is handled
//                           takes it as it is then)
//   drag x0 y0 x1 y1        queues a drag in view units
//   wheel x y clicks        queues a pointer move to (x, y) in view units and a wheel turn there by a
//                           whole number of notches, 1 to 64 either way (positive away from the
//                           user), one wheel event per notch as a real wheel gives them
//   type <text>             queues text input
//   key <name>              queues a key press (see ScreenDriver::key)
//   drop <path>             queues a file drop of one path
//   focused                 ok <identifier of the view with the keyboard focus>
//   focusframe              ok x y width height of the view with the keyboard focus; error none
//   close                   queues the window manager's close
//   screenshot <png path>   writes the window's content
//   frames                  ok <frames the window has drawn>
//   settled                 ok yes | ok no (whether view animations that come to an end still run: a
//                           tap lands where a view ends up only once they are done; one that repeats
//                           until it is answered, a pulsing hint, does not count)
//   handled                 ok yes | ok no (whether the window has taken every input queued so far and
//                           the main loop has then run a whole pass: the tasks the input posted have run
//                           and the frame it asked for is drawn)
//   delay <ms>              holds each later tap that long before it is queued (0, the default, holds
//                           none; at most a minute): a stand-in for a main loop that is slow to take it
//   state                   ok running | ok closing (a close waits for a subscriber)
//   task begin | task end   a stand-in for a running export: while it runs, a close is refused
// The queued input is handled in the following passes; tests poll "handled" until it was taken, then "find"
// until the effect shows.
//
// Thread: main thread; poll runs once per main-loop pass and never blocks for long.

namespace app {

class ScreenControlServer {
public:
    // The environment variable that names the socket's path.
    static constexpr const char* kVariable = "KELVARA_TEST_CONTROL";

    ScreenControlServer(LinuxApp& application, const std::string& socketPath, uid_t acceptedUid = ::getuid());
    ~ScreenControlServer();
    ScreenControlServer(const ScreenControlServer&) = delete;
    ScreenControlServer& operator=(const ScreenControlServer&) = delete;

    bool listening() const { return listenFd_ >= 0; }
    void poll();
    // The answer to one command line (without its newline).
    std::string execute(const std::string& line);

private:
    // A tap held back by "delay" until its time comes.
    struct HeldTap {
        std::uint64_t dueMs;
        std::string query;
    };

    static void onAppState(sys::AppState* state, void* context, void* argument);
    std::string executeInput(const std::string& command, const std::string& argument);
    // Queues the input of one command other than a tap; "ok" or why it was refused.
    std::string queueInput(const std::string& command, const std::string& argument);
    // Follows the queued input through the main loop; runs at the start of each poll, after the window
    // took its events of the pass and a whole pass after the previous poll.
    void followInput();
    // Marks the end of the input queued so far in the window's event queue.
    void queueInputMark();
    bool inputMarkQueued() const;

    LinuxApp& application_;
    ScreenDriver driver_;
    std::string path_;
    uid_t acceptedUid_;
    int listenFd_ = -1;
    bool taskRunning_ = false;
    bool subscribed_ = false;
    // The event type of the marks behind queued input (an SDL user event type; 0 when none was free).
    std::uint32_t inputMarkType_ = 0;
    // Input commands are counted: queued, taken by the window (its mark left the event queue), and
    // handled (a whole pass of the main loop ran after it was taken).
    std::uint64_t inputQueued_ = 0;
    std::uint64_t inputTaken_ = 0;
    std::uint64_t inputHandled_ = 0;
    int tapDelayMs_ = 0;
    std::vector<HeldTap> heldTaps_;
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls and tasks arrive
};

} // namespace app
