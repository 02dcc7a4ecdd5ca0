#include "projects/projectIO/connectors/folder_deletion_detection.h"

#include "utils/assert.h"

#include <algorithm>

bool FolderDeletionDetection::contains(const std::string& dropboxFolder) const {
    KV_ASSERT_OWNER_THREAD(thread_);
    return std::any_of(suspects_.begin(), suspects_.end(),
                       [&](const Suspect& s) { return s.dropboxFolder == dropboxFolder; });
}

void FolderDeletionDetection::begin(const std::string& dropboxFolder, const std::string& localFolder) {
    KV_ASSERT_OWNER_THREAD(thread_);
    suspects_.push_back({dropboxFolder, 0, localFolder, false});
}

void FolderDeletionDetection::forget(const std::string& dropboxFolder) {
    KV_ASSERT_OWNER_THREAD(thread_);
    suspects_.erase(std::remove_if(suspects_.begin(), suspects_.end(),
                                   [&](const Suspect& s) { return s.dropboxFolder == dropboxFolder; }),
                    suspects_.end());
}

FolderDeletionDetection::Missing FolderDeletionDetection::noteMissing(const std::string& dropboxFolder) {
    KV_ASSERT_OWNER_THREAD(thread_);
    const auto found = std::find_if(suspects_.begin(), suspects_.end(),
                                    [&](const Suspect& s) { return s.dropboxFolder == dropboxFolder; });
    if (found == suspects_.end()) {
        return Missing::NotSuspected;
    }
    if (!found->confirming) {
        return Missing::BeingCounted;
    }
    suspects_.erase(found);
    return Missing::Confirmed;
}

FolderDeletionDetection::Pass
FolderDeletionDetection::countPass(const std::function<bool(const std::string& dropboxFolder)>& isListed) {
    KV_ASSERT_OWNER_THREAD(thread_);
    Pass pass;
    for (std::size_t i = 0; i < suspects_.size();) {
        Suspect& suspect = suspects_[i];
        if (!suspect.confirming && isListed(suspect.dropboxFolder)) {
            pass.listedAgain.push_back(suspect.dropboxFolder);
            suspect = std::move(suspects_.back());
            suspects_.pop_back();
            continue;
        }
        if (suspect.counter <= kPasses) {
            ++suspect.counter;
            pass.counted.emplace_back(suspect.dropboxFolder, suspect.counter);
        } else if (!suspect.confirming && !suspect.localFolder.empty()) {
            suspect.confirming = true;
            pass.toConfirm.emplace_back(suspect.dropboxFolder, suspect.localFolder);
        }
        ++i;
    }
    pass.counting =
        std::any_of(suspects_.begin(), suspects_.end(), [](const Suspect& s) { return !s.confirming; });
    return pass;
}
