#include "tsf_text_storage.h"

#include "ui/draw_context.h"
#include "ui/text_context.h"
#include "ui/text_field.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace ui {

namespace {

std::int32_t inputScopeOfContentType(std::int32_t kind) {
    switch (kind) {
    case kContentTypeUrl:
        return 1;
    case kContentTypeNumber:
        return 29;
    case kContentTypePassword:
        return 31;
    default:
        return 0;
    }
}

} // namespace

TSFTextStorage::TSFTextStorage(UITextField* field, TSFManager& manager, utils::IHeap* heap)
    : field_(field), m_textStoreACP(new TSFTextStoreACP(this)), m_textEditSink(new TSFTextEditSink()),
      m_tsfManager(manager), displayAttributes_(heap, 8), heap_(heap) {
    m_textStoreACP->addRef();
    m_textEditSink->addRef();
    m_textEditSink->setOwner(this);
    (void)m_textStoreACP->adviseSink(this);
}

TSFTextStorage::~TSFTextStorage() {
    KV_ASSERT_OWNER_THREAD(thread_);
    m_tsfManager.forget(this);
    displayAttributes_.clear();
    (void)m_textStoreACP->unadviseSink(this);
    m_textStoreACP->setOwner(nullptr);
    m_textEditSink->setOwner(nullptr);
    m_textEditSink->release();
    m_textStoreACP->release();
}

// ---- ITSFTextField

bool TSFTextStorage::getTextExt(std::int32_t start, std::int32_t end, UIScreenRect* rect, bool* clipped) {
    KV_ASSERT_OWNER_THREAD(thread_);
    *rect = {};
    *clipped = false;
    UIRect pixels;
    if (field_ == nullptr || !field_->getTextRangeScreenRect(start, end, &pixels)) {
        return false;
    }
    rect->left = static_cast<std::int32_t>(std::trunc(pixels.left));
    rect->top = static_cast<std::int32_t>(std::trunc(pixels.top));
    rect->right = static_cast<std::int32_t>(std::trunc(pixels.right));
    rect->bottom = static_cast<std::int32_t>(std::trunc(pixels.bottom));
    return true;
}

void TSFTextStorage::onTextReplaced(std::int32_t, std::int32_t, std::int32_t, std::int32_t) {
    KV_ASSERT_OWNER_THREAD(thread_);
    textChanged();
}

void TSFTextStorage::onTextInserted(std::int32_t, std::int32_t, std::int32_t) {
    KV_ASSERT_OWNER_THREAD(thread_);
    textChanged();
}

void TSFTextStorage::onTextRemoved(std::int32_t, std::int32_t, std::int32_t) {
    KV_ASSERT_OWNER_THREAD(thread_);
    textChanged();
}

void TSFTextStorage::addDisplayAttribute(std::int32_t start, std::int32_t end,
                                         const UITextDisplayAttribute& attribute) {
    KV_ASSERT_OWNER_THREAD(thread_);
    displayAttributes_.pushBack(DisplayAttributeEntry{start, end, attribute});
}

void TSFTextStorage::invalidate() {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (field_ != nullptr) {
        field_->onStorageInvalidated();
    }
}

UIHitTestRange TSFTextStorage::hitTestRange(float x0, float y0, float x1, float y1) {
    KV_ASSERT_OWNER_THREAD(thread_);
    UIHitTestRange range;
    std::int32_t first = 0;
    std::int32_t second = 0;
    if (field_ == nullptr || !field_->hitTestRange(x0, y0, x1, y1, &first, &second)) {
        return range;
    }
    range.found = true;
    if (first < second) {
        range.start = first;
        range.end = second;
        range.activeEnd = static_cast<std::int32_t>(TSActiveEnd::End);
    } else {
        range.start = second;
        range.end = first;
        range.activeEnd = static_cast<std::int32_t>(TSActiveEnd::Start);
    }
    return range;
}

void TSFTextStorage::onTextTruncated(const char16_t*, std::int32_t, char16_t) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (field_ != nullptr) {
        field_->flashError();
    }
}

// ---- IUITextFieldStorage

bool TSFTextStorage::setText(const char16_t* text, bool caretToEnd) {
    KV_ASSERT_OWNER_THREAD(thread_);
    terminateComposition();
    return m_textStoreACP->replaceText(text != nullptr ? text : u"", caretToEnd);
}

void TSFTextStorage::wipeText() {
    KV_ASSERT_OWNER_THREAD(thread_);
    terminateComposition();
    m_textStoreACP->wipeText();
    m_textStoreACP->notifyLayoutChange();
}

void TSFTextStorage::insertText(const char16_t* text) {
    KV_ASSERT_OWNER_THREAD(thread_);
    m_textStoreACP->insertAtSelection(text, utils::strlenNullSafe(text));
    m_textStoreACP->notifyLayoutChange();
}

