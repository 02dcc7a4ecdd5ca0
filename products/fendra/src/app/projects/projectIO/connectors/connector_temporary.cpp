#include "projects/projectIO/connectors/connector_temporary.h"

#include "io/io_manager.h"

ConnectorTemporary::ConnectorTemporary(const AppServices& services, std::int32_t storageType,
                                       const char* relativeFolder, ProjectsManager* manager)
    : ConnectorFileSystem(services, storageType, relativeFolder, manager) {}

bool ConnectorTemporary::loadProjects() {
    (void)io_->deleteDirectory(root_.c_str());
    (void)io_->createPrivateDirectory(root_.c_str());
    return false;
}
