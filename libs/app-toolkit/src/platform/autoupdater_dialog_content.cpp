#include "platform/autoupdater_dialog_content.h"

#include "ui/document_view.h"
#include "ui/localized_strings.h"
#include "ui/style.h"

namespace app {

namespace {

constexpr std::uint32_t kUpdateHeadingPaletteColor = 23;
constexpr char16_t kUpdateBullet[] = u"\u2022";

} // namespace

std::u16string makeUpdateDialogTitle(const std::u16string& version) {
    std::u16string title = ui::localized(ui::TextId::UpdateTitle);
    title += u' ';
    title += version;
    return title;
}

bool fillUpdateHighlights(ui::UIDocumentView& document, const std::vector<std::u16string>& highlights) {
    document.clear();
    if (highlights.empty()) {
        return false;
    }
    document.setHeadingColor(ui::UIStyle::getColor(kUpdateHeadingPaletteColor));
    document.addHeading(ui::localized(ui::TextId::Highlights), true);
    for (const std::u16string& highlight : highlights) {
        if (highlight.empty()) {
            continue;
        }
        if (highlight[0] == u' ') {
            document.addListItem(highlight.c_str() + 1, 1, kUpdateBullet, true);
        } else {
            document.addSubheading(highlight.c_str(), true);
        }
    }
    return true;
}

} // namespace app
