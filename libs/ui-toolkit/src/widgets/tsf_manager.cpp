#include "ui/text_services.h"

#include "utils/profiler.h"

namespace ui {

TSFManager& TSFManager::getInstance() {
    static TSFManager instance;
    return instance;
}

void TSFManager::initialize(ITextInputPlatform* platform) {
    KV_ASSERT_OWNER_THREAD(thread_);
    platform_ = platform;
}

void TSFManager::activate() {
    KV_ASSERT_OWNER_THREAD(thread_);
    activated_ = true;
}

void TSFManager::deactivate() {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (focus_ != nullptr && platform_ != nullptr) {
        platform_->stopTextInput();
    }
    activated_ = false;
}

void TSFManager::release() {
    KV_ASSERT_OWNER_THREAD(thread_);
    deactivate();
    platform_ = nullptr;
    focus_ = nullptr;
}

void TSFManager::setFocus(ITSFDocument* document, std::int32_t inputScope) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (document == focus_) {
        return;
    }
    focus_ = document;
    if (platform_ == nullptr || !activated_) {
        return;
    }
    if (document == nullptr) {
        platform_->stopTextInput();
        return;
    }
    platform_->setInputScope(inputScope);
    platform_->startTextInput();
    updateCaretRect();
}

void TSFManager::forget(ITSFDocument* document) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (document != nullptr && document == focus_) {
        setFocus(nullptr, 0);
    }
}

void TSFManager::onComposition(const char16_t* text, std::int32_t count, std::int32_t cursor,
                               std::int32_t targetLength) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (focus_ == nullptr) {
        return;
    }
    focus_->applyComposition(text, count, cursor, targetLength);
    updateCaretRect();
}

bool TSFManager::onCommit(const char16_t* text, std::int32_t count) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (focus_ == nullptr) {
        return false;
    }
    focus_->commitComposition(text, count);
    updateCaretRect();
    return true;
}

void TSFManager::updateCaretRect() {
    KV_ASSERT_OWNER_THREAD(thread_);
    UIScreenRect rect;
    if (focus_ != nullptr && platform_ != nullptr && activated_ && focus_->getCaretRect(&rect)) {
        platform_->setTextInputRect(rect);
    }
}

int TSFManager::pumpMessage(int* exitCode) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (exitCode != nullptr) {
        *exitCode = 0;
    }
    KV_PROFILE_ZONE("Message Pump");
    if (platform_ == nullptr || !activated_) {
        return 0;
    }
    return platform_->pumpMessages() ? 1 : 0;
}

} // namespace ui
