#pragma once

#include "sys/mutex.h"
#include "sys/uuid.h"

#include <string>
#include <vector>

// The project folders the Dropbox sync knows, by folder name, with their projects: those of the user's own
// projects (under the local root) and those shared with the user (under the shared-projects folder) are two
// sets, and one name may be in both. A name is registered once: the first registration's project stays
// until the name is unregistered.
//
// Any thread: the connector registers and unregisters on the main thread, the sync worker registers a
// folder whose project file a listing gave and looks the folders up, and the Dropbox manager's event thread
// reads the shared set. Every call takes the lock inside and returns copies, and the lock is held only for
// the call: no caller holds it while it goes back into the sync.
class ProjectFolderRegistry {
public:
    struct Entry {
        std::string name;
        sys::uuid_t project{};
    };

    // Any thread. A name registered already keeps its project.
    void add(bool shared, const std::string& name, const sys::uuid_t& project);
    // Any thread.
    void remove(bool shared, const std::string& name);
    // Any thread. Both sets are emptied together.
    void clear();
    // Any thread.
    bool find(bool shared, const std::string& name, Entry& out) const;
    // Any thread. The set's entries in the order registered.
    std::vector<Entry> entriesOf(bool shared) const;

private:
    std::vector<Entry>& setOf(bool shared) { return shared ? shared_ : own_; }
    const std::vector<Entry>& setOf(bool shared) const { return shared ? shared_ : own_; }

    mutable sys::Mutex mutex_{"ProjectFolderRegistry mutex"};
    std::vector<Entry> own_;
    std::vector<Entry> shared_;
};
