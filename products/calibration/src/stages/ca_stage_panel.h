#pragma once
// The side panel of a calibration stage: a column of titles, hints, buttons, value fields and result lines
// laid out top to bottom in the panel's width, with the stage's localised texts. A stage fills its panel once
// and then only changes texts, enabled states and selections.
//
// Main thread only.

#include "sys/thread_checker.h"
#include "ui/button.h"
#include "ui/label.h"
#include "ui/text_field.h"
#include "ui/text_id.h"
#include "ui/view.h"

#include <cstdint>
#include <memory>
#include <optional>

class CaStagePanel {
public:
    static constexpr float kWidth = 240;

    explicit CaStagePanel(ui::UIView& panel) : panel_(panel) {}

    // Text ids are the application's localised texts.
    std::shared_ptr<ui::UILabel> addTitle(const char* identifier, ui::TextId text);
    // Several lines in the panel's grey; `lines` rows high.
    std::shared_ptr<ui::UILabel> addHint(const char* identifier, ui::TextId text, int32_t lines);
    // Text that the stage fills, `lines` rows high; empty at first.
    std::shared_ptr<ui::UILabel> addValue(const char* identifier, int32_t lines = 1);
    std::shared_ptr<ui::UIButton> addButton(const char* identifier, ui::TextId text);
    // A field for a decimal number, titled with the text.
    std::shared_ptr<ui::UITextField> addNumberField(const char* identifier, ui::TextId text);

    // A button drawn filled while it is the chosen one of its group, outlined otherwise.
    static void showChosen(ui::UIButton& button, bool chosen);
    // A positive, finite decimal number ("2.5" or "2,5"); nothing for anything else.
    static std::optional<float> parsePositive(const char16_t* text);

private:
    std::shared_ptr<ui::UILabel> addLabel(const char* identifier, const char16_t* text, float height);

    ui::UIView& panel_;
    float y_ = 16;
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls and tasks arrive
};
