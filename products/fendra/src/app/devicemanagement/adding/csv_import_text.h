#pragma once
// Text helpers shared by the "Import from file" screens.

#include "ui/style.h"
#include "ui/text_id.h"

#include <cstddef>
#include <string>
#include <vector>

namespace devicemanagement {

// The accent colour of a message kind of the workflow frame: 4 warning, 5 error, 7 success.
UIColor csvImportNotificationColor(int kind);

// The text with each "%d" or "%s" replaced in turn by the next value, inserted as text.
std::u16string csvImportFormat(ui::TextId id, const std::vector<std::u16string>& values);

std::u16string csvImportNumber(std::size_t value);

} // namespace devicemanagement
