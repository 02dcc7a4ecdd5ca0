#pragma once

#include "sys/thread_checker.h"
#include "sys/uuid.h"

#include <chrono>
#include <string>
#include <vector>

// The projects the installer deleted on this computer lately, kept in a small file beside the mirrors
// ("dropbox.deleted_projects") that outlives the project folders and the program. An upload the service had
// read before the program ended may still land after the folder's deletion and create the folder in Dropbox
// again with that file alone; a program started since knows nothing of it. Each entry keeps the content
// hashes of the uploads its records showed sent and not answered when the removal was asked for: what can
// still land. What then comes back under the name of a project recorded here is the remains of this client's
// own deletion when every file it holds has one of those hashes: the sync lists such a folder on its own (a
// probe, which creates nothing here) and removes it again. A folder that comes back with any other file (or
// with none) belongs to someone still working on the project, whichever of its files landed first: the
// entry goes, and the folder is taken in as any other.
//
// An entry is kept kKeptFor from the last removal request of its project. The service answers, or gives up
// on, an upload it has read within the Dropbox manager's upload time-out (half a minute), so the held upload
// has landed long before; a longer stay would only take the folder of a later, deliberate return for remains.
//
// Lives on the sync worker thread, inside a flush: made with its owner on another thread, it is handed to
// the worker (takeOwnership) before its first use. Folders are named by their Dropbox path.
class ProjectsDeletedHere {
public:
    static constexpr char kFileName[] = "dropbox.deleted_projects";
    static constexpr std::chrono::minutes kKeptFor{10};
    using Clock = std::chrono::system_clock;

    // What the pages of a probe showed so far.
    enum class Probe {
        // More pages are to come.
        Listing,
        // The last page came and every file listed was one of the unanswered uploads: the folder is to be
        // removed again.
        Remains,
        // Another file was listed, or none: the entry went, and the folder is taken in.
        Claimed,
    };

    // `localRoot` ends with '/'.
    explicit ProjectsDeletedHere(std::string localRoot);

    void takeOwnership() { thread_.takeOwnership(); }

    // Records the project's removal at `now` (again: the stay starts anew) with the content hashes of its
    // uploads still unanswered (those an earlier record of it kept stay too). False when the file could not
    // be written; the entry then lasts for this run only.
    bool add(const sys::uuid_t& project, const std::vector<std::string>& unanswered, Clock::time_point now);
    bool contains(const sys::uuid_t& project, Clock::time_point now);

    // Starts (or starts again) the probe of a folder of a recorded project.
    void beginProbe(const std::string& dropboxFolder, const sys::uuid_t& project);
    bool isProbing(const std::string& dropboxFolder) const;
    // `listed`: the content hashes of the files on the page.
    Probe takeProbePage(const std::string& dropboxFolder, const std::vector<std::string>& listed,
                        bool lastPage, Clock::time_point now);
    // Ends the probe without an outcome (its listing failed); false when none ran.
    bool endProbe(const std::string& dropboxFolder);

    std::string path() const { return path_; }

private:
    struct Entry {
        sys::uuid_t project{};
        std::int64_t at = 0;
        std::vector<std::string> unanswered;
    };
    struct Probing {
        std::string dropboxFolder;
        sys::uuid_t project{};
        bool anyListed = false;
        bool otherListed = false;
    };

    void load();
    bool save();
    // Drops the entries whose stay is over (also those dated far ahead: a clock set back).
    bool dropExpired(Clock::time_point now);
    bool forget(const sys::uuid_t& project);
    const Entry* find(const sys::uuid_t& project) const;

    std::string path_;
    bool loaded_ = false;
    std::vector<Entry> entries_;
    std::vector<Probing> probes_;
    sys::ThreadChecker thread_;
};
