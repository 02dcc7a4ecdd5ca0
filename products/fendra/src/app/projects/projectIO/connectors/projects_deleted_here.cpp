#include "projects/projectIO/connectors/projects_deleted_here.h"

#include "io/atomic_file_batch.h"
#include "sys/log.h"
#include "utils/assert.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

std::int64_t pdhSeconds(ProjectsDeletedHere::Clock::time_point at) {
    return std::chrono::duration_cast<std::chrono::seconds>(at.time_since_epoch()).count();
}

} // namespace

ProjectsDeletedHere::ProjectsDeletedHere(std::string localRoot) : path_(std::move(localRoot) + kFileName) {}

bool ProjectsDeletedHere::add(const sys::uuid_t& project, const std::vector<std::string>& unanswered,
                              Clock::time_point now) {
    KV_ASSERT_OWNER_THREAD(thread_);
    load();
    (void)dropExpired(now);
    Entry entry{project, pdhSeconds(now), {}};
    if (const Entry* earlier = find(project)) {
        entry.unanswered = earlier->unanswered;
    }
    for (const std::string& hash : unanswered) {
        if (!hash.empty() && hash.find_first_of(" \t\n") == std::string::npos &&
            std::find(entry.unanswered.begin(), entry.unanswered.end(), hash) == entry.unanswered.end()) {
            entry.unanswered.push_back(hash);
        }
    }
    (void)forget(project);
    entries_.push_back(std::move(entry));
    return save();
}

bool ProjectsDeletedHere::contains(const sys::uuid_t& project, Clock::time_point now) {
    KV_ASSERT_OWNER_THREAD(thread_);
    load();
    if (dropExpired(now)) {
        (void)save();
    }
    return std::any_of(entries_.begin(), entries_.end(),
                       [&](const Entry& e) { return e.project == project; });
}

void ProjectsDeletedHere::beginProbe(const std::string& dropboxFolder, const sys::uuid_t& project) {
    KV_ASSERT_OWNER_THREAD(thread_);
    (void)endProbe(dropboxFolder);
    probes_.push_back({dropboxFolder, project, false, false});
}

bool ProjectsDeletedHere::isProbing(const std::string& dropboxFolder) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    return std::any_of(probes_.begin(), probes_.end(),
                       [&](const Probing& p) { return p.dropboxFolder == dropboxFolder; });
}

ProjectsDeletedHere::Probe ProjectsDeletedHere::takeProbePage(const std::string& dropboxFolder,
                                                              const std::vector<std::string>& listed,
                                                              bool lastPage, Clock::time_point now) {
    KV_ASSERT_OWNER_THREAD(thread_);
    const auto found = std::find_if(probes_.begin(), probes_.end(),
                                    [&](const Probing& p) { return p.dropboxFolder == dropboxFolder; });
    if (found == probes_.end()) {
        return Probe::Claimed;
    }
    load();
    const Entry* entry = find(found->project);
    for (const std::string& hash : listed) {
        found->anyListed = true;
        found->otherListed =
            found->otherListed || entry == nullptr ||
            std::find(entry->unanswered.begin(), entry->unanswered.end(), hash) == entry->unanswered.end();
    }
    if (!lastPage) {
        return Probe::Listing;
    }
    const Probing ended = *found;
    probes_.erase(found);
    if (ended.anyListed && !ended.otherListed) {
        return Probe::Remains;
    }
    const bool expired = dropExpired(now);
    if (forget(ended.project) || expired) {
        (void)save();
    }
    return Probe::Claimed;
}

bool ProjectsDeletedHere::endProbe(const std::string& dropboxFolder) {
    KV_ASSERT_OWNER_THREAD(thread_);
    const auto before = probes_.size();
    probes_.erase(std::remove_if(probes_.begin(), probes_.end(),
                                 [&](const Probing& p) { return p.dropboxFolder == dropboxFolder; }),
                  probes_.end());
    return probes_.size() != before;
}

// One line per project: its id, the second of its last removal request and the content hashes of its
// unanswered uploads. A line that does not read so is dropped.
void ProjectsDeletedHere::load() {
    if (loaded_) {
        return;
    }
    loaded_ = true;
    std::ifstream in(path_);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string id;
        Entry entry;
        if (!(fields >> id >> entry.at)) {
            continue;
        }
        std::string hash;
        while (fields >> hash) {
            entry.unanswered.push_back(hash);
        }
        sys::parseUUID(&entry.project, id.c_str());
        if (sys::isValidUUID(entry.project)) {
            (void)forget(entry.project);
            entries_.push_back(entry);
        }
    }
}

bool ProjectsDeletedHere::save() {
    if (entries_.empty()) {
        std::FILE* existing = std::fopen(path_.c_str(), "rb");
        if (existing == nullptr) {
            return true;
        }
        std::fclose(existing);
        return std::remove(path_.c_str()) == 0;
    }
    std::string text;
    for (const Entry& entry : entries_) {
        char id[sys::kUUIDTextSize];
        sys::formatUUID(id, entry.project, 0);
        text += std::string(id) + " " + std::to_string(entry.at);
        for (const std::string& hash : entry.unanswered) {
            text += " " + hash;
        }
        text += "\n";
    }
    io::AtomicFileBatch batch;
    if (batch.failed(batch.add(path_, text.data(), text.size())) || !batch.commit()) {
        const std::string line = "Deleted Dropbox projects not recorded: " + path_ + " cannot be written\n";
        sys::logger().log(sys::LogLevel::Warning, line.c_str(), line.size());
        return false;
    }
    return true;
}

bool ProjectsDeletedHere::dropExpired(Clock::time_point now) {
    const std::int64_t seconds = pdhSeconds(now);
    const std::int64_t kept = std::chrono::duration_cast<std::chrono::seconds>(kKeptFor).count();
    const auto before = entries_.size();
    entries_.erase(
        std::remove_if(entries_.begin(), entries_.end(),
                       [&](const Entry& e) { return seconds - e.at > kept || e.at - seconds > kept; }),
        entries_.end());
    return entries_.size() != before;
}

const ProjectsDeletedHere::Entry* ProjectsDeletedHere::find(const sys::uuid_t& project) const {
    const auto found =
        std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.project == project; });
    return found != entries_.end() ? &*found : nullptr;
}

bool ProjectsDeletedHere::forget(const sys::uuid_t& project) {
    const auto before = entries_.size();
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                  [&](const Entry& e) { return e.project == project; }),
                   entries_.end());
    return entries_.size() != before;
}
