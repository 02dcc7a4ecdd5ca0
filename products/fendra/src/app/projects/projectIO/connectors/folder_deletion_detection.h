#pragma once

#include "sys/thread_checker.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// The project folders suspected gone from Dropbox. One answer alone never deletes anything: a folder that is
// listed again leaves the detection; one that stays unlisted is counted once per pass, and once its passes
// are over its listing is started once more (it is then confirming); only when that fresh listing fails as
// well is the folder taken as deleted.
//
// Lives on the sync worker thread, inside a flush: made with its owner on another thread, it is handed to the
// worker (takeOwnership) before its first use. Folders are named by their Dropbox path.
class FolderDeletionDetection {
public:
    // Passes without a listing of the folder that are counted before its deletion is confirmed.
    static constexpr std::int32_t kPasses = 10;

    // What an answer that a folder is missing means.
    enum class Missing {
        // Not suspected yet: the caller begins its detection.
        NotSuspected,
        // Its passes are being counted.
        BeingCounted,
        // The confirming listing failed: the folder is gone, and it left the detection.
        Confirmed,
    };

    // What one pass did, in the order of the folders.
    struct Pass {
        // Folders listed again, which left the detection.
        std::vector<std::string> listedAgain;
        // Folders counted, with their count.
        std::vector<std::pair<std::string, std::int32_t>> counted;
        // Folders whose passes are over, with their local folders: their listing is started once more.
        std::vector<std::pair<std::string, std::string>> toConfirm;
        // A folder is still being counted: another pass is due.
        bool counting = false;
    };

    void takeOwnership() { thread_.takeOwnership(); }

    bool contains(const std::string& dropboxFolder) const;
    // The folder is suspected gone; `localFolder` (may be empty) is listed again to confirm it.
    void begin(const std::string& dropboxFolder, const std::string& localFolder);
    // The folder was listed: it exists, whatever an earlier answer said.
    void forget(const std::string& dropboxFolder);
    Missing noteMissing(const std::string& dropboxFolder);
    // One pass; `isListed` tells whether the folder's listing runs again (it is not asked about confirming
    // folders, whose fresh listing decides).
    Pass countPass(const std::function<bool(const std::string& dropboxFolder)>& isListed);

private:
    struct Suspect {
        std::string dropboxFolder;
        std::int32_t counter = 0;
        std::string localFolder;
        // The folder's listing was started once more to confirm that it is gone.
        bool confirming = false;
    };

    std::vector<Suspect> suspects_;
    sys::ThreadChecker thread_;
};
