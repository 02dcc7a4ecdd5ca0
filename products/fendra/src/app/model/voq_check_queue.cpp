#include "model/voq_check_queue.h"

#include <algorithm>

namespace model {

void VoqCheckQueue::push(const sys::uuid_t& device, uint32_t options) {
    KV_ASSERT_OWNER_THREAD(thread_);
    entries_.push_back(Entry{device, options});
}

std::vector<VoqCheckQueue::Entry> VoqCheckQueue::take(std::size_t count) {
    KV_ASSERT_OWNER_THREAD(thread_);
    const std::size_t n = std::min(count, size());
    std::vector<Entry> taken(entries_.begin() + static_cast<std::ptrdiff_t>(next_),
                             entries_.begin() + static_cast<std::ptrdiff_t>(next_ + n));
    next_ += n;
    if (next_ == entries_.size()) {
        entries_.clear();
        next_ = 0;
    }
    return taken;
}

} // namespace model
