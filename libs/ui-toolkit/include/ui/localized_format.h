#pragma once

#include "ui/text_id.h"

#include <string>

namespace ui {

// The text of an id in the current language with its first "%d" or "%s" replaced by `value`. The value is
// inserted as text, never read as a format, so a name typed by the user or sent by a camera stays as it is.
std::u16string formatLocalizedString(TextId id, const std::u16string& value);

} // namespace ui
