#pragma once

#include "ui/any_data.h"

#include <cstddef>
#include <string>
#include <string_view>

// What a project file or URL handed to the program turns into: a project import for the start screen, or a
// sign-in redirect for the cloud account. Main thread only.

// A project file to import, handed to the controller that appears.
class ImportTransitionData final : public ui::AnyData {
public:
    explicit ImportTransitionData(std::string path) : path_(std::move(path)) {}
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// The extension of project files, compared byte for byte (without the dot).
inline constexpr char kProjectFileExtensionName[] = "kelvx";
inline constexpr char kAppUrlScheme[] = "varnethcommissioning";

// True when the text, read as a file path (backslashes as slashes), has the extension "kelvx".
bool isProjectFile(std::string_view text);

// The sign-in this instance started, against which a handed-over URL is checked: only a URL of the
// application's scheme whose host and "state" query value match a pending sign-in is passed on; the match
// is used up. Anything else is logged and dropped, so another program cannot inject a redirect.
class SignInRedirectGate {
public:
    // A sign-in is pending with the redirect's host and the random state it sent along.
    void expect(std::string host, std::string state);
    void cancel();
    bool isPending() const { return !state_.empty(); }
    // True when the URL completes the pending sign-in (which then ends).
    bool accept(std::string_view url);

private:
    std::string host_;
    std::string state_;
};
