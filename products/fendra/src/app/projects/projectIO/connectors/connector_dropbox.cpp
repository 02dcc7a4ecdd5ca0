#include "projects/projectIO/connectors/connector_dropbox.h"

ConnectorDropbox::ConnectorDropbox(const AppServices& services, std::int32_t storageType,
                                   const char* relativeFolder, ProjectsManager* manager)
    : ConnectorFileSystem(services, storageType, relativeFolder, manager) {}
