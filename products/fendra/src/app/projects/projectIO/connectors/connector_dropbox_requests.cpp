// The requests the project screens send the Dropbox store through the notifications manager, and the
// answers it posts back.

#include "notificationsmanager/notifications_manager.h"
#include "projects/projectIO/connectors/connector_dropbox.h"
#include "projects/projectIO/connectors/sync_file_names.h"
#include "projects/projects_manager.h"

namespace {

constexpr std::int32_t kCdbrProjectFileType = 1;
constexpr std::int32_t kCdbrDatabaseFileType = 5;

const project::ProjectInfo* cdbrRecordOf(void* data) {
    return static_cast<const project::ProjectInfo*>(data);
}

} // namespace

void ConnectorDropbox::subscribeNotifications() {
    NotificationsManager* notifications = cloud_.notifications;
    if (notifications == nullptr) {
        return;
    }
    notifications->addObserver(this, NID_CloudSyncRequested, &ConnectorDropbox::syncRequestedEntry);
    notifications->addObserver(this, NID_CloudProjectRemoveLocal, &ConnectorDropbox::removeLocalEntry);
    notifications->addObserver(this, NID_CloudProjectOpened, &ConnectorDropbox::projectOpenedEntry);
}

// Data: the record of the project the header bar shows.
void ConnectorDropbox::projectOpenedEntry(void* self, void* data) {
    if (const ProjectInfo* info = cdbrRecordOf(data)) {
        static_cast<ConnectorDropbox*>(self)->onCloudProjectOpened(info->id);
    }
}

// Data: the record of the project the cloud settings show.
void ConnectorDropbox::syncRequestedEntry(void* self, void* data) {
    if (const ProjectInfo* info = cdbrRecordOf(data)) {
        static_cast<ConnectorDropbox*>(self)->onCloudSyncRequested(info->id);
    }
}

// Data: the project's id.
void ConnectorDropbox::removeLocalEntry(void* self, void* data) {
    if (data != nullptr) {
        static_cast<ConnectorDropbox*>(self)->redownloadProject(*static_cast<const sys::uuid_t*>(data));
    }
}

const project::ProjectInfo* ConnectorDropbox::ownProject(const sys::uuid_t& projectId) const {
    const ProjectInfo* info = manager_ != nullptr ? manager_->findProject(projectId) : nullptr;
    return info != nullptr && info->connector == this && sync_ != nullptr ? info : nullptr;
}

// The header bar of a Dropbox project was built: it gets the project's current cloud state.
void ConnectorDropbox::onCloudProjectOpened(const sys::uuid_t& projectId) {
    if (const ProjectInfo* known = ownProject(projectId)) {
        refreshProjectState(*known);
    }
}

void ConnectorDropbox::onCloudSyncRequested(const sys::uuid_t& projectId) {
    if (const ProjectInfo* known = ownProject(projectId)) {
        queueJob(known->projectDirectoryPathAbs, SJK_RequestProjectFileStates);
    }
}

// The answer to a file-state request: the project file and the database, each once it is in Dropbox.
void ConnectorDropbox::onProjectFileStates(const sys::uuid_t& projectId) {
    RequestedProjectFileStates states;
    if (!sync_->takeRequestedProjectFileStates(projectId, states)) {
        return;
    }
    SyncFileName name;
    name.project = projectId;
    if (states.projectFileState == SSS_Synced) {
        name.item = projectId;
        name.fileType = kCdbrProjectFileType;
        postNotification(NID_CloudJobStatus, &name);
    }
    if (states.databaseFileState == SSS_Synced) {
        sys::parseUUID(&name.item, kDatabaseId);
        name.fileType = kCdbrDatabaseFileType;
        postNotification(NID_CloudJobStatus, &name);
    }
}

void ConnectorDropbox::postNotification(std::int32_t id, void* data) {
    if (cloud_.notifications != nullptr) {
        cloud_.notifications->postNotification(id, data);
    }
}
