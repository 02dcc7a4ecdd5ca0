#include "tsf_text_store_acp.h"

#include "utils/assert.h"

#include <algorithm>
#include <string.h> // explicit_bzero

namespace ui {

namespace {

constexpr char16_t kStoreReplacementUnit = u'?';
constexpr std::int32_t kStoreDefaultSelection = -1;

// The text with every unit the font cannot show as one glyph replaced, unit for unit.
class FilteredStoreText {
public:
    FilteredStoreText(const char16_t* text, std::int32_t count) {
        source_.assign(text, count);
        filtered_.resize(source_.length());
        count_ = utils::maskUnsupportedUtf16(source_.c_str(), filtered_.data(), source_.length() + 1,
                                             kStoreReplacementUnit);
    }
    const char16_t* data() const { return filtered_.c_str(); }
    std::int32_t count() const { return count_; }

private:
    utils::InlineWString<64> source_;
    utils::InlineWString<64> filtered_;
    std::int32_t count_ = 0;
};

} // namespace

TSFTextStoreACP::TSFTextStoreACP(ITSFTextField* owner) : owner_(owner) {}

void TSFTextStoreACP::release() {
    if (refCount_.fetch_sub(1) == 1) {
        delete this;
    }
}

TSResult TSFTextStoreACP::adviseSink(ITextStoreACPSink* sink) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (sink == nullptr) {
        return TSResult::InvalidArg;
    }
    if (sink_ != nullptr && sink_ != sink) {
        return TSResult::InvalidArg;
    }
    sink_ = sink;
    return TSResult::Ok;
}

TSResult TSFTextStoreACP::unadviseSink(ITextStoreACPSink* sink) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (sink == nullptr || sink != sink_) {
        return TSResult::InvalidArg;
    }
    sink_ = nullptr;
    return TSResult::Ok;
}

TSResult TSFTextStoreACP::requestLock(std::uint32_t flags, TSResult* result) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (sink_ == nullptr) {
        return TSResult::Unexpected;
    }
    if (result == nullptr) {
        return TSResult::InvalidArg;
    }
    *result = TSResult::Fail;
    if (isLocked()) {
        if ((flags & kTSLockSync) != 0) {
            *result = TSResult::Synchronous;
            return TSResult::Ok;
        }
        if ((flags & kTSLockReadWrite) == kTSLockReadWrite && !hasReadWriteLock()) {
            pendingReadWrite_ = true;
            *result = TSResult::Async;
            return TSResult::Ok;
        }
        return TSResult::Fail;
    }
    lockFlags_ = flags & kTSLockReadWrite;
    *result = sink_->onLockGranted(flags);
    unlock();
    return TSResult::Ok;
}

TSResult TSFTextStoreACP::queryInsert(std::int32_t start, std::int32_t end, std::int32_t count,
                                      std::int32_t* resultStart, std::int32_t* resultEnd) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (start > end || start > length() || resultStart == nullptr || resultEnd == nullptr) {
        return TSResult::InvalidArg;
    }
    *resultStart = start;
    *resultEnd = start + std::min(count, m_maxTextLength);
    return TSResult::Ok;
}

TSResult TSFTextStoreACP::getSelection(std::int32_t index, TSSelection* selection,
                                       std::int32_t* fetched) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (selection == nullptr || fetched == nullptr) {
        return TSResult::InvalidArg;
    }
    if (!isLocked()) {
        return TSResult::NoLock;
    }
    if (index != 0 && index != 1 && index != kStoreDefaultSelection) {
        return TSResult::InvalidArg;
    }
    *selection = selection_;
    if (selection_.interim) {
        selection->activeEnd = TSActiveEnd::None;
    }
    *fetched = 1;
    return TSResult::Ok;
}

TSResult TSFTextStoreACP::setSelection(const TSSelection& selection) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (!hasReadWriteLock()) {
        return TSResult::NoLock;
    }
    const std::int32_t n = length();
    const std::int32_t start = std::clamp(selection.start, 0, n);
    const std::int32_t end = std::clamp(selection.end, 0, n);
    selection_.start = std::min(start, end);
    selection_.end = std::max(start, end);
    selection_.interim = selection.interim;
    selection_.activeEnd = selection.interim ? TSActiveEnd::None : selection.activeEnd;
    return TSResult::Ok;
}

