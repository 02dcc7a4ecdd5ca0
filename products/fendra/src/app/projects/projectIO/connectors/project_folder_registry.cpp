#include "projects/projectIO/connectors/project_folder_registry.h"

#include <algorithm>

void ProjectFolderRegistry::add(bool shared, const std::string& name, const sys::uuid_t& project) {
    sys::ScopedLock lock(mutex_);
    std::vector<Entry>& entries = setOf(shared);
    const bool known =
        std::any_of(entries.begin(), entries.end(), [&](const Entry& entry) { return entry.name == name; });
    if (!known) {
        entries.push_back({name, project});
    }
}

void ProjectFolderRegistry::remove(bool shared, const std::string& name) {
    sys::ScopedLock lock(mutex_);
    std::vector<Entry>& entries = setOf(shared);
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [&](const Entry& entry) { return entry.name == name; }),
                  entries.end());
}

void ProjectFolderRegistry::clear() {
    sys::ScopedLock lock(mutex_);
    own_.clear();
    shared_.clear();
}

bool ProjectFolderRegistry::find(bool shared, const std::string& name, Entry& out) const {
    sys::ScopedLock lock(mutex_);
    const std::vector<Entry>& entries = setOf(shared);
    const auto found =
        std::find_if(entries.begin(), entries.end(), [&](const Entry& entry) { return entry.name == name; });
    if (found == entries.end()) {
        return false;
    }
    out = *found;
    return true;
}

std::vector<ProjectFolderRegistry::Entry> ProjectFolderRegistry::entriesOf(bool shared) const {
    sys::ScopedLock lock(mutex_);
    return setOf(shared);
}
