#pragma once

#include <cstdarg>
#include <cstddef>

// Internals of the fatal-check handler, split out so that the texts and the answer paths can be tested.

namespace utils::detail {

inline constexpr std::size_t kAssertionMessageSize = 512;
inline constexpr std::size_t kAssertionReportSize = 512;
inline constexpr std::size_t kAssertionBoxSize = 1024;

struct AssertionTexts {
    char message[kAssertionMessageSize];
    // What the user may copy: condition, message, location and version.
    char report[kAssertionReportSize];
    // The introduction, the report and the question shown in the box.
    char box[kAssertionBoxSize];
};

void formatAssertionTexts(AssertionTexts& texts, const char* file, int line, const char* condition,
                          const char* version, const char* format, va_list args);

// How the handler talks to the user.
struct AssertionUi {
    // Shows `text` under `title` with Yes/No buttons; true when the user answered Yes.
    bool (*ask)(const char* title, const char* text);
    void (*copyToClipboard)(const char* report);
};

// Null restores the system's own user interface (an SDL message box, or stderr alone without a display).
void setAssertionUi(const AssertionUi* ui);

} // namespace utils::detail
