#include "utils/assert.h"

#include "utils/assertion_ui.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace utils {

namespace {

constexpr const char* kTitle = "Application Error";
constexpr const char* kIntroduction = "We are sorry, but the application halted due to an internal "
                                      "error.\nPlease contact support and provide the "
                                      "following information for further assistance:\n\n";
constexpr const char* kQuestion = "Copy information to clipboard & write dumpfile?";

// Written once at start-up before other threads exist, read only when a check fails.
char g_version[128] = "xx.xx.xx";
AssertionDumpCallback g_dumpCallback = nullptr;
const detail::AssertionUi* g_ui = nullptr;

// A check that fails while its own report is being shown must not recurse.
thread_local bool t_reporting = false;

bool hasDisplay() {
    const char* dialog = std::getenv("KV_ASSERT_DIALOG");
    if (dialog != nullptr && std::strcmp(dialog, "0") == 0) {
        return false;
    }
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
}

bool askWithMessageBox(const char* title, const char* text) {
    if (!hasDisplay()) {
        return false;
    }
    const SDL_MessageBoxButtonData buttons[] = {
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "No"},
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "Yes"},
    };
    const SDL_MessageBoxData data = {SDL_MESSAGEBOX_ERROR, nullptr, title, text, 2, buttons, nullptr};
    int answer = 0;
    if (SDL_ShowMessageBox(&data, &answer) != 0) {
        return false;
    }
    return answer == 1;
}

void copyWithSdl(const char* report) {
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0 && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        return;
    }
    SDL_SetClipboardText(report);
}

constexpr detail::AssertionUi kSystemUi = {askWithMessageBox, copyWithSdl};

void appendText(char* buffer, std::size_t size, const char* text) {
    const std::size_t used = std::strlen(buffer);
    if (used + 1 >= size) {
        return;
    }
    std::snprintf(buffer + used, size - used, "%s", text);
}

} // namespace

namespace detail {

void formatAssertionTexts(AssertionTexts& texts, const char* file, int line, const char* condition,
                          const char* version, const char* format, va_list args) {
    texts.message[0] = '\0';
    if (format != nullptr) {
        std::vsnprintf(texts.message, sizeof texts.message, format, args);
    }
    // Cutting the report at the buffer's end is intended.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-truncation"
#endif
    std::snprintf(texts.report, sizeof texts.report,
                  "Condition \"%s\" failed!\n%s\n\nFile: \t%s:%d\nVersion: \t %s\n\n",
                  condition != nullptr ? condition : "", texts.message, file != nullptr ? file : "", line,
                  version);
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif
    texts.box[0] = '\0';
    appendText(texts.box, sizeof texts.box, kIntroduction);
    appendText(texts.box, sizeof texts.box, texts.report);
    appendText(texts.box, sizeof texts.box, kQuestion);
}

void setAssertionUi(const AssertionUi* ui) {
    g_ui = ui;
}

} // namespace detail

void reportAssertionFailure(const char* file, int line, const char* condition, const char* format, ...) {
    if (t_reporting) {
        std::fprintf(stderr, "Condition \"%s\" failed while reporting a failed check (%s:%d)\n",
                     condition != nullptr ? condition : "", file != nullptr ? file : "", line);
        std::abort();
    }
    t_reporting = true;

    detail::AssertionTexts texts;
    va_list args;
    va_start(args, format);
    detail::formatAssertionTexts(texts, file, line, condition, g_version, format, args);
    va_end(args);

    // The report always reaches stderr, so that it is kept even where no one can answer the box.
    std::fprintf(stderr, "%s: %s\n", kTitle, texts.box);
    std::fflush(stderr);

    const detail::AssertionUi& ui = g_ui != nullptr ? *g_ui : kSystemUi;
    if (ui.ask(kTitle, texts.box)) {
        ui.copyToClipboard(texts.report);
        if (g_dumpCallback != nullptr) {
            g_dumpCallback();
        }
    }
    // Ends the process the way an unhandled non-continuable error would, so the crash handler sees it.
    std::abort();
}

void setAssertionHandlerInfo(const char* version, AssertionDumpCallback dumpCallback) {
    if (version != nullptr) {
        std::snprintf(g_version, sizeof g_version, "%s", version);
    }
    g_dumpCallback = dumpCallback;
}

} // namespace utils
