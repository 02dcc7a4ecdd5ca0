#pragma once
// The storage of one text field: its text-services document (a TSFTextStoreACP with an edit sink), the
// input scope and the display attributes that input methods put on the text. The storage is also the
// document that the window's TSFManager gives the input focus to while the field edits, and it applies
// composition and committed text from the platform through the store's lock, as an input method would.
//
// Thread: main thread only.

#include "sys/thread_checker.h"
#include "tsf_text_edit_sink.h"
#include "tsf_text_store_acp.h"
#include "ui/text_services.h"
#include "ui/ui_fwd.h"
#include "utils/array.h"
#include "utils/fixed_function.h"

namespace ui {

class TSFTextStorage final : public ITSFTextField,
                             public IUITextFieldStorage,
                             public ITSFDocument,
                             private ITextStoreACPSink {
public:
    struct DisplayAttributeEntry {
        std::int32_t start;
        std::int32_t end;
        UITextDisplayAttribute attribute;
    };

    TSFTextStorage(UITextField* field, TSFManager& manager, utils::IHeap* heap);
    ~TSFTextStorage() override;

    // ---- ITSFTextField
    bool getTextExt(std::int32_t start, std::int32_t end, UIScreenRect* rect, bool* clipped) override;
    void onSelectionUpdated() override {}
    void onTextReplaced(std::int32_t, std::int32_t, std::int32_t, std::int32_t) override;
    void onTextInserted(std::int32_t, std::int32_t, std::int32_t) override;
    void onTextRemoved(std::int32_t, std::int32_t, std::int32_t) override;
    void addDisplayAttribute(std::int32_t start, std::int32_t end,
                             const UITextDisplayAttribute& attribute) override;
    void invalidate() override;
    void clearDisplayAttributes() override { displayAttributes_.clear(); }
    UIHitTestRange hitTestRange(float x0, float y0, float x1, float y1) override;
    void onTextTruncated(const char16_t* rest, std::int32_t count, char16_t replacement) override;

    // ---- IUITextFieldStorage
    const char16_t* getText() const override { return m_textStoreACP->text(); }
    std::int32_t getLength() const override { return m_textStoreACP->length(); }
    bool setText(const char16_t* text, bool caretToEnd) override;
    void wipeText() override;
    void insertText(const char16_t* text) override;
    void activate() override;
    void deactivate() override;
    bool handleEditCommand(std::int32_t command, char16_t character, bool extend) override;
    void selectByPoints(float x0, float y0, float x1, float y1) override;
    void setSelection(std::int32_t start, std::int32_t end) override;
    void selectAll() override;
    bool copySelectedText(char16_t* buffer, std::int32_t capacity, std::int32_t* length) override;
    std::int32_t getMaxLength() const override { return m_textStoreACP->maxLength(); }
    void setMaxLength(std::int32_t length) override { m_textStoreACP->setMaxLength(length); }
    std::int32_t getSelectionStart() const override { return m_textStoreACP->selection().start; }
    std::int32_t getSelectionEnd() const override { return m_textStoreACP->selection().end; }
    void moveCaretToEnd() override { m_textStoreACP->collapseToEnd(); }
    void moveCaretToStart() override { m_textStoreACP->collapseToStart(); }
    bool isCaretAtEnd() const override;
    std::int32_t getCaretPosition() const override;
    void setContentType(std::int32_t kind) override;
    void drawText(UIDrawContext& context, TextLayout* layout, math::vec2 position,
                  const UIColor& selectedTextColor, const UIColor& textColor,
                  const UIRect& selection) override;

    // ---- ITSFDocument
    void applyComposition(const char16_t* text, std::int32_t count, std::int32_t cursor,
                          std::int32_t targetLength) override;
    void commitComposition(const char16_t* text, std::int32_t count) override;
    bool hasComposition() const override { return compositionStart_ >= 0; }
    void terminateComposition() override;
    bool getCaretRect(UIScreenRect* rect) override;

    std::int32_t getInputScope() const { return inputScope_; }
    const utils::Array<DisplayAttributeEntry>& displayAttributes() const { return displayAttributes_; }
    utils::IHeap* heap() const { return heap_; }
    // The store, for the text services' side of the document.
    TSFTextStoreACP& store() { return *m_textStoreACP; }

private:
    // ---- ITextStoreACPSink: the store's notifications and its lock grants
    void onTextChange(const TSTextChange&) override {}
    void onSelectionChange() override {}
    void onLayoutChange() override;
    TSResult onLockGranted(std::uint32_t flags) override;

    // Runs the edit inside a read-write lock of the store, then ends the edit for the edit sink.
    void runEditSession(utils::FixedFunction<void()> edit);
    void selectComposition();
    void setMarkedRanges(std::int32_t start, std::int32_t end, std::int32_t cursor, std::int32_t target);
    void textChanged();

    UITextField* field_;
    TSFTextStoreACP* m_textStoreACP;
    TSFTextEditSink* m_textEditSink;
    TSFManager& m_tsfManager;
    std::int32_t inputScope_ = 0;
    utils::Array<DisplayAttributeEntry> displayAttributes_;
    utils::IHeap* heap_;
    utils::FixedFunction<void()> pendingEdit_;
    std::int32_t compositionStart_ = -1;
    std::int32_t compositionEnd_ = -1;
    TSFPropertyRange markedRanges_[2];
    std::int32_t markedCount_ = 0;
    bool markedChanged_ = false;
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls and the store's grants arrive
};

// The storage of a field, allocated from the heap (the default heap when null) and returned to it by
// destroyTextFieldStorage.
IUITextFieldStorage* createTextFieldStorage(utils::IHeap* heap, UITextField* field);
void destroyTextFieldStorage(IUITextFieldStorage* storage);

} // namespace ui
