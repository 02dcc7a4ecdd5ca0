#pragma once
// What the update dialog shows of an available update: its title with the version, and the release notes'
// highlights as a document (a "Highlights" heading, then a bullet for each highlight that starts with a
// blank and a second-level heading for any other). The dialog itself fills these into its views.
// Main thread only.

#include "ui/ui_fwd.h"

#include <string>
#include <vector>

namespace app {

// "Update", a blank and the version, in the current language.
std::u16string makeUpdateDialogTitle(const std::u16string& version);

// Empties the document and fills it with the highlights; false (the dialog hides the document) when there
// are none. Empty highlights are skipped.
bool fillUpdateHighlights(ui::UIDocumentView& document, const std::vector<std::u16string>& highlights);

} // namespace app
