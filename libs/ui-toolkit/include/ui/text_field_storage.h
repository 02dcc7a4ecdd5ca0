#pragma once
// The two contracts between a text field and the storage that keeps its text: IUITextFieldStorage, which
// the field calls to read and edit text and selection, and ITSFTextField, through which the text-services
// store and its edit sink reach the field back. Positions are UTF-16 units; a selection is start <= end
// with the caret at one end.
//
// Thread: main thread only.

#include "ui/graphics_types.h"
#include "ui/ui_fwd.h"
#include "ui/ui_rect.h"

#include <cstdint>

struct TextLayout;

namespace ui {

// Editing commands of IUITextFieldStorage::handleEditCommand.
enum class UIEditCommand : std::int32_t {
    Character = 0,
    Left = 3,
    Right = 4,
    Home = 5,
    End = 6,
    Backspace = 7,
    Delete = 8,
};

// Input scopes of setContentType.
inline constexpr std::int32_t kContentTypeUrl = 1;
inline constexpr std::int32_t kContentTypeNumber = 2;
inline constexpr std::int32_t kContentTypePassword = 3;

// How an input method marks a stretch of text it is working on (a composition underline and similar).
struct UITextDisplayAttribute {
    enum LineStyle : std::int32_t { None = 0, Solid = 1, Dot = 2, Dash = 3, Squiggle = 4 };
    enum Kind : std::int32_t { Input = 0, TargetConverted = 1, Converted = 2, TargetNotConverted = 3 };
    std::int32_t lineStyle = None;
    bool boldLine = false;
    std::int32_t kind = Input;
};

class IUITextFieldStorageBase {
public:
    virtual ~IUITextFieldStorageBase() = default;
    // The NUL-terminated text, valid until the next change.
    virtual const char16_t* getText() const = 0;
    virtual std::int32_t getLength() const = 0;
    // Replaces the whole text, cut to the maximum; true when the stored text changed. With caretToEnd the
    // selection collapses to the end, otherwise it is only clamped to the new length.
    virtual bool setText(const char16_t* text, bool caretToEnd) = 0;
    // Empties the text and overwrites the memory that held it (for passwords); the field is not notified.
    virtual void wipeText() { setText(u"", false); }
    // Replaces the selection with the text and leaves the caret after it; the field is notified.
    virtual void insertText(const char16_t* text) = 0;
    virtual void activate() = 0;
    virtual void deactivate() = 0;
    // False only for a character 10 or 13, which is refused.
    virtual bool handleEditCommand(std::int32_t command, char16_t character, bool extend) = 0;
    // Selection from a pointer drag, in text-layout coordinates.
    virtual void selectByPoints(float x0, float y0, float x1, float y1) = 0;
    // End -1 or beyond the text means the text end; start is limited to end; the caret is at end.
    virtual void setSelection(std::int32_t start, std::int32_t end) = 0;
    virtual void selectAll() = 0;
    // Copies at most capacity - 1 units of the selected text and terminates it.
    virtual bool copySelectedText(char16_t* buffer, std::int32_t capacity, std::int32_t* length) = 0;
    virtual std::int32_t getMaxLength() const = 0;
    virtual void setMaxLength(std::int32_t length) = 0;
    virtual std::int32_t getSelectionStart() const = 0;
    virtual std::int32_t getSelectionEnd() const = 0;
    virtual void moveCaretToEnd() = 0;
    virtual void moveCaretToStart() = 0;
    virtual bool isCaretAtEnd() const = 0;
    virtual std::int32_t getCaretPosition() const = 0;
    // 1 URL, 2 number, 3 password, anything else default; takes effect at the next activate.
    virtual void setContentType(std::int32_t) {}
};

class IUITextFieldStorage : public IUITextFieldStorageBase {
public:
    // Draws the layout at the position in the text colour; when the selection rectangle is not empty,
    // draws it again clipped to the rectangle in the selected text colour.
    virtual void drawText(UIDrawContext& context, TextLayout* layout, math::vec2 position,
                          const UIColor& selectedTextColor, const UIColor& textColor,
                          const UIRect& selection) = 0;
};

// A rectangle in screen pixels.
struct UIScreenRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
};

struct UIHitTestRange {
    bool found = false;
    std::int32_t start = 0;
    std::int32_t end = 0;
    std::int32_t activeEnd = 0; // 1 start, 2 end
};

class ITSFTextField {
public:
    virtual ~ITSFTextField() = default;
    virtual bool getTextExt(std::int32_t start, std::int32_t end, UIScreenRect* rect, bool* clipped) = 0;
    virtual void onSelectionUpdated() = 0;
    virtual void onTextReplaced(std::int32_t oldLength, std::int32_t position, std::int32_t removed,
                                std::int32_t inserted) = 0;
    virtual void onTextInserted(std::int32_t oldLength, std::int32_t position, std::int32_t count) = 0;
    virtual void onTextRemoved(std::int32_t oldLength, std::int32_t position, std::int32_t count) = 0;
    virtual void addDisplayAttribute(std::int32_t start, std::int32_t end,
                                     const UITextDisplayAttribute& attribute) = 0;
    virtual void invalidate() = 0;
    virtual void clearDisplayAttributes() = 0;
    virtual UIHitTestRange hitTestRange(float x0, float y0, float x1, float y1) = 0;
    virtual void onTextTruncated(const char16_t* rest, std::int32_t count, char16_t replacement) = 0;
};

} // namespace ui
