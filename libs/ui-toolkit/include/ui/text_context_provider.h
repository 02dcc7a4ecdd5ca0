#pragma once
// The text context the widgets lay their texts out with: the window's, handed over by the view manager
// when it attaches its graphics. Widgets take it at construction; a widget made while none is set lays
// out nothing and draws no text.
//
// Thread: main thread only.

#include "ui/ui_fwd.h"

namespace ui {

UITextContext* getUITextContext();
void setUITextContext(UITextContext* textContext);

} // namespace ui
