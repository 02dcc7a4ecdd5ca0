#include "projects/projectIO/connectors/dropbox_event_inbox.h"

#include "utils/assert.h"

#include <algorithm>
#include <utility>

namespace {

template<class Entry>
void eventInboxFile(sys::Mutex& mutex, std::vector<Entry>& entries, Entry entry) {
    sys::ScopedLock lock(mutex);
    entries.push_back(std::move(entry));
}

// Takes out the first entry filed under `path`; the others keep their order, so that several results of
// one path are taken in the order they came.
template<class Entry, class PathOf>
bool eventInboxTake(sys::Mutex& mutex, std::vector<Entry>& entries, const std::string& path, Entry& out,
                    const PathOf& pathOf) {
    sys::ScopedLock lock(mutex);
    const auto found = std::find_if(entries.begin(), entries.end(),
                                    [&](const Entry& entry) { return pathOf(entry) == path; });
    if (found == entries.end()) {
        return false;
    }
    out = std::move(*found);
    entries.erase(found);
    return true;
}

} // namespace

void DropboxEventInbox::fileError(const DropboxErrorDesc& error) {
    eventInboxFile(errorsMutex_, errors_, error);
}

void DropboxEventInbox::fileUpload(const DropboxMetadata& metadata) {
    eventInboxFile(uploadsMutex_, uploads_, metadata);
}

void DropboxEventInbox::fileDownload(FinishedDownload&& download) {
    eventInboxFile(downloadsMutex_, downloads_, std::move(download));
}

bool DropboxEventInbox::takeError(const std::string& path, DropboxErrorDesc& out) {
    KV_ASSERT_OWNER_THREAD(worker_);
    return eventInboxTake(errorsMutex_, errors_, path, out,
                          [](const DropboxErrorDesc& e) -> const std::string& { return e.path; });
}

bool DropboxEventInbox::takeUpload(const std::string& dropboxPath, DropboxMetadata& out) {
    KV_ASSERT_OWNER_THREAD(worker_);
    return eventInboxTake(uploadsMutex_, uploads_, dropboxPath, out,
                          [](const DropboxMetadata& m) -> const std::string& { return m.path; });
}

bool DropboxEventInbox::takeDownload(const std::string& dropboxPath, FinishedDownload& out) {
    KV_ASSERT_OWNER_THREAD(worker_);
    return eventInboxTake(downloadsMutex_, downloads_, dropboxPath, out,
                          [](const FinishedDownload& d) -> const std::string& { return d.metadata.path; });
}
