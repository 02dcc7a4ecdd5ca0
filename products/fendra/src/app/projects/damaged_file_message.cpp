#include "projects/damaged_file_message.h"

#include "ui/localized_format.h"
#include "ui/text_id.h"
#include "utils/unicode.h"

namespace {} // namespace

std::u16string damagedFileMessage(const std::string& path) {
    std::u16string name(path.size(), u'\0');
    const std::size_t bytes =
        utils::convertUtf8ToUtf16(path.data(), path.size(), name.data(), name.size() * sizeof(char16_t));
    name.resize(bytes / sizeof(char16_t));
    return ui::formatLocalizedString(ui::TextId::FileDamagedCannotOpened, name);
}

std::u16string damagedProjectMessage(const char16_t* label) {
    return ui::formatLocalizedString(ui::TextId::ProjectDamagedCannotOpened,
                                     std::u16string(label != nullptr ? label : u""));
}
