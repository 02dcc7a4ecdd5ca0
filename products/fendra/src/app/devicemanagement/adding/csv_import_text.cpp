#include "devicemanagement/adding/csv_import_text.h"

#include "common/modal_workflow_layout.h"
#include "ui/localized_strings.h"

namespace devicemanagement {

UIColor csvImportNotificationColor(int kind) {
    return getModalWorkflowMessageKind(kind).color;
}

std::u16string csvImportFormat(ui::TextId id, const std::vector<std::u16string>& values) {
    std::u16string text = ui::localized(id);
    std::size_t from = 0;
    for (const std::u16string& value : values) {
        std::size_t at = from;
        while (at + 1 < text.size() &&
               !(text[at] == u'%' && (text[at + 1] == u'd' || text[at + 1] == u's'))) {
            ++at;
        }
        if (at + 1 >= text.size()) {
            break;
        }
        text.replace(at, 2, value);
        from = at + value.size();
    }
    return text;
}

std::u16string csvImportNumber(std::size_t value) {
    const std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}

} // namespace devicemanagement