TSResult TSFTextStoreACP::getText(std::int32_t start, std::int32_t end, char16_t* buffer,
                                  std::int32_t capacity, std::int32_t* count, std::int32_t* next) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (!isLocked()) {
        return TSResult::NoLock;
    }
    if (count != nullptr) {
        *count = 0;
    }
    if (next != nullptr) {
        *next = start;
    }
    const std::int32_t n = length();
    if (start < 0 || start > n) {
        return TSResult::InvalidPos;
    }
    std::int32_t units = end < start ? n - start : std::min(end - start, n - start);
    if (buffer != nullptr && capacity >= 0) {
        units = std::min(units, capacity);
        std::copy_n(m_text.c_str() + start, units, buffer);
    }
    if (count != nullptr) {
        *count = units;
    }
    if (next != nullptr) {
        *next = start + units;
    }
    return TSResult::Ok;
}

TSResult TSFTextStoreACP::setText(std::int32_t start, std::int32_t end, const char16_t* text,
                                  std::int32_t count, TSTextChange* change) {
    KV_ASSERT_OWNER_THREAD(thread_);
    const TSResult selected = setSelection({start, end, TSActiveEnd::Start, false});
    if (selected != TSResult::Ok) {
        return selected;
    }
    std::int32_t first = 0;
    std::int32_t last = 0;
    return insertTextAtSelection(kTSInsertNoQuery, text, count, &first, &last, change);
}

TSResult TSFTextStoreACP::insertTextAtSelection(std::uint32_t flags, const char16_t* text, std::int32_t count,
                                                std::int32_t* start, std::int32_t* end,
                                                TSTextChange* change) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (!hasReadWriteLock()) {
        return TSResult::NoLock;
    }
    if (count > 0 && text == nullptr) {
        return TSResult::Pointer;
    }
    const std::int32_t s = selection_.start;
    const std::int32_t e = selection_.end;
    if (e < s || s > length()) {
        return TSResult::InvalidArg;
    }
    const std::int32_t m = std::min(std::max(count, 0), m_maxTextLength);
    if ((flags & kTSInsertQueryOnly) != 0) {
        if (start != nullptr && end != nullptr) {
            *start = s;
            *end = s + m;
        }
        return TSResult::Ok;
    }
    std::int32_t inserted = 0;
    if (s != e) {
        if (m > 0) {
            inserted = replaceRange(s, e - s, text, m);
        } else {
            removeAt(s, e - s);
        }
    } else if (m > 0) {
        inserted = insertAt(s, text, m);
    }
    if ((flags & kTSInsertNoQuery) == 0 && start != nullptr && end != nullptr) {
        *start = s;
        *end = s + inserted;
    }
    if (change != nullptr) {
        *change = {s, e, s + inserted};
    }
    layoutChangePending_ = true;
    if (owner_ != nullptr) {
        owner_->onSelectionUpdated();
    }
    return TSResult::Ok;
}

TSResult TSFTextStoreACP::getEndACP(std::int32_t* end) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (!isLocked()) {
        return TSResult::NoLock;
    }
    if (end == nullptr) {
        return TSResult::InvalidArg;
    }
    *end = length();
    return TSResult::Ok;
}

TSResult TSFTextStoreACP::getTextExt(std::int32_t start, std::int32_t end, UIScreenRect* rect,
                                     bool* clipped) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (rect == nullptr || clipped == nullptr) {
        return TSResult::InvalidArg;
    }
    *rect = {};
    *clipped = false;
    if (!isLocked()) {
        return TSResult::NoLock;
    }
    if (owner_ == nullptr) {
        return TSResult::Fail;
    }
    return owner_->getTextExt(start, end, rect, clipped) ? TSResult::Ok : TSResult::InvalidArg;
}

// ---- the program's side

void TSFTextStoreACP::insertAtSelection(const char16_t* text, std::int32_t count) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (!tryLock(kTSLockReadWrite)) {
        return;
    }
    typeText(text, count);
    unlock();
    notifyLayoutChange();
}

void TSFTextStoreACP::applyEditCommand(std::int32_t command, char16_t character, bool extend) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (!tryLock(kTSLockReadWrite)) {
        return;
    }
    const std::int32_t n = length();
    bool caretMove = true;
    switch (static_cast<UIEditCommand>(command)) {
    case UIEditCommand::Character:
        typeText(&character, 1);
        caretMove = false;
        break;
    case UIEditCommand::Left:
        moveCaret(-1, extend);
        break;
    case UIEditCommand::Right:
        moveCaret(1, extend);
        break;
    case UIEditCommand::Home:
        moveCaret(-std::max(n, 1), extend);
        break;
    case UIEditCommand::End:
        moveCaret(std::max(n, 1), extend);
        break;
    case UIEditCommand::Backspace:
        deleteBackward();
        caretMove = false;
        break;
    case UIEditCommand::Delete:
        deleteForward();
        caretMove = false;
        break;
    }
    unlock();
    if (!caretMove) {
        notifyLayoutChange();
    }
}

void TSFTextStoreACP::collapseToEnd() {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (!tryLock(kTSLockReadWrite)) {
        return;
    }
    selection_ = {length(), length(), TSActiveEnd::End, false};
    sendSelectionChange();
    unlock();
    notifyLayoutChange();
}

