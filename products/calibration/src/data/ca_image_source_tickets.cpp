#include "data/ca_image_source_tickets.h"

#include <mutex>

namespace {
constexpr uint64_t kCaTicketCounterMask = 0xFFFFFFFFFFFFull;
}

CaImageSourceTicketList::CaImageSourceTicketList() {
    entries_.reserve(kCapacity);
}

uint64_t CaImageSourceTicketList::create(uint32_t kind) {
    std::lock_guard lock(mutex_);
    if (entries_.size() >= kCapacity) {
        return 0;
    }
    counter_ = (counter_ + 1) & kCaTicketCounterMask;
    if (counter_ == 0) {
        counter_ = 1;
    }
    const uint64_t id = (static_cast<uint64_t>(kind) << 48) | counter_;
    entries_.push_back(Entry{false, id, 0, 0});
    return id;
}

CaImageSourceTicketList::Entry* CaImageSourceTicketList::find(uint64_t id) {
    for (Entry& entry : entries_) {
        if (entry.id == id) {
            return &entry;
        }
    }
    return nullptr;
}

bool CaImageSourceTicketList::finish(uint64_t id, int32_t result, int64_t value) {
    std::lock_guard lock(mutex_);
    Entry* entry = id != 0 ? find(id) : nullptr;
    if (entry == nullptr) {
        return false;
    }
    entry->finished = true;
    entry->result = result;
    entry->value = value;
    return true;
}

void CaImageSourceTicketList::remove(uint64_t id) {
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [id](const Entry& entry) { return entry.id == id; });
}

CaImageSourceTicket CaImageSourceTicketList::poll(uint64_t id) {
    std::lock_guard lock(mutex_);
    Entry* entry = id != 0 ? find(id) : nullptr;
    if (entry == nullptr) {
        return {CaImageSourceTicket::UnknownTicket, 0, 0};
    }
    if (!entry->finished) {
        return {CaImageSourceTicket::Running, 0, 0};
    }
    const CaImageSourceTicket answer{entry->result, 0, entry->value};
    std::erase_if(entries_, [id](const Entry& e) { return e.id == id; });
    return answer;
}

size_t CaImageSourceTicketList::size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}
