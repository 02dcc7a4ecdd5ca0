#include "common/modal_workflow_layout.h"

#include "ui/style.h"
#include "utils/assert.h"

#include <algorithm>

namespace {

struct ModalWorkflowButtonMetrics {
    static constexpr float kHeight = 48;
    static constexpr float kBottom = 32;
    static constexpr float kMinimumWidth = 100;
    static constexpr float kTextPadding = 20;
    static constexpr float kGap = 16;
    static constexpr float kSqueezedLeft = 5;
    static constexpr float kSqueezedGap = 10;
    static constexpr float kSqueezedSlack = 20;
};

ModalWorkflowMessageKind modalWorkflowKind(const char16_t* glyph, uint32_t accent, bool busy) {
    return {glyph, ui::UIStyle::getCorporateColor(accent), busy};
}

} // namespace

const ModalWorkflowMessageKind& getModalWorkflowMessageKind(int kind) {
    using namespace ui::UICorporateColor;
    // Built on first use: the accent colours come from the style table.
    static const ModalWorkflowMessageKind kinds[kModalWorkflowMessageKindCount] = {
        {nullptr, UIColor{0, 0.604f, 0.929f, 1}, false}, modalWorkflowKind(nullptr, LightBlue, false),
        modalWorkflowKind(u"\uE899", LightBlue, false),  modalWorkflowKind(nullptr, Yellow, false),
        modalWorkflowKind(u"\uEB0C", Yellow, false),     modalWorkflowKind(u"\uEB08", Red, false),
        modalWorkflowKind(nullptr, Yellow, true),        modalWorkflowKind(u"\uEB0A", LightGreen, false),
    };
    const ModalWorkflowMessageKind& entry =
        kinds[kind >= 0 && kind < kModalWorkflowMessageKindCount ? kind : 0];
    const bool showsLeftIndicator = entry.busy;
    const bool showsIcon = !entry.busy && entry.glyph != nullptr;
    KV_CHECK(!(showsLeftIndicator && showsIcon));
    return entry;
}

float modalWorkflowMessageAreaHeight(ModalWorkflowBarResizing mode, float associatedValue, float textHeight,
                                     float currentHeight) {
    const float base = kModalWorkflowMessageBaseHeight;
    const bool specified = associatedValue != kModalWorkflowBarResizingNotSpecified;
    const float limit = specified ? associatedValue : 2 * base;
    switch (mode) {
    case ModalWorkflowBarResizing::Grow:
        return std::min(std::max({base, currentHeight, textHeight + 10}), limit);
    case ModalWorkflowBarResizing::Fit:
        return std::min(std::max(base, textHeight + 10), limit);
    case ModalWorkflowBarResizing::Custom:
        KV_CHECK_MSG(associatedValue != kModalWorkflowBarResizingNotSpecified,
                     "Can not use Custom Bar Height without specifying the height!");
        return associatedValue;
    }
    return 0;
}

ModalWorkflowBarButtons layoutModalWorkflowBarButtons(float width, float height, float leftMargin,
                                                      float rightMargin, bool hasButton1, float text1Width,
                                                      bool hasButton2, float text2Width) {
    using M = ModalWorkflowButtonMetrics;
    ModalWorkflowBarButtons out;
    const float y = height - M::kBottom - M::kHeight;
    const float w1 = std::max(M::kMinimumWidth, text1Width + 2 * M::kTextPadding);
    const float w2 = std::max(M::kMinimumWidth, text2Width + 2 * M::kTextPadding);
    const float x1 = width - (w1 + rightMargin);
    float lastX = x1;
    if (hasButton1) {
        out.button1 = {y, x1, y + M::kHeight, x1 + w1};
    }
    if (hasButton2) {
        const float x2 = hasButton1 ? x1 - (w2 + M::kGap) : width - (w2 + rightMargin);
        out.button2 = {y, x2, y + M::kHeight, x2 + w2};
        lastX = x2;
    }
    if (lastX < leftMargin && hasButton1 && hasButton2) {
        const float s = width / (w2 + w1 + M::kSqueezedSlack);
        out.button2 = {y, M::kSqueezedLeft, y + M::kHeight, M::kSqueezedLeft + s * w2};
        const float x = s * w2 + M::kSqueezedGap;
        out.button1 = {y, x, y + M::kHeight, x + s * w1};
        out.squeezed = true;
    }
    return out;
}
