#pragma once

#include "projects/projectIO/connectors/connector_file_system.h"

// The cloud store's local side: projects kept in "projects/dropbox/" in the layout of the local store. The
// synchronisation with the cloud service hooks into the store's item hooks; until it is attached the store
// behaves like a local folder of its own storage type.
class ConnectorDropbox final : public ConnectorFileSystem {
public:
    ConnectorDropbox(const AppServices& services, std::int32_t storageType, const char* relativeFolder,
                     ProjectsManager* manager);
};
