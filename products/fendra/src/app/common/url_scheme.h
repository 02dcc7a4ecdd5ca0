#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Registration of the application's URL scheme for the current user: a desktop entry
// "kelvara-url-handler.desktop" in $XDG_DATA_HOME/applications whose MimeType is
// x-scheme-handler/varnethcommissioning and whose Exec line starts this program with the URL, made the
// scheme's default handler with `xdg-mime default`. A registration whose file already holds exactly the
// expected entry is current and left alone; one that differs (the program moved) is written again.
//
// Main thread only.

inline constexpr char kUrlSchemeDesktopId[] = "kelvara-url-handler.desktop";

enum class UrlSchemeResult { Current, Written, Failed };

struct UrlSchemeRegistration {
    std::string dataHome;    // the XDG data folder
    std::string programPath; // absolute path of the running program
    // Runs a program with its arguments (no shell) and answers whether it exited with 0.
    std::function<bool(const std::vector<std::string>& argv)> run;
};

// The Exec value: the program path quoted and escaped by the Desktop Entry rules, then " %u". False for a
// path that is empty, not absolute or holds control characters.
bool makeUrlSchemeExecLine(std::string_view programPath, std::string& out);
// The whole desktop entry for an Exec value.
std::string makeUrlSchemeDesktopEntry(const std::string& execLine);
// The XDG data folder of the user ($XDG_DATA_HOME when absolute, else ~/.local/share); empty when unknown.
std::string urlSchemeDataHome();
// The running program's path (/proc/self/exe); empty when it cannot be read.
std::string urlSchemeProgramPath();
// Spawns argv[0] from PATH with posix_spawn and waits for it.
bool runUrlSchemeTool(const std::vector<std::string>& argv);

UrlSchemeResult registerUrlScheme(const UrlSchemeRegistration& registration);
