#include "projects/projectIO/connectors/storage_connector_factory.h"

#include "app/platform/application_common.h"
#include "projects/projectIO/connectors/connector_dropbox.h"
#include "projects/projectIO/connectors/connector_temporary.h"

namespace {

// The Dropbox services handed to the projects manager; all null when the program runs without them.
DropboxConnectorServices connectorFactoryCloudServices(const AppServices& services) {
    DropboxConnectorServices cloud;
    cloud.dropbox = services.dropboxJobs;
    cloud.account = services.dropboxAccounts;
    cloud.errors = services.cloudErrors;
    cloud.connectivity = services.application != nullptr ? services.application->connectivity : nullptr;
    cloud.notifications = services.notifications;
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
                                                  connectorFactoryCloudServices(services));
    default:
        return {};
    }
}
