#pragma once

#include "projects/projectIO/connectors/connector_file_system.h"

// The store of projects that are being prepared ("projects/temporary"): an imported project is saved here
// first and then moved to its final store. Nothing survives a restart: loading empties the folder. The
// projects manager connects only its move request, so its projects are never listed.
class ConnectorTemporary final : public ConnectorFileSystem {
public:
    ConnectorTemporary(const AppServices& services, std::int32_t storageType, const char* relativeFolder,
                       ProjectsManager* manager);

    // Empties the folder; reports nothing and returns false.
    bool loadProjects() override;
};
