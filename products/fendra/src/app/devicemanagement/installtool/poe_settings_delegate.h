#pragma once
// What the installation tool configuration views report to their owner: the mode chosen in the Camera /
// Project / Custom menu, the tool picked from the list, "Show installation tools", and the codes of the
// action panel's buttons. The views hold no network logic: the owner drives the tools and gives the views
// new values. Main thread only.

#include "devicemanagement/installtool/poe_screen_codes.h"

#include <cstdint>

namespace devicemanagement {

class IPoeSettingsDelegate {
public:
    virtual ~IPoeSettingsDelegate() = default;
    // The menu's entry of `mode` was selected.
    virtual void poeModeChosen(PoeConfigMode mode) = 0;
    // The tool at `index` of the list the view was given was picked (also the one already selected).
    virtual void poeToolChosen(std::int32_t index) = 0;
    // "Show installation tools" on the selection form.
    virtual void poeShowInstallationToolsChosen() = 0;
    // The action panel's main button before its first state: apply the settings shown.
    virtual void poeApplyChosen() = 0;
    // The action panel's main or drawer button of the code `code`.
    virtual void poeActionChosen(PoeActionState code) = 0;
};

} // namespace devicemanagement
