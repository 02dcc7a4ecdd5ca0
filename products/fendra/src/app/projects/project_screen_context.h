#pragma once

#include "app/app_fwd.h"
#include "common/app_services.h"
#include "fendra_fwd.h"
#include "projects/project.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// What the project screens (the start screen, the projects browser and its dialogs) reach beyond the view
// toolkit, handed from screen to screen unchanged: the application's services (keychain, file picker, file
// system, heap), the user settings, the projects manager and the step that opens a project's workspace.
// The record does not own what it points to; all of it outlives the screens.
//
// Main thread only.

struct ProjectScreenContext {
    app::ApplicationServices* services = nullptr;
    // Null when "user.settings" has no place; choices are then not remembered.
    UserSettings* userSettings = nullptr;
    ProjectsManager* projects = nullptr;
    // Opens the workspace of a project; ownership of the record moves. openSettings is true for a project
    // just created. Empty: the record is dropped.
    std::function<void(std::unique_ptr<project::Project> project, bool openSettings)> openWorkspace;
    // Opens the single-camera workspace; empty does nothing.
    std::function<void()> openSingleCamera;
    // Opens the cloud account settings; empty hides the browser's "Cloud" button.
    std::function<void()> openCloudSettings;
    // Whether the cloud can be reached for a deletion; empty counts as reachable.
    std::function<bool()> isCloudReachable;
};

// The path of a project file dropped on a screen (the first dropped file that is one, cut to 255 bytes);
// empty for other drops.
std::string droppedProjectFile(void* dropData);
