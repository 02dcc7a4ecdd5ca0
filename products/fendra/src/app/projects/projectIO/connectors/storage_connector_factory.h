#pragma once

#include "common/app_services.h"
#include "fendra_fwd.h"
#include "projects/projectIO/connectors/project_storage_connector.h"

#include <memory>

// The temporary (1), local folder (2) and cloud (3) stores; an empty pointer for any other type.
std::shared_ptr<IProjectStorageConnector> createStorageConnector(const AppServices& services,
                                                                 std::int32_t storageType,
                                                                 const char* relativeFolder,
                                                                 ProjectsManager* manager);
