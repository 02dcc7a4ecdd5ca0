#pragma once

// Ways through the program's screens that several program tests take, driven over the test-control socket:
// typing into the field that has the focus, a new project created from the start screen, and a program
// started with the desktop's file chooser answering a file of the test's (a mock portal on a private bus).

#include "support/kelvara_process.h"
#include "support/private_dbus.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace testing_support {

// Waits until a view has the keyboard focus, then types `text` into it.
inline bool kelvaraTypeIntoFocus(const KelvaraProcess& program, const std::string& text, int timeoutMs) {
    const bool focused = kelvaraWaitUntil(
        [&] {
            const std::string answer = program.command("focused");
            return answer.rfind("ok ", 0) == 0 && answer.size() > 3;
        },
        timeoutMs);
    return focused && program.command("type " + text) == "ok";
}

// The frame of a view (x, y, width, height in view units); empty when it is not there.
inline std::vector<float> kelvaraFrameOf(const KelvaraProcess& program, const std::string& query) {
    std::istringstream answer(program.command("find " + query));
    std::string ok;
    std::vector<float> frame(4);
    if (!(answer >> ok >> frame[0] >> frame[1] >> frame[2] >> frame[3]) || ok != "ok") {
        return {};
    }
    return frame;
}

// From the start screen to a new, empty project's workspace: the project's name and its password typed
// twice, then "Next" and "Done" of its settings.
inline void createKelvaraProject(const KelvaraProcess& program, const std::string& name,
                                 const std::string& password, int timeoutMs) {
    ASSERT_TRUE(program.tapUntilFound("Continue", "Create new", timeoutMs));
    ASSERT_TRUE(program.tapUntilFound("Create new", "Create new project", timeoutMs));
    ASSERT_TRUE(kelvaraTypeIntoFocus(program, name, timeoutMs));
    for (int entry = 0; entry < 2; ++entry) {
        ASSERT_EQ(program.command("key tab"), "ok");
        ASSERT_EQ(program.command("type " + password), "ok");
    }
    ASSERT_TRUE(program.tapUntilFound("OK", "projec0-1#UIButton", timeoutMs));
    ASSERT_TRUE(program.waitForAnswer("text projec0-1#UIButton", "ok Next", timeoutMs));
    ASSERT_TRUE(program.tapUntilFound("Next", "Done", timeoutMs));
    ASSERT_TRUE(program.tapUntilGone("projec0-1#UIButton", timeoutMs));
}

// Types `text` into the search field of the network scan's results, which then lists only the rows that
// match it.
inline bool searchKelvaraScanResults(const KelvaraProcess& program, const std::string& text, int timeoutMs) {
    const bool focused = kelvaraWaitUntil(
        [&] {
            (void)program.command("tap networ0-A#UISearchBar");
            return program.command("focused") == "ok search0-1#UITextField";
        },
        timeoutMs);
    return focused && program.command("type " + text) == "ok";
}

// Picks the row of the network scan's results and adds it, until the results close. The cameras of other
// tests on the machine answer the standard scan too and may push the row below the list's visible area,
// where a tap misses it: the MAC address of a row "MAC: <address>" is searched for first, so that the row
// stands alone at the top. A tap on a picked row would let it go again, so the row is tapped only while
// "Add selected" (enabled with a selection) is off.
inline bool addScannedKelvaraCamera(const KelvaraProcess& program, const std::string& row, int timeoutMs) {
    const std::string macPrefix = "MAC: ";
    if (row.rfind(macPrefix, 0) == 0 &&
        !searchKelvaraScanResults(program, row.substr(macPrefix.size()), timeoutMs)) {
        return false;
    }
    const auto picked = [&] { return program.command("enabled Add selected") == "ok yes"; };
    const auto closed = [&] { return program.command("find Network scan results") == "error absent"; };
    return kelvaraWaitUntil(
        [&] {
            if (closed()) {
                return true;
            }
            if (!picked()) {
                program.command("tap " + row);
                kelvaraWaitUntil([&] { return picked() || closed(); }, 5000);
            }
            if (picked()) {
                program.command("tap Add selected");
            }
            return program.waitForAnswer("find Network scan results", "error absent", 5000);
        },
        timeoutMs);
}

