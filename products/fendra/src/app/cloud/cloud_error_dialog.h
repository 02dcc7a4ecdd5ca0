#pragma once

#include "cloud/cloud_error_rows.h"
#include "fendra_fwd.h"
#include "ui/dialog.h"
#include "ui/ui_fwd.h"
#include "utils/fixed_function.h"

#include <cstdint>
#include <memory>
#include <string>

// A dialog that lists cloud errors under a message line; it closes itself when nothing is left to show.
// The owner decides what a row's button does (`onAction` receives the entry's index in the error list).
//
// Main thread only.

class CloudErrorDialog final : public ui::UIDialog {
public:
    // Throws std::invalid_argument without an error list.
    CloudErrorDialog(CloudErrorManager* errors, const CloudErrorFilter& filter);
    ~CloudErrorDialog() override;

    std::shared_ptr<ui::UIView> createContentView(UISize containerSize) override;
    void prepareToShow() override;

    void setMessage(const std::u16string& text);
    void setListTitle(const char16_t* text);
    const std::u16string& getMessage() const { return message_; }
    const std::shared_ptr<CloudErrorViewController>& getList() const { return list_; }

    utils::FixedFunction<void(std::int32_t)> onAction;

private:
    std::shared_ptr<CloudErrorViewController> list_;
    std::shared_ptr<ui::UITextBox> messageBox_;
    std::u16string message_;
};
