#pragma once
// Warnings of the widgets about outside input they refused or repaired (a data source's inconsistent
// answer, a document's unsafe link or path): one line to the logger, never a fatal check.

#include "sys/log.h"

#include <cstring>

namespace ui {

inline void logWidgetWarning(const char* text) {
    sys::logger().log(sys::LogLevel::Warning, text, std::strlen(text));
}

} // namespace ui
