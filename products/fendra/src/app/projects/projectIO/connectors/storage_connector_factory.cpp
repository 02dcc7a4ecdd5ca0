#include "projects/projectIO/connectors/storage_connector_factory.h"

#include "projects/projectIO/connectors/connector_dropbox.h"
#include "projects/projectIO/connectors/connector_temporary.h"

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
        return std::make_shared<ConnectorDropbox>(services, storageType, relativeFolder, manager);
    default:
        return {};
    }
}