// Accepts the camera's certificate on the overlay that "Accept certificate" opened: the certificate view's
// Accept button sits below the overlay's fold in the program's window, so it is scrolled up, then tapped,
// until `trusted` holds (the program, trusting the certificate now, logs in to the camera).
inline bool acceptKelvaraCertificate(const KelvaraProcess& program, const std::function<bool()>& trusted,
                                     int timeoutMs) {
    return kelvaraWaitUntil(
        [&] {
            if (trusted()) {
                return true;
            }
            if (program.command("settled") == "ok yes" &&
                program.command("find certvi0-4#UIButton").rfind("ok", 0) == 0) {
                program.command("drag 533 320 533 150");
                kelvaraWaitUntil([&] { return program.command("settled") == "ok yes"; }, timeoutMs);
                program.command("tap certvi0-4#UIButton");
                kelvaraWaitUntil(trusted, 5000);
            }
            return false;
        },
        timeoutMs);
}

// From the start screen into the project `name` (its password typed), then the camera's basic setup page with
// its certificate accepted until `trusted` holds; each tap waits for the window to settle.
inline bool openKelvaraProjectAndTrustItsCamera(const KelvaraProcess& program, const std::string& name,
                                                const std::string& password,
                                                const std::function<bool()>& trusted, int timeoutMs) {
    const auto tapUntil = [&](const std::string& query, const std::string& then) {
        return program.tapWhenSettledUntil(query, then, true, timeoutMs);
    };
    return tapUntil("Continue", "Select a project or create a new one.") &&
           tapUntil(name, "Enter password") && kelvaraTypeIntoFocus(program, password, timeoutMs) &&
           program.command("key enter") == "ok" && tapUntil("Basic setup", "Accept certificate") &&
           tapUntil("Accept certificate", "certvi0-4#UIButton") &&
           acceptKelvaraCertificate(program, trusted, timeoutMs);
}

// The window as the journey left it, kept in the build folder's journeys folder; then the program closed.
inline void closeKelvaraWithScreenshot(KelvaraProcess& program, const std::string& name, int timeoutMs) {
    std::filesystem::create_directories(KV_JOURNEY_SHOTS);
    EXPECT_EQ(program.command(std::string("screenshot ") + KV_JOURNEY_SHOTS + "/" + name + ".png"), "ok");
    EXPECT_EQ(program.command("close"), "ok");
    EXPECT_EQ(program.waitExit(timeoutMs), 0);
}

// The program started while the desktop's file chooser (the portal's OpenFile) answers with one file; the
// portal's log tells what it was asked.
class KelvaraWithFileChooser {
public:
    // `file` is an absolute path without characters that a URI escapes other than spaces; `variables` as
    // KelvaraProcess takes them.
    bool start(const KelvaraHome& home, const std::string& file, std::vector<std::string> arguments,
               std::vector<std::string> variables = {}) {
        log_ = home.root + "/portal.log";
        std::string uri = "file://";
        for (const char c : file) {
            uri += c == ' ' ? std::string("%20") : std::string(1, c);
        }
        const std::string parameters =
            "{\"answer\": \"open\", \"uris\": [\"" + uri + "\"], \"log\": \"" + log_ + "\"}";
        if (!portal_.start(std::string(KV_TEST_DATA_DIR) +
                               "/../../../../libs/app-toolkit/tests/data/dbus/file_chooser_portal.py",
                           {"-p", parameters}, "org.freedesktop.portal.Desktop", "portal")) {
            error_ = portal_.error();
            return false;
        }
        // The program finds the portal on its session bus, which it takes from the environment.
        const char* previous = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        const std::string saved = previous != nullptr ? previous : "";
        setenv("DBUS_SESSION_BUS_ADDRESS", portal_.address().c_str(), 1);
        program_ = std::make_unique<KelvaraProcess>(home, std::move(arguments), true, KV_KELVARA_PROGRAM,
                                                    std::move(variables));
        if (previous != nullptr) {
            setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), 1);
        } else {
            unsetenv("DBUS_SESSION_BUS_ADDRESS");
        }
        return program_->started();
    }
    KelvaraProcess& program() { return *program_; }
    const std::string& log() const { return log_; }
    const std::string& error() const { return error_; }

private:
    PrivateDbus portal_;
    std::unique_ptr<KelvaraProcess> program_;
    std::string log_;
    std::string error_;
};

} // namespace testing_support
