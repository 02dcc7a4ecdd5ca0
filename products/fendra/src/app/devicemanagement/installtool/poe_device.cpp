#include "devicemanagement/installtool/poe_device.h"

#include <cstring>

namespace devicemanagement {

namespace {

constexpr std::size_t kPoeDisplayNameCapacity = 48;
constexpr std::size_t kPoeNameSuffixBytes = 8;

} // namespace

PoeDevice::~PoeDevice() {
    statusChangedCallback = nullptr;
    activityChangedCallback = nullptr;
    countdownCallback = nullptr;
    webClient_.reset();
}

void PoeDevice::setStatusFlags(std::uint32_t bits, bool set) {
    KV_ASSERT_OWNER_THREAD(thread_);
    const std::uint32_t old = status;
    const std::uint32_t next = set ? old | bits : old & ~bits;
    if (next == old) {
        return;
    }
    status = next;
    if (delegate != nullptr) {
        delegate->didChangeStatus(this, next, old);
    }
    if (statusChangedCallback) {
        statusChangedCallback(this, next, old);
    }
}

void PoeDevice::setActivityFlags(std::uint32_t bits, bool set) {
    KV_ASSERT_OWNER_THREAD(thread_);
    const std::uint32_t old = activity;
    const std::uint32_t next = set ? old | bits : old & ~bits;
    if (next == old) {
        return;
    }
    activity = next;
    if (delegate != nullptr) {
        delegate->didChangeActivity(this, next, old);
    }
    if (activityChangedCallback) {
        activityChangedCallback(this, next, old);
    }
}

void PoeDevice::setNetwork(const WifiNetworkId& value) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (network == value) {
        return;
    }
    network = value;
    if (network.length > sizeof network.ssid) {
        network.length = sizeof network.ssid;
    }
    // The prefix without its final underscore, compared over the shorter of the two lengths.
    const std::size_t prefixLength = sizeof kPoeToolPrefix - 2;
    const std::size_t compared = network.length < prefixLength ? network.length : prefixLength;
    const bool isTool = std::memcmp(network.ssid, kPoeToolPrefix, compared) == 0;
    displayName.clear();
    if (!isTool) {
        for (std::uint32_t i = 0; i < network.length; ++i) {
            displayName += static_cast<char16_t>(network.ssid[i]);
        }
        return;
    }
    std::u16string suffix;
    const std::size_t fullPrefix = sizeof kPoeToolPrefix - 1;
    for (std::size_t i = fullPrefix; i < network.length && i < fullPrefix + kPoeNameSuffixBytes; ++i) {
        if (network.ssid[i] == 0) {
            break;
        }
        // The name's tail is ASCII in every tool; other bytes are shown as they are.
        suffix += static_cast<char16_t>(network.ssid[i]);
    }
    displayName = u"Varneth Installation Tool (" + suffix + u")";
    if (displayName.size() > kPoeDisplayNameCapacity - 1) {
        displayName.resize(kPoeDisplayNameCapacity - 1);
    }
}

std::u16string PoeDevice::getSsidText() const {
    KV_ASSERT_OWNER_THREAD(thread_);
    std::u16string text;
    for (std::uint32_t i = 0; i < network.length; ++i) {
        text += static_cast<char16_t>(network.ssid[i]);
    }
    return text;
}

bool PoeDevice::hasBssid() const {
    KV_ASSERT_OWNER_THREAD(thread_);
    for (const std::uint8_t byte : bssid) {
        if (byte != 0) {
            return true;
        }
    }
    return false;
}

bool PoeDevice::openWebClient(const char* url, utils::IHeap* heap, sys::TaskQueueManaged* mainQueue,
                              const PoeDefaults* defaults) {
    KV_ASSERT_OWNER_THREAD(thread_);
    webClient_.reset();
    auto client = std::make_unique<PoeProxy>(this, heap, mainQueue, defaults);
    if (!client->open(url)) {
        return false;
    }
    webClient_ = std::move(client);
    return true;
}

void PoeDevice::closeWebClient() {
    KV_ASSERT_OWNER_THREAD(thread_);
    webClient_.reset();
}

void PoeDevice::signIn() {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (!webClient_ || webClient_->signInRunning()) {
        return;
    }
    setActivityFlags(PoeDeviceActivity::SigningIn, true);
    if (webClient_) {
        webClient_->startSignIn();
    }
}

void PoeDevice::readNetworkSettings() {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (!webClient_) {
        return;
    }
    setActivityFlags(PoeDeviceActivity::TransferringSettings, true);
    if (webClient_) {
        webClient_->pullTcpIpLanSettings();
    }
}

bool PoeDevice::applyNetworkSettings(const PoeNetworkSettings& settings) {
    KV_ASSERT_OWNER_THREAD(thread_);
    if (hasActivity(PoeDeviceActivity::ApplyingSettings)) {
        return false;
    }
    requestedSettings = settings;
    if (!webClient_) {
        return false;
    }
    setActivityFlags(PoeDeviceActivity::TransferringSettings, true);
    return webClient_->pushTcpIpLanSettings(settings);
}

} // namespace devicemanagement
