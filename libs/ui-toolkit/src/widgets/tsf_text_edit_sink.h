#pragma once
// Collects, at the end of every edit of the text services, the display attributes that input methods put
// on the text (the composition underline, the stretch being converted) and hands them to the text field's
// storage.
//
// Thread: main thread only.

#include "sys/thread_checker.h"
#include "ui/text_field_storage.h"

#include <atomic>
#include <cstdint>

namespace ui {

// One marked stretch of the document, as the text services track it.
struct TSFPropertyRange {
    std::int32_t start = 0;
    std::int32_t end = 0;
    UITextDisplayAttribute attribute;
};

class TSFTextEditSink {
public:
    TSFTextEditSink() = default;
    TSFTextEditSink(const TSFTextEditSink&) = delete;
    TSFTextEditSink& operator=(const TSFTextEditSink&) = delete;

    void addRef() { refCount_.fetch_add(1); }
    void release();
    void setOwner(ITSFTextField* owner) {
        KV_ASSERT_OWNER_THREAD(thread_);
        owner_ = owner;
    }

    // The end of an edit: when the marked stretches changed, the owner's list is replaced by them; the
    // owner redraws in every case.
    void onEndEdit(const TSFPropertyRange* ranges, std::int32_t count, bool changed);

private:
    ~TSFTextEditSink() = default;

    std::atomic<std::int32_t> refCount_{0};
    ITSFTextField* owner_ = nullptr;
    sys::ThreadChecker thread_; // the thread it lives on, asserted where calls arrive
};

} // namespace ui