void TSFTextStoreACP::collapseToStart() {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (!tryLock(kTSLockReadWrite)) {
        return;
    }
    selection_ = {0, 0, TSActiveEnd::Start, false};
    sendSelectionChange();
    unlock();
    notifyLayoutChange();
}

void TSFTextStoreACP::selectFromPoints(float x0, float y0, float x1, float y1) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (owner_ == nullptr || !tryLock(kTSLockReadWrite)) {
        return;
    }
    const UIHitTestRange hit = owner_->hitTestRange(x0, y0, x1, y1);
    if (hit.found) {
        const std::int32_t n = length();
        selection_.start = std::clamp(hit.start, 0, n);
        selection_.end = std::clamp(hit.end, selection_.start, n);
        selection_.activeEnd = static_cast<TSActiveEnd>(hit.activeEnd);
        selection_.interim = false;
    }
    unlock();
    notifyLayoutChange();
    owner_->onSelectionUpdated();
}

void TSFTextStoreACP::wipeText() {
    KV_ASSERT_OWNER_THREAD(thread_);
    explicit_bzero(m_text.data(), static_cast<std::size_t>(m_text.bufferSize()) * sizeof(char16_t));
    m_text.clear();
    selection_ = {0, 0, TSActiveEnd::Start, false};
}

bool TSFTextStoreACP::replaceText(const char16_t* text, bool caretToEnd) {
    KV_ASSERT_OWNER_THREAD(thread_);
    const std::int32_t count = utils::strlenNullSafe(text);
    bool changed = false;
    if (count > m_maxTextLength) {
        if (m_text.length() != m_maxTextLength || !std::equal(text, text + m_maxTextLength, m_text.c_str())) {
            if (owner_ != nullptr) {
                owner_->onTextTruncated(text + m_maxTextLength, count - m_maxTextLength,
                                        kStoreReplacementUnit);
            }
            m_text.assign(text, m_maxTextLength);
            changed = true;
        }
    } else if (m_text.length() != count || !std::equal(text, text + count, m_text.c_str())) {
        m_text.assign(text != nullptr ? text : u"", count);
        changed = true;
    }
    const std::int32_t n = length();
    if (caretToEnd) {
        selection_ = {n, n, TSActiveEnd::Start, false};
    } else {
        selection_.start = std::min(selection_.start, n);
        selection_.end = std::min(selection_.end, n);
    }
    checkLength();
    return changed;
}

void TSFTextStoreACP::setMaxLength(std::int32_t length) {
    KV_ASSERT_OWNER_THREAD(thread_);
    m_maxTextLength = std::max(length, 0);
    if (this->length() > m_maxTextLength) {
        removeAt(m_maxTextLength, this->length() - m_maxTextLength);
        selection_.start = std::min(selection_.start, m_maxTextLength);
        selection_.end = std::min(selection_.end, m_maxTextLength);
    }
}

bool TSFTextStoreACP::tryLock(std::uint32_t flags) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (isLocked()) {
        return false;
    }
    lockFlags_ = flags & kTSLockReadWrite;
    return true;
}

void TSFTextStoreACP::unlock() {
    KV_ASSERT_OWNER_THREAD(thread_);
    lockFlags_ = 0;
    if (pendingReadWrite_) {
        pendingReadWrite_ = false;
        TSResult granted = TSResult::Fail;
        requestLock(kTSLockReadWrite, &granted);
    }
    if (layoutChangePending_) {
        layoutChangePending_ = false;
        notifyLayoutChange();
    }
}

void TSFTextStoreACP::notifyLayoutChange() {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (sink_ != nullptr) {
        sink_->onLayoutChange();
    }
}

void TSFTextStoreACP::setSelectionUnchecked(std::int32_t start, std::int32_t end, TSActiveEnd activeEnd) {
    KV_ASSERT_OWNER_THREAD(thread_);
    selection_ = {start, end, activeEnd, false};
}

// ---- primitives

std::int32_t TSFTextStoreACP::insertAt(std::int32_t position, const char16_t* text, std::int32_t count) {
    const std::int32_t before = length();
    const FilteredStoreText filtered(text, count);
    std::int32_t f = filtered.count();
    if (before + f > m_maxTextLength) {
        const std::int32_t room = std::max(m_maxTextLength - before, 0);
        if (owner_ != nullptr) {
            owner_->onTextTruncated(filtered.data() + room, f - room, kStoreReplacementUnit);
        }
        f = room;
    }
    if (f > 0 && position >= 0 && position <= before) {
        utils::InlineWString<64> tail(m_text.c_str() + position);
        m_text.erase(position);
        m_text.append(filtered.data(), f);
        m_text.append(tail);
        checkLength();
        if (owner_ != nullptr) {
            owner_->onTextInserted(before, position, f);
        }
    }
    return length() - before;
}

