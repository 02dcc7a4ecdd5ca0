// UITextField's side of the selection popup and the clipboard.
#include "ui/clipboard.h"
#include "ui/text_field.h"
#include "ui/text_field_selection_helper.h"
#include "ui/view_manager.h"

#include <algorithm>

namespace ui {

namespace {

constexpr std::int32_t kClipboardUnits = 512;

} // namespace

bool UITextField::showSelectionPopup(bool magnifier) {
    const std::shared_ptr<UITextFieldSelectionHelper>& popup = UITextFieldSelectionHelper::shared();
    auto self = std::static_pointer_cast<UITextField>(shared_from_this());
    popup->setOwner(self);
    summonsKeyboard_ = true;
    if (!popup->update(magnifier)) {
        return false;
    }
    if (UIViewManager* manager = getUIViewManager()) {
        manager->showFirstResponderPopup(popup, self);
    }
    return true;
}

void UITextField::dismissSelectionPopup() {
    UIViewManager* manager = getUIViewManager();
    if (manager == nullptr) {
        return;
    }
    manager->hideFirstResponderPopup(this);
}

std::int32_t UITextField::copySelection(char16_t* buffer, std::int32_t capacity, bool cut) {
    // A password never leaves its field, masked or revealed.
    if (secure_) {
        return 0;
    }
    char16_t own[kClipboardUnits];
    char16_t* target = buffer != nullptr ? buffer : own;
    const std::int32_t room = buffer != nullptr ? std::min(capacity, kClipboardUnits) : kClipboardUnits;
    std::int32_t length = 0;
    std::int32_t result = 0;
    if (room > 0 && storage_->copySelectedText(target, room, &length) &&
        writeClipboardText(kClipboardFormatText, target, (length + 1) * 2)) {
        result = length + 1;
    }
    if (cut) {
        storage_->handleEditCommand(7, 0, false);
    }
    return result;
}

bool UITextField::paste() {
    char16_t buffer[kClipboardUnits];
    const std::int32_t bytes = readClipboardText(kClipboardFormatText, buffer, sizeof(buffer));
    if (bytes <= 0) {
        return false;
    }
    const std::int32_t units = std::min(bytes / 2, kClipboardUnits - 1);
    buffer[units] = 0;
    std::int32_t kept = 0;
    for (std::int32_t i = 0; i < units && buffer[i] != 0; ++i) {
        if (buffer[i] != u'\t' && buffer[i] != u'\n' && buffer[i] != u'\r') {
            buffer[kept++] = buffer[i];
        }
    }
    buffer[kept] = 0;
    storage_->insertText(buffer);
    revealUpdate(false);
    return true;
}

} // namespace ui
