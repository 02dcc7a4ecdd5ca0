#pragma once

// The generated string table (tools/string-table), language-major: entry = language * kLocalizedStringCount +
// id.

#include "ui/localized_strings.h"

namespace ui::detail {

extern const char16_t* const kLocalizedStrings[kLanguageCount * kLocalizedStringCount];

} // namespace ui::detail
