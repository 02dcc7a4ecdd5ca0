#pragma once
// The text-services document of one text field: the text, the selection, the maximum length and the
// document lock. Two sides edit it: the program (typing, commands, paste, pointer selection) through the
// lower-case operations, and the text services (input-method composition) through the lock-based
// operations, which they may call only inside onLockGranted of their sink.
//
// Every edit keeps the text within the maximum: inserted text passes the character filter (units the font
// cannot show as one glyph become "?", one per unit) and is cut at the maximum, and the field is told.
//
// Thread: main thread only. The lock is the document lock, not a thread lock: it keeps the program and
// the text services from changing the text in the middle of each other's work.

#include "sys/thread_checker.h"
#include "ui/text_field_storage.h"
#include "utils/string.h"

#include <atomic>
#include <cstdint>

namespace ui {

enum class TSResult : std::int32_t {
    Ok = 0,
    Async,       // a read-write lock was queued; it is granted when the current lock ends
    Synchronous, // a synchronous lock could not be granted now
    NoLock,      // the operation needs a lock the caller does not hold
    InvalidArg,
    InvalidPos,
    Pointer,
    Unexpected,
    Fail,
};

inline constexpr std::uint32_t kTSLockRead = 2;
inline constexpr std::uint32_t kTSLockReadWrite = 6;
inline constexpr std::uint32_t kTSLockSync = 1;
// InsertTextAtSelection flags.
inline constexpr std::uint32_t kTSInsertNoQuery = 1;
inline constexpr std::uint32_t kTSInsertQueryOnly = 2;

enum class TSActiveEnd : std::int32_t { None = 0, Start = 1, End = 2 };

struct TSSelection {
    std::int32_t start = 0;
    std::int32_t end = 0;
    TSActiveEnd activeEnd = TSActiveEnd::Start;
    bool interim = false;
};

struct TSTextChange {
    std::int32_t start = 0;
    std::int32_t oldEnd = 0;
    std::int32_t newEnd = 0;
};

// What the text services give the store to hear about its changes and to be granted locks.
class ITextStoreACPSink {
public:
    virtual ~ITextStoreACPSink() = default;
    virtual void onTextChange(const TSTextChange& change) = 0;
    virtual void onSelectionChange() = 0;
    virtual void onLayoutChange() = 0;
    virtual TSResult onLockGranted(std::uint32_t flags) = 0;
};

class TSFTextStoreACP {
public:
    static constexpr std::int32_t kDefaultMaxTextLength = 256;

    explicit TSFTextStoreACP(ITSFTextField* owner);
    TSFTextStoreACP(const TSFTextStoreACP&) = delete;
    TSFTextStoreACP& operator=(const TSFTextStoreACP&) = delete;

    // Reference counting: the storage takes the first reference; the store deletes itself at the last
    // release, so the text services may keep it past its field.
    void addRef() { refCount_.fetch_add(1); }
    void release();
    void setOwner(ITSFTextField* owner) {
        KV_ASSERT_OWNER_THREAD(thread_);
        owner_ = owner;
    }

    // ---- the text services' side
    // Another sink while one is installed is refused (InvalidArg); the same sink again is accepted.
    TSResult adviseSink(ITextStoreACPSink* sink);
    TSResult unadviseSink(ITextStoreACPSink* sink);
    TSResult requestLock(std::uint32_t flags, TSResult* result);
    TSResult queryInsert(std::int32_t start, std::int32_t end, std::int32_t count, std::int32_t* resultStart,
                         std::int32_t* resultEnd) const;
    TSResult getSelection(std::int32_t index, TSSelection* selection, std::int32_t* fetched) const;
    // Positions are clamped to the text (the document may come from an input method that is out of step).
    TSResult setSelection(const TSSelection& selection);
    TSResult getText(std::int32_t start, std::int32_t end, char16_t* buffer, std::int32_t capacity,
                     std::int32_t* count, std::int32_t* next) const;
    TSResult setText(std::int32_t start, std::int32_t end, const char16_t* text, std::int32_t count,
                     TSTextChange* change);
    TSResult insertTextAtSelection(std::uint32_t flags, const char16_t* text, std::int32_t count,
                                   std::int32_t* start, std::int32_t* end, TSTextChange* change);
    TSResult getEndACP(std::int32_t* end) const;
    TSResult getTextExt(std::int32_t start, std::int32_t end, UIScreenRect* rect, bool* clipped) const;

    // ---- the program's side
    void insertAtSelection(const char16_t* text, std::int32_t count);
    void applyEditCommand(std::int32_t command, char16_t character, bool extend);
    void collapseToEnd();
    void collapseToStart();
    void selectFromPoints(float x0, float y0, float x1, float y1);
    bool replaceText(const char16_t* text, bool caretToEnd);
    // Overwrites the whole text buffer with zeros and empties the text, the selection at 0.
    void wipeText();
    void setMaxLength(std::int32_t length);
    bool tryLock(std::uint32_t flags);
    void unlock();
    void notifyLayoutChange();

    const char16_t* text() const { return m_text.c_str(); }
    std::int32_t length() const { return m_text.length(); }
    std::int32_t maxLength() const { return m_maxTextLength; }
    const TSSelection& selection() const { return selection_; }
    void setSelectionUnchecked(std::int32_t start, std::int32_t end, TSActiveEnd activeEnd);
    bool isLocked() const { return lockFlags_ != 0; }
    bool hasSink() const { return sink_ != nullptr; }

private:
    ~TSFTextStoreACP() = default;

    bool hasReadWriteLock() const { return (lockFlags_ & kTSLockReadWrite) == kTSLockReadWrite; }
    // Text primitives; each keeps the text within the maximum.
    std::int32_t insertAt(std::int32_t position, const char16_t* text, std::int32_t count);
    std::int32_t removeAt(std::int32_t position, std::int32_t count);
    std::int32_t replaceRange(std::int32_t position, std::int32_t count, const char16_t* text,
                              std::int32_t textCount);
    void typeText(const char16_t* text, std::int32_t count);
    void moveCaret(std::int32_t delta, bool extend);
    // Deletes a non-empty selection, leaving the caret at its start; false when nothing is selected.
    bool deleteSelection();
    void deleteBackward();
    void deleteForward();
    void sendTextChange(std::int32_t start, std::int32_t oldEnd, std::int32_t newEnd);
    void sendSelectionChange();
    void checkLength() const;

    std::atomic<std::int32_t> refCount_{0};
    ITSFTextField* owner_;
    ITextStoreACPSink* sink_ = nullptr;
    std::uint32_t lockFlags_ = 0;
    bool pendingReadWrite_ = false;
    utils::InlineWString<64> m_text;
    TSSelection selection_;
    bool layoutChangePending_ = false;
    std::int32_t m_maxTextLength = kDefaultMaxTextLength;
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls arrive
};

} // namespace ui
