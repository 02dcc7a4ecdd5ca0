#pragma once

#include "cloud/dropbox_download_memory.h"
#include "cloud/dropbox_download_spool.h"
#include "cloud/dropbox_types.h"
#include "sys/mutex.h"
#include "sys/thread_checker.h"

#include <cstdint>
#include <string>
#include <vector>

// The Dropbox manager's results that the Dropbox sync's worker acts on: failed jobs, finished uploads and
// finished downloads. The manager's event threads file each one here and queue a job that names it by its
// Dropbox path; the worker's job takes it out again. Of several entries filed under one path, the first
// filed is the first taken.
//
// Threads: the file calls from any thread (the Dropbox manager's event threads); the take calls on the
// worker, which is handed the object (takeOwnership) before its first take. Every call takes its kind's lock
// inside and hands back what it took: no caller holds a lock of it, and none is held while another is taken.
class DropboxEventInbox {
public:
    struct FinishedDownload {
        DropboxMetadata metadata;
        std::string localFolder;
        std::vector<std::uint8_t> data;
        // A body too large to be held arrives as this file instead of `data`; it goes with the record
        // unless it is moved into its place.
        DropboxDownloadSpool spool;
        // The bytes' share of the download memory: they count until the worker is done with them.
        DropboxMemoryShare share;
        // What the listing that asked for it gave (empty: nothing).
        std::string listedRev;
        std::string listedContentHash;
    };

    void takeOwnership() { worker_.takeOwnership(); }

    // Any thread.
    void fileError(const DropboxErrorDesc& error);
    void fileUpload(const DropboxMetadata& metadata);
    void fileDownload(FinishedDownload&& download);

    // Worker. An entry filed under the path, which is no longer held; false when there is none.
    bool takeError(const std::string& path, DropboxErrorDesc& out);
    bool takeUpload(const std::string& dropboxPath, DropboxMetadata& out);
    bool takeDownload(const std::string& dropboxPath, FinishedDownload& out);

private:
    sys::Mutex errorsMutex_{"Dropbox errors mutex"};
    std::vector<DropboxErrorDesc> errors_;
    sys::Mutex uploadsMutex_{"Dropbox finished uploads mutex"};
    std::vector<DropboxMetadata> uploads_;
    sys::Mutex downloadsMutex_{"Dropbox finished downloads mutex"};
    std::vector<FinishedDownload> downloads_;
    sys::ThreadChecker worker_;
};
