#pragma once

// The camera calibration as the program hands it its services, and the calibration on its own: opened by the
// program's "calibration" option over the start screen, with its landing page, its side navigation and a
// free choice of the picture (a camera by its address, a camera of the Relvane portal, still images). Its
// leave button goes back to the screen below. Main thread only.

#include "common/app_services.h"
#include "ui/ca_root_view_controller.h"
#include "ui/ui_fwd.h"

#include <memory>

// The calibration's services from the application's: files, the main queue, cameras and video, pictures,
// the run loop, and the pickers, keychain and network scan of its dialogs.
CaAppContext makeCalibrationAppContext(const AppServices& services);

// Pushes the calibration on its own onto `navigation`; null when the application lacks a service it needs.
std::shared_ptr<CaRootViewController> showStandaloneCalibration(const AppServices& services,
                                                                ui::UINavigationController& navigation);
