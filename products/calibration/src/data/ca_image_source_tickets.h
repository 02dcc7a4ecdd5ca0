#pragma once
// The tickets of a source's background commands. A command creates a ticket, its completion (on any thread)
// finishes it, and the main thread polls it; a finished ticket is removed by the poll that reports it. The
// list holds a bounded number of tickets: when it is full no ticket is created. Thread-safe.

#include "data/ca_image_source.h"
#include "sys/mutex.h"

#include <cstdint>
#include <vector>

class CaImageSourceTicketList {
public:
    static constexpr size_t kCapacity = 128;

    CaImageSourceTicketList();

    // A new running ticket for commands of `kind`: (kind << 48) | counter, the counter never 0. Returns 0
    // when the list is full.
    uint64_t create(uint32_t kind);
    // Marks the ticket finished with its result (1 success, 0 failure) and error value; false when unknown.
    bool finish(uint64_t id, int32_t result, int64_t value);
    // Forgets the ticket whatever its state.
    void remove(uint64_t id);
    // Finished: removes it and answers {result, 0, value}; running: {2, 0, 0}; unknown or 0: {-2, 0, 0}.
    CaImageSourceTicket poll(uint64_t id);
    size_t size() const;

private:
    struct Entry {
        bool finished = false;
        uint64_t id = 0;
        int32_t result = 0;
        int64_t value = 0;
    };

    Entry* find(uint64_t id);

    mutable sys::Mutex mutex_{"CaImageSourceCommandManger"};
    std::vector<Entry> entries_;
    uint64_t counter_ = 0;
};
