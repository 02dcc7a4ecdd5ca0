#include "tsf_text_edit_sink.h"

namespace ui {

void TSFTextEditSink::release() {
    if (refCount_.fetch_sub(1) == 1) {
        delete this;
    }
}

void TSFTextEditSink::onEndEdit(const TSFPropertyRange* ranges, std::int32_t count, bool changed) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (owner_ == nullptr) {
        return;
    }
    if (changed) {
        owner_->clearDisplayAttributes();
        for (std::int32_t i = 0; i < count; ++i) {
            owner_->addDisplayAttribute(ranges[i].start, ranges[i].end, ranges[i].attribute);
        }
    }
    owner_->invalidate();
}

} // namespace ui
