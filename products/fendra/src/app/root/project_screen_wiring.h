#pragma once

#include "common/app_services.h"
#include "fendra_fwd.h"
#include "projects/project_screen_context.h"

#include <memory>

// The context the application root hands to the start screen: the services, settings and projects manager,
// and the steps that open a project's workspace (with the services its screens use and the cloud errors it
// shows, with `cloud` for its cloud settings) and the single-camera project. `addingScreens`, when given, are
// the screens through which the workspaces add cameras.
//
// Main thread only.
ProjectScreenContext makeProjectScreenContext(app::ApplicationServices* services, UserSettings* userSettings,
                                              ProjectsManager* projects, const AppServices& workspaceServices,
                                              CloudErrorManager* cloudErrors,
                                              const CloudProjectSettingsContext& cloud,
                                              std::shared_ptr<AddingDeviceScreens> addingScreens = nullptr);
