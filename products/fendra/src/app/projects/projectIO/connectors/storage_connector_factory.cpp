#include "projects/projectIO/connectors/storage_connector_factory.h"

#include "app/platform/application_common.h"
#include "common/app_root.h"
#include "projects/projectIO/connectors/connector_dropbox.h"
#include "projects/projectIO/connectors/connector_temporary.h"

namespace {

// The Dropbox services of the application root; all null when the program runs without them.
DropboxConnectorServices connectorFactoryCloudServices() {
    const AppRoot& root = getAppRoot();
    DropboxConnectorServices cloud;
    cloud.dropbox = root.dropboxManager;
    cloud.account = root.dropboxAccountManager;
    cloud.errors = root.cloudErrorManager;
    cloud.connectivity =
        root.applicationServices != nullptr ? root.applicationServices->connectivity : nullptr;
    cloud.notifications = root.notificationsManager.get();
    return cloud;
}

} // namespace

std::shared_ptr<IProjectStorageConnector> createStorageConnector(const AppServices& services,
                                                                 std::int32_t storageType,
                                                                 const char* relativeFolder,
                                                                 ProjectsManager* manager) {
    switch (storageType) {
    case project::PST_Temporary:
        return std::make_shared<ConnectorTemporary>(services, storageType, relativeFolder, manager);
    case project::PST_FileSystem:
        return std::make_shared<ConnectorFileSystem>(services, storageType, relativeFolder, manager);
    case project::PST_Dropbox:
        return std::make_shared<ConnectorDropbox>(services, storageType, relativeFolder, manager,
                                                  connectorFactoryCloudServices());
    default:
        return {};
    }
}
