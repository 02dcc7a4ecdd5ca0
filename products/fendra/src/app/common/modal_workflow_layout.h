#pragma once
// The layout rules of the modal workflow frame, kept apart from its views: the message kinds with their
// icons and colours, the height of the message area under the title bar, and the placement of the two
// buttons at the bottom right. Main thread only.

#include "ui/graphics_types.h"
#include "ui/ui_rect.h"

#include <cstdint>

struct ModalWorkflowMessageKind {
    // A glyph of the toolkit's icon font, or null for no icon.
    const char16_t* glyph;
    UIColor color;
    // The busy indicator turns instead of an icon.
    bool busy;
};

inline constexpr int kModalWorkflowMessageKindCount = 8;
// Kinds outside 0 to 7 answer kind 0.
const ModalWorkflowMessageKind& getModalWorkflowMessageKind(int kind);

enum class ModalWorkflowBarResizing : std::int32_t {
    Grow = 0,   // never shrinks between layouts
    Fit = 1,    // follows the text
    Custom = 2, // exactly the associated value, which must be set
};
inline constexpr float kModalWorkflowBarResizingNotSpecified = -1.0f;
inline constexpr float kModalWorkflowMessageBaseHeight = 60;

// The message area's height for a message text `textHeight` high. `currentHeight` is the height it has now.
float modalWorkflowMessageAreaHeight(ModalWorkflowBarResizing mode, float associatedValue, float textHeight,
                                     float currentHeight);

struct ModalWorkflowBarButtons {
    // Empty rectangles for missing buttons.
    UIRect button1; // "Cancel" (rightmost)
    UIRect button2; // the step's action
    // Both did not fit between the margins: they were scaled down together and button 2 wraps.
    bool squeezed = false;
};

// Places the buttons in a root view of `width` x `height` with the left and right margins: each at least 100
// wide (its text width plus 40), 48 high, 32 above the bottom, button 2 left of button 1 with 16 between.
ModalWorkflowBarButtons layoutModalWorkflowBarButtons(float width, float height, float leftMargin,
                                                      float rightMargin, bool hasButton1, float text1Width,
                                                      bool hasButton2, float text2Width);