std::int32_t TSFTextStoreACP::removeAt(std::int32_t position, std::int32_t count) {
    const std::int32_t before = length();
    const std::int32_t removed = std::min(count, before - position);
    if (removed <= 0) {
        return 0;
    }
    m_text.erase(position, position + removed);
    if (owner_ != nullptr) {
        owner_->onTextRemoved(before, position, count);
    }
    return removed;
}

std::int32_t TSFTextStoreACP::replaceRange(std::int32_t position, std::int32_t count, const char16_t* text,
                                           std::int32_t textCount) {
    const std::int32_t before = length();
    const FilteredStoreText filtered(text, textCount);
    std::int32_t f = filtered.count();
    if (before - count + f > m_maxTextLength) {
        if (owner_ != nullptr) {
            owner_->onTextTruncated(filtered.data() + count, f - count, kStoreReplacementUnit);
        }
        f = count;
    }
    utils::InlineWString<64> tail(m_text.c_str() + position + count);
    m_text.erase(position);
    m_text.append(filtered.data(), f);
    m_text.append(tail);
    checkLength();
    if (owner_ != nullptr) {
        owner_->onTextReplaced(before, position, count, f);
    }
    return length() == before - count + f ? f : 0;
}

void TSFTextStoreACP::typeText(const char16_t* text, std::int32_t count) {
    const std::int32_t s = selection_.start;
    const std::int32_t e = selection_.end;
    const std::int32_t inserted = s != e ? replaceRange(s, e - s, text, count) : insertAt(s, text, count);
    selection_ = {s + inserted, s + inserted, TSActiveEnd::End, false};
    if (s != e || inserted != 0) {
        sendTextChange(s, e, s + inserted);
    }
}

void TSFTextStoreACP::moveCaret(std::int32_t delta, bool extend) {
    const std::int32_t n = length();
    TSSelection& sel = selection_;
    if (!extend) {
        // Home and End move by the whole length, so they reach the text's ends from any selection.
        const bool wholeLength = delta <= -n || delta >= n;
        std::int32_t caret = 0;
        if (sel.start != sel.end && !wholeLength) {
            caret = delta < 0 ? sel.start : sel.end;
        } else {
            const std::int32_t from = delta < 0 ? sel.start : sel.end;
            caret = std::clamp(from + delta, 0, n);
        }
        sel = {caret, caret, delta < 0 ? TSActiveEnd::Start : TSActiveEnd::End, false};
    } else {
        const bool caretAtStart = sel.activeEnd == TSActiveEnd::Start;
        const std::int32_t anchor = caretAtStart ? sel.end : sel.start;
        const std::int32_t from = caretAtStart ? sel.start : sel.end;
        const std::int32_t caret = std::clamp(from + delta, 0, n);
        sel.start = std::min(anchor, caret);
        sel.end = std::max(anchor, caret);
        sel.activeEnd =
            caret < anchor || (caret == anchor && delta < 0) ? TSActiveEnd::Start : TSActiveEnd::End;
        sel.interim = false;
    }
    sendSelectionChange();
}

bool TSFTextStoreACP::deleteSelection() {
    const std::int32_t s = selection_.start;
    const std::int32_t e = selection_.end;
    if (s == e) {
        return false;
    }
    removeAt(s, e - s);
    selection_ = {s, s, TSActiveEnd::Start, false};
    sendTextChange(s, e, s);
    return true;
}

void TSFTextStoreACP::deleteBackward() {
    const std::int32_t p = selection_.start;
    if (!deleteSelection() && p > 0) {
        removeAt(p - 1, 1);
        selection_ = {p - 1, p - 1, TSActiveEnd::Start, false};
        sendTextChange(p - 1, p, p - 1);
    }
}

void TSFTextStoreACP::deleteForward() {
    const std::int32_t p = selection_.start;
    if (!deleteSelection() && p < length()) {
        removeAt(p, 1);
        sendTextChange(p, p + 1, p);
    }
}

void TSFTextStoreACP::sendTextChange(std::int32_t start, std::int32_t oldEnd, std::int32_t newEnd) {
    if (sink_ != nullptr) {
        sink_->onTextChange({start, oldEnd, newEnd});
    }
}

void TSFTextStoreACP::sendSelectionChange() {
    if (sink_ != nullptr) {
        sink_->onSelectionChange();
    }
}

void TSFTextStoreACP::checkLength() const {
    KV_CHECK_MSG(m_text.length() <= m_maxTextLength, "m_text.length() <= m_maxTextLength");
}

} // namespace ui
