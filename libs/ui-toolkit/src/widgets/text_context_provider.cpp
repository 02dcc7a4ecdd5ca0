#include "ui/text_context_provider.h"

namespace ui {

namespace {

UITextContext* gProviderTextContext = nullptr;

} // namespace

UITextContext* getUITextContext() {
    return gProviderTextContext;
}

void setUITextContext(UITextContext* textContext) {
    gProviderTextContext = textContext;
}

} // namespace ui