void TSFTextStorage::activate() {
    KV_ASSERT_OWNER_THREAD(thread_);
    m_tsfManager.setFocus(this, inputScope_);
}

void TSFTextStorage::deactivate() {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (m_tsfManager.getFocus() == this) {
        m_tsfManager.setFocus(nullptr, 0);
    }
    terminateComposition();
    displayAttributes_.clear();
}

bool TSFTextStorage::handleEditCommand(std::int32_t command, char16_t character, bool extend) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (character == 10 || character == 13) {
        return false;
    }
    if (command < 1 || command > 8) {
        command = 0;
    }
    m_textStoreACP->applyEditCommand(command, character, extend);
    m_textStoreACP->notifyLayoutChange();
    invalidate();
    return true;
}

void TSFTextStorage::selectByPoints(float x0, float y0, float x1, float y1) {
    KV_ASSERT_OWNER_THREAD(thread_);
    m_textStoreACP->selectFromPoints(x0, y0, x1, y1);
}

void TSFTextStorage::setSelection(std::int32_t start, std::int32_t end) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (m_textStoreACP->tryLock(kTSLockReadWrite)) {
        const std::int32_t n = getLength();
        const std::int32_t e = end == -1 || end >= n ? n : std::max(end, 0);
        m_textStoreACP->setSelectionUnchecked(std::clamp(std::min(start, e), 0, e), e, TSActiveEnd::End);
        m_textStoreACP->unlock();
    }
    m_textStoreACP->notifyLayoutChange();
}

void TSFTextStorage::selectAll() {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (m_textStoreACP->tryLock(kTSLockReadWrite)) {
        m_textStoreACP->setSelectionUnchecked(0, getLength(), TSActiveEnd::End);
        m_textStoreACP->unlock();
    }
    m_textStoreACP->notifyLayoutChange();
}

bool TSFTextStorage::copySelectedText(char16_t* buffer, std::int32_t capacity, std::int32_t* length) {
    KV_ASSERT_OWNER_THREAD(thread_);
    *length = 0;
    if (buffer == nullptr || capacity <= 0 || !m_textStoreACP->tryLock(kTSLockRead)) {
        return false;
    }
    TSSelection selection;
    std::int32_t fetched = 0;
    std::int32_t count = 0;
    std::int32_t next = 0;
    const bool ok = m_textStoreACP->getSelection(0, &selection, &fetched) == TSResult::Ok &&
                    m_textStoreACP->getText(selection.start, selection.end, buffer, capacity - 1, &count,
                                            &next) == TSResult::Ok;
    m_textStoreACP->unlock();
    buffer[ok ? count : 0] = 0;
    *length = ok ? count : 0;
    return ok;
}

bool TSFTextStorage::isCaretAtEnd() const {
    return m_textStoreACP->selection().activeEnd == TSActiveEnd::End;
}

std::int32_t TSFTextStorage::getCaretPosition() const {
    const TSSelection& selection = m_textStoreACP->selection();
    return selection.activeEnd == TSActiveEnd::End ? selection.end : selection.start;
}

void TSFTextStorage::setContentType(std::int32_t kind) {
    KV_ASSERT_OWNER_THREAD(thread_);
    inputScope_ = inputScopeOfContentType(kind);
}

void TSFTextStorage::drawText(UIDrawContext& context, TextLayout* layout, math::vec2 position,
                              const UIColor& selectedTextColor, const UIColor& textColor,
                              const UIRect& selection) {
    KV_ASSERT_OWNER_THREAD(thread_);
    UITextContext* text = context.textContext();
    if (text == nullptr || layout == nullptr) {
        return;
    }
    const float plain[4] = {textColor.r, textColor.g, textColor.b, textColor.a * context.getAlpha()};
    text->drawTextLayout(layout, position.x, position.y, plain, &context);
    if (selection.right >= selection.left && selection.bottom >= selection.top) {
        const float selected[4] = {selectedTextColor.r, selectedTextColor.g, selectedTextColor.b,
                                   selectedTextColor.a * context.getAlpha()};
        context.pushClipRect(selection);
        text->drawTextLayout(layout, position.x, position.y, selected, &context);
        context.popClip();
    }
}

// ---- ITSFDocument: what the platform's input methods produce, applied as an input method would

