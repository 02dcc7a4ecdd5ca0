// The Dropbox sync manager's start of the listing of the project data folder; the project folders
// themselves are SyncProjectFolders' and their resumption SyncResumption's.

#include "cloud/dropbox_manager.h"
#include "projects/projectIO/connectors/dropbox_sync_manager.h"

void DropboxSyncManager::startCloudSync() {
    DropboxSyncJob job;
    job.folder.path = paths_.remoteProjectDataFolder();
    job.folder.displayName = paths_.remoteProjectDataFolder().substr(1);
    job.recursive = 0;
    job.includeDeleted = 0;
    job.firstListing = 1;
    job.userPtr = this;
    dropbox_->addSyncJob(job);
    trace("Start cloud syncing: %s\n", paths_.remoteProjectDataFolder().c_str());
}
