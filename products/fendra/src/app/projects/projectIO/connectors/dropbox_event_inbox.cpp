#include "projects/projectIO/connectors/dropbox_event_inbox.h"

#include "utils/assert.h"

#include <utility>

namespace {

template<class Entry>
void eventInboxFile(sys::Mutex& mutex, std::vector<Entry>& entries, Entry entry) {
    sys::ScopedLock lock(mutex);
    entries.push_back(std::move(entry));
}

// Takes out the first entry filed under `path`; the last entry takes its place.
template<class Entry, class PathOf>
bool eventInboxTake(sys::Mutex& mutex, std::vector<Entry>& entries, const std::string& path, Entry& out,
                    const PathOf& pathOf) {
    sys::ScopedLock lock(mutex);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (pathOf(entries[i]) == path) {
            out = std::move(entries[i]);
            if (i + 1 != entries.size()) {
                entries[i] = std::move(entries.back());
            }
            entries.pop_back();
            return true;
        }
    }
    return false;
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