void TSFTextStorage::applyComposition(const char16_t* text, std::int32_t count, std::int32_t cursor,
                                      std::int32_t targetLength) {
    KV_ASSERT_OWNER_THREAD(thread_);
    runEditSession([this, text, count, cursor, targetLength] {
        TSFTextStoreACP& store = *m_textStoreACP;
        selectComposition();
        std::int32_t start = 0;
        std::int32_t end = 0;
        (void)store.insertTextAtSelection(0, text, count, &start, &end, nullptr);
        if (count <= 0) {
            (void)store.setSelection({start, start, TSActiveEnd::End, false});
            compositionStart_ = compositionEnd_ = -1;
            setMarkedRanges(0, 0, 0, 0);
            return;
        }
        compositionStart_ = start;
        compositionEnd_ = end;
        // Input methods report the cursor in their own text; it may lie beyond what the field kept.
        const std::int32_t caret = std::clamp(start + cursor, start, end);
        const std::int32_t targetEnd = std::clamp(caret + std::max(targetLength, 0), caret, end);
        (void)store.setSelection({caret, targetEnd, TSActiveEnd::End, false});
        setMarkedRanges(start, end, caret, targetEnd);
    });
}

void TSFTextStorage::commitComposition(const char16_t* text, std::int32_t count) {
    KV_ASSERT_OWNER_THREAD(thread_);
    runEditSession([this, text, count] {
        TSFTextStoreACP& store = *m_textStoreACP;
        selectComposition();
        std::int32_t start = 0;
        std::int32_t end = 0;
        (void)store.insertTextAtSelection(0, text, count, &start, &end, nullptr);
        (void)store.setSelection({end, end, TSActiveEnd::End, false});
        compositionStart_ = compositionEnd_ = -1;
        setMarkedRanges(0, 0, 0, 0);
    });
}

void TSFTextStorage::terminateComposition() {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (!hasComposition()) {
        return;
    }
    compositionStart_ = compositionEnd_ = -1;
    setMarkedRanges(0, 0, 0, 0);
    m_textEditSink->onEndEdit(markedRanges_, markedCount_, true);
    markedChanged_ = false;
}

bool TSFTextStorage::getCaretRect(UIScreenRect* rect) {
    KV_ASSERT_OWNER_THREAD(thread_);
    bool clipped = false;
    const std::int32_t caret = getCaretPosition();
    return getTextExt(caret, caret, rect, &clipped);
}

// ---- the store's sink

void TSFTextStorage::onLayoutChange() {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (m_tsfManager.getFocus() == this) {
        m_tsfManager.updateCaretRect();
    }
}

TSResult TSFTextStorage::onLockGranted(std::uint32_t) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (!pendingEdit_) {
        return TSResult::Ok;
    }
    utils::FixedFunction<void()> edit = pendingEdit_;
    pendingEdit_ = nullptr;
    edit();
    return TSResult::Ok;
}

void TSFTextStorage::runEditSession(utils::FixedFunction<void()> edit) {
    pendingEdit_ = edit;
    TSResult result = TSResult::Fail;
    (void)m_textStoreACP->requestLock(kTSLockReadWrite, &result);
    pendingEdit_ = nullptr;
    m_textEditSink->onEndEdit(markedRanges_, markedCount_, markedChanged_);
    markedChanged_ = false;
}

void TSFTextStorage::selectComposition() {
    if (hasComposition()) {
        (void)m_textStoreACP->setSelection({compositionStart_, compositionEnd_, TSActiveEnd::End, false});
    }
}

void TSFTextStorage::setMarkedRanges(std::int32_t start, std::int32_t end, std::int32_t caret,
                                     std::int32_t target) {
    markedCount_ = 0;
    if (end > start) {
        markedRanges_[markedCount_++] = {
            start, end, {UITextDisplayAttribute::Dot, false, UITextDisplayAttribute::Input}};
    }
    if (target > caret) {
        markedRanges_[markedCount_++] = {
            caret, target, {UITextDisplayAttribute::Solid, true, UITextDisplayAttribute::TargetConverted}};
    }
    markedChanged_ = true;
}

void TSFTextStorage::textChanged() {
    if (field_ != nullptr) {
        field_->onStorageTextChanged();
    }
}

// ---- creation

IUITextFieldStorage* createTextFieldStorage(utils::IHeap* heap, UITextField* field) {
    utils::IHeap* from = heap != nullptr ? heap : utils::defaultHeap();
    void* memory = from->allocate(sizeof(TSFTextStorage), alignof(TSFTextStorage));
    if (memory == nullptr) {
        return nullptr;
    }
    return new (memory) TSFTextStorage(field, TSFManager::getInstance(), from);
}

void destroyTextFieldStorage(IUITextFieldStorage* storage) {
    auto* tsf = dynamic_cast<TSFTextStorage*>(storage);
    if (tsf == nullptr) {
        return;
    }
    utils::IHeap* heap = tsf->heap();
    tsf->~TSFTextStorage();
    heap->dealloc(tsf);
}

} // namespace ui
