#include "devicemanagement/installtool/poe_device_manager.h"

#include "io/atomic_file_rw_stream.h"
#include "io/io_manager.h"
#include "io/stream.h"
#include "io/tagged_archiver.h"
#include "io/tagged_unarchiver.h"
#include "sys/clock.h"
#include "sys/keychain.h"
#include "sys/task_queue.h"
#include "sys/thread_checker.h"
#include "sys/timed_task_queue.h"
#include "ui/run_loop.h"
#include "utils/four_cc.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace devicemanagement {

namespace {

constexpr char kPoeFileMagic[4] = {'b', 'w', 'i', 't'};
constexpr std::uint16_t kPoeFileVersion = 1;
constexpr std::uint32_t kPoeFileHeaderSize = 10;
constexpr std::uint32_t kPoeFileMaxSize = 4096;
constexpr std::size_t kPoeWlanKeyBytes = 64;
constexpr std::size_t kPoeUserNameBytes = 64;
constexpr std::size_t kPoePasswordBytes = 44;
constexpr std::size_t kPoeCredentialBytes = kPoeWlanKeyBytes + kPoeUserNameBytes + kPoePasswordBytes;
constexpr std::uint32_t kPoeFirstScanMs = 2000;
constexpr std::uint32_t kPoeScanSeconds = 15;
constexpr std::uint32_t kPoeLoginDelayMs = 1000;
constexpr std::uint32_t kPoeAddressLoginDelayMs = 100;
constexpr char16_t kPoeToolDisplayPrefix[] = u"Varneth_Installation_Tool_";
// The Wi-Fi module's connection events the manager acts on.
constexpr std::int32_t kPoeModuleJoinAnnounced = 5;
constexpr std::int32_t kPoeModuleAccessDeniedByUser = 6;
constexpr std::int32_t kPoeModuleAccessAllowed = 8;

struct PoeManagerLater {
    void (*task)(PoeDeviceManager*, std::uint64_t);
    std::uint64_t argument;
};

bool poeIsNil(const sys::uuid_t& id) {
    return id.half[0] == 0 && id.half[1] == 0;
}

// Units from 128 up become '?'; the text is cut to capacity - 1 bytes.
std::string poeNarrow(const std::u16string& text, std::size_t capacity) {
    std::string out;
    for (const char16_t unit : text) {
        if (out.size() + 1 >= capacity || unit == 0) {
            break;
        }
        out += unit < 128 ? static_cast<char>(unit) : '?';
    }
    return out;
}

WifiNetworkId poeNetworkFromText(const std::u16string& ssid) {
    // UTF-16 to UTF-8, at most 32 bytes, ended at the first zero.
    WifiNetworkId network;
    for (const char16_t unit : ssid) {
        if (unit == 0) {
            break;
        }
        std::uint8_t bytes[3];
        std::uint32_t count = 0;
        if (unit < 0x80) {
            bytes[count++] = static_cast<std::uint8_t>(unit);
        } else if (unit < 0x800) {
            bytes[count++] = static_cast<std::uint8_t>(0xC0 | (unit >> 6));
            bytes[count++] = static_cast<std::uint8_t>(0x80 | (unit & 0x3F));
        } else {
            bytes[count++] = static_cast<std::uint8_t>(0xE0 | (unit >> 12));
            bytes[count++] = static_cast<std::uint8_t>(0x80 | ((unit >> 6) & 0x3F));
            bytes[count++] = static_cast<std::uint8_t>(0x80 | (unit & 0x3F));
        }
        if (network.length + count > sizeof network.ssid) {
            break;
        }
        std::memcpy(network.ssid + network.length, bytes, count);
        network.length += count;
    }
    return network;
}

bool poeIsZero(const std::uint8_t* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (bytes[i] != 0) {
            return false;
        }
    }
    return true;
}

} // namespace

PoeDeviceManager::PoeDeviceManager(IPoeWifiLink* wifi, PoeServices services)
    : wifi_(wifi), services_(std::move(services)) {
    loadSavedDevices();
    for (const auto& tool : devices_) {
        wifi_->followNetwork(tool->network);
    }
    if (!devices_.empty()) {
        selected_ = devices_.front().get();
    }
    scheduleWifiScan(0);
}

PoeDeviceManager::~PoeDeviceManager() {
    if (services_.runLoop != nullptr) {
        services_.runLoop->removeItem(this);
    }
    sys::invalidateTimedTasks(services_.timedQueue, this);
    services_.mainQueue->invalidateContext(this, nullptr);
    listeners_.clear();
    devices_.clear();
}

std::size_t PoeDeviceManager::availableDeviceCount() const {
    std::size_t count = 0;
    for (const auto& tool : devices_) {
        if (tool->hasStatus(PoeDeviceStatus::Found | PoeDeviceStatus::WlanConnected) ||
            tool->hasActivity(PoeDeviceActivity::ConnectingWlan | PoeDeviceActivity::ApplyingSettings)) {
            ++count;
        }
    }
    return count;
}

PoeDevice* PoeDeviceManager::deviceAt(std::size_t index) const {
    return index < devices_.size() ? devices_[index].get() : nullptr;
}

std::int32_t PoeDeviceManager::indexOfDevice(const PoeDevice* tool) const {
    for (std::size_t i = 0; i < devices_.size(); ++i) {
        if (devices_[i].get() == tool) {
            return static_cast<std::int32_t>(i);
        }
    }
    return -1;
}

PoeDevice* PoeDeviceManager::findById(const sys::uuid_t& id) const {
    for (const auto& tool : devices_) {
        if (tool->id == id) {
            return tool.get();
        }
    }
    return nullptr;
}

PoeDevice* PoeDeviceManager::findByNetwork(const WifiNetworkId& network) const {
    for (const auto& tool : devices_) {
        if (tool->hasNetwork(network)) {
            return tool.get();
        }
    }
    return nullptr;
}

std::string PoeDeviceManager::savedToolPath(const sys::uuid_t& id) const {
    char text[sys::kUUIDTextSize];
    sys::formatUUID(text, id, 0);
    return services_.savedToolsFolder + text + "." + kPoeSavedToolExtension;
}

int PoeDeviceManager::connectDevice(PoeDevice* tool, bool confirmed) {
    if (tool == nullptr || !tool->hasBssid()) {
        return kConnectNotPossible;
    }
    const bool savedKey = !tool->wlanKey.empty();
    const bool bound = !poeIsZero(tool->credentialBssid, sizeof tool->credentialBssid);
    if (savedKey && bound && std::memcmp(tool->credentialBssid, tool->bssid, sizeof tool->bssid) != 0 &&
        !confirmed) {
        // Another access point under a known name gets no saved key without the user's word.
        tool->setMessage(PoeMessage::OtherAccessPoint);
        return kConnectNeedsConfirmation;
    }
    const std::string& passphrase = savedKey ? tool->wlanKey : services_.defaults.wlanKey;
    const int result = wifi_->connectToAccessPoint(tool->bssid, passphrase.c_str());
    if (result == IPoeWifiLink::kConnecting) {
        if (savedKey && !poeIsNil(tool->id) &&
            std::memcmp(tool->credentialBssid, tool->bssid, sizeof tool->bssid) != 0) {
            std::memcpy(tool->credentialBssid, tool->bssid, sizeof tool->bssid);
            saveDevice(*tool);
        }
        tool->setStatusFlags(PoeDeviceStatus::WlanConnectFailed, false);
        tool->setActivityFlags(PoeDeviceActivity::ConnectingWlan, true);
        return kConnectStarted;
    }
    if (result == IPoeWifiLink::kConnectAlreadyRunning) {
        tool->setActivityFlags(PoeDeviceActivity::All, false);
        return kConnectRefused;
    }
    if (result == IPoeWifiLink::kConnectFailed) {
        tool->setActivityFlags(PoeDeviceActivity::All, false);
    }
    return kConnectNotPossible;
}

void PoeDeviceManager::disconnectDevice() {
    if (connected_ != nullptr) {
        wifi_->disconnect();
    }
}

void PoeDeviceManager::selectDevice(PoeDevice* tool) {
    if (tool == selected_) {
        return;
    }
    selected_ = tool;
    dispatch(PoeDeviceEvent::SelectionChanged, tool, -1);
}

void PoeDeviceManager::selectOnlyDevice(bool clearSelection) {
    if (selected_ == nullptr) {
        if (devices_.size() != 1) {
            return;
        }
        selected_ = devices_.front().get();
        if (configDelegate_ != nullptr) {
            configDelegate_->showPoeDevice(selected_);
        }
        dispatch(PoeDeviceEvent::SelectionChanged, selected_, 0);
        return;
    }
    if (clearSelection) {
        selected_ = nullptr;
        dispatch(PoeDeviceEvent::SelectionChanged, nullptr, -1);
    }
}

void PoeDeviceManager::showDeviceConfiguration(PoeDevice* tool) {
    if (configDelegate_ != nullptr) {
        configDelegate_->showPoeDevice(tool);
    }
}

void PoeDeviceManager::setConfigDelegate(IPoeConfigDelegate* delegate) {
    configDelegate_ = delegate;
    if (configDelegate_ != nullptr) {
        configDelegate_->setPoeDataSource(this);
    }
}

void PoeDeviceManager::applySettings(PoeDevice& tool, const PoeDeviceSettings& settings) {
    tool.setNetwork(poeNetworkFromText(settings.ssid));
    tool.wlanKey = poeNarrow(settings.wlanKey, kPoeWlanKeyBytes);
    tool.userName = poeNarrow(settings.userName, kPoeUserNameBytes);
    tool.password = poeNarrow(settings.password, kPoePasswordBytes);
}

void PoeDeviceManager::addSavedDevice(const PoeDeviceSettings& settings) {
    if (!poeIsNil(settings.id) && findById(settings.id) != nullptr) {
        return;
    }
    auto tool = std::make_unique<PoeDevice>(this);
    tool->id = settings.id;
    // A tool without an identity gets its own, so that no two tools share one file.
    if (poeIsNil(tool->id)) {
        sys::generateUUID(&tool->id);
    }
    applySettings(*tool, settings);
    std::size_t first = 0;
    std::size_t n = devices_.size();
    while (n > 0) {
        const std::size_t half = n / 2;
        if (devices_[first + half]->hasNetwork(tool->network)) {
            first += half + 1;
            n -= half + 1;
        } else {
            n = half;
        }
    }
    PoeDevice* added = tool.get();
    devices_.insert(devices_.begin() + static_cast<std::ptrdiff_t>(first), std::move(tool));
    saveDevice(*added);
    wifi_->followNetwork(added->network);
    if (selected_ == nullptr) {
        selected_ = added;
    }
    dispatch(PoeDeviceEvent::DeviceAdded, added, static_cast<std::int32_t>(first));
}

void PoeDeviceManager::updateSavedDevice(const PoeDeviceSettings& settings) {
    PoeDevice* tool = findById(settings.id);
    if (tool == nullptr) {
        return;
    }
    if (poeIsNil(tool->id)) {
        // A tool seen in the scan is saved under an identity of its own.
        sys::generateUUID(&tool->id);
    }
    const WifiNetworkId old = tool->network;
    const bool credentialsChanged = tool->wlanKey != poeNarrow(settings.wlanKey, kPoeWlanKeyBytes);
    applySettings(*tool, settings);
    if (credentialsChanged) {
        // A new key is bound again to the next access point it is sent to.
        std::memset(tool->credentialBssid, 0, sizeof tool->credentialBssid);
    }
    saveDevice(*tool);
    if (!(old == tool->network)) {
        if (old.length > 0) {
            wifi_->unfollowNetwork(old);
            tool->setStatusFlags(PoeDeviceStatus::Found, false);
        }
        if (tool->network.length > 0) {
            wifi_->followNetwork(tool->network);
        }
        dispatch(PoeDeviceEvent::DeviceUpdated, tool, indexOfDevice(tool));
    }
}

void PoeDeviceManager::removeSavedDevice(PoeDevice* tool) {
    const std::int32_t index =
        tool != nullptr && !poeIsNil(tool->id) ? indexOfDevice(findById(tool->id)) : -1;
    if (index < 0) {
        return;
    }
    PoeDevice* found = devices_[static_cast<std::size_t>(index)].get();
    if (!services_.io->deleteFileAtPath(savedToolPath(found->id).c_str())) {
        lastError_ = PoeMessage::NotSaved;
        found->setMessage(PoeMessage::NotSaved);
        return;
    }
    if (services_.keychain != nullptr) {
        services_.keychain->remove(&found->id, sizeof found->id);
    }
    if (selected_ == found) {
        selectDevice(nullptr);
    }
    if (connected_ == found) {
        connected_ = nullptr;
    }
    countdowns_.erase(std::remove_if(countdowns_.begin(), countdowns_.end(),
                                     [found](const Countdown& entry) { return entry.tool == found; }),
                      countdowns_.end());
    wifi_->unfollowNetwork(found->network);
    devices_.erase(devices_.begin() + index);
    dispatch(PoeDeviceEvent::DeviceRemoved, nullptr, index);
}

bool PoeDeviceManager::addListener(void* context, Listener listener) {
    for (auto& entry : listeners_) {
        if (entry.context == context) {
            entry.listener = std::move(listener);
            return true;
        }
    }
    if (listeners_.size() >= 4) {
        return false;
    }
    listeners_.push_back({context, std::move(listener)});
    return true;
}

void PoeDeviceManager::removeListener(void* context) {
    for (auto& entry : listeners_) {
        if (entry.context == context) {
            entry.listener = nullptr;
        }
    }
}

void PoeDeviceManager::dispatch(PoeDeviceEvent kind, PoeDevice* tool, std::int32_t index) {
    // Entries removed during the dispatch are emptied and erased once it ended.
    for (std::size_t i = 0; i < listeners_.size(); ++i) {
        if (listeners_[i].listener) {
            Listener listener = listeners_[i].listener;
            listener(kind, tool, index);
        }
    }
    listeners_.erase(std::remove_if(listeners_.begin(), listeners_.end(),
                                    [](const ListenerEntry& entry) { return !entry.listener; }),
                     listeners_.end());
}

// Saved tools -----------------------------------------------------------------------------------------

void PoeDeviceManager::loadSavedDevices() {
    const std::int32_t result = services_.io->createDirectory(services_.savedToolsFolder.c_str());
    folderReady_ = result == io::IOR_Success || result == io::IOR_AlreadyExisting;
    if (!folderReady_) {
        lastError_ = PoeMessage::FolderUnavailable;
        return;
    }
    io::IOPathEnumerator* entries = services_.io->createPathEnumerator(services_.savedToolsFolder.c_str());
    if (entries == nullptr) {
        return;
    }
    for (bool more = entries->next(); more; more = entries->next()) {
        if (!entries->hasExtension(kPoeSavedToolExtension)) {
            continue;
        }
        auto tool = std::make_unique<PoeDevice>(this);
        if (loadDevice(services_.savedToolsFolder + entries->name(), *tool) &&
            findById(tool->id) == nullptr) {
            devices_.push_back(std::move(tool));
        }
    }
    services_.io->destroyPathEnumerator(entries);
}

bool PoeDeviceManager::loadDevice(const std::string& path, PoeDevice& tool) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return false;
    }
    std::uint8_t data[kPoeFileMaxSize];
    const std::size_t size = std::fread(data, 1, sizeof data, file);
    std::fclose(file);
    if (size < kPoeFileHeaderSize || std::memcmp(data, kPoeFileMagic, 4) != 0) {
        return false;
    }
    const std::uint16_t version = static_cast<std::uint16_t>(data[4] | data[5] << 8);
    const std::uint32_t offset =
        static_cast<std::uint32_t>(data[6]) | static_cast<std::uint32_t>(data[7]) << 8 |
        static_cast<std::uint32_t>(data[8]) << 16 | static_cast<std::uint32_t>(data[9]) << 24;
    if (version > kPoeFileVersion || offset > size) {
        return false;
    }
    io::BufferRWStream stream(data + offset, size - offset);
    io::TaggedUnarchiver archive(&stream, services_.heap);
    sys::uuid_t id = {};
    std::uint32_t idSize = 0;
    // A tool without a readable identity is skipped: it could not be told apart from others.
    if (!archive.readData(utils::fourCC("uuid"), &id, sizeof id, &idSize) || idSize != sizeof id ||
        poeIsNil(id)) {
        return false;
    }
    WifiNetworkId network;
    std::uint32_t ssidSize = 0;
    if (archive.readData(utils::fourCC("ssid"), network.ssid, sizeof network.ssid, &ssidSize)) {
        network.length = ssidSize;
    }
    std::uint8_t bound[6] = {};
    std::uint32_t boundSize = 0;
    if (archive.readData(utils::fourCC("bsid"), bound, sizeof bound, &boundSize) &&
        boundSize == sizeof bound) {
        std::memcpy(tool.credentialBssid, bound, sizeof bound);
    }
    tool.setNetwork(network);
    tool.id = id;
    char block[kPoeCredentialBytes] = {};
    if (services_.keychain != nullptr) {
        const sys::KeychainReadResult read =
            services_.keychain->read(&id, sizeof id, block, sizeof block, nullptr, 0);
        if (read.found != 0 && read.valueLength == sizeof block) {
            tool.wlanKey.assign(block, strnlen(block, kPoeWlanKeyBytes - 1));
            tool.userName.assign(block + kPoeWlanKeyBytes,
                                 strnlen(block + kPoeWlanKeyBytes, kPoeUserNameBytes - 1));
            const char* password = block + kPoeWlanKeyBytes + kPoeUserNameBytes;
            tool.password.assign(password, strnlen(password, kPoePasswordBytes - 1));
        }
    }
    return true;
}

bool PoeDeviceManager::saveDevice(PoeDevice& tool) {
    if (!folderReady_) {
        const std::int32_t result = services_.io->createDirectory(services_.savedToolsFolder.c_str());
        folderReady_ = result == io::IOR_Success || result == io::IOR_AlreadyExisting;
    }
    // The file is replaced whole or not at all.
    io::AtomicFileRWStream file(services_.io, savedToolPath(tool.id).c_str(), "wb");
    bool written = folderReady_ && file.isOpen();
    if (written) {
        std::uint8_t header[kPoeFileHeaderSize] = {'b', 'w', 'i', 't', kPoeFileVersion, 0, kPoeFileHeaderSize,
                                                   0,   0,   0};
        written = file.write(header, sizeof header) == sizeof header;
        io::TaggedArchiver archive(&file, services_.heap);
        written = written && archive.writeData(utils::fourCC("uuid"), &tool.id, sizeof tool.id, 1);
        written =
            written && archive.writeData(utils::fourCC("ssid"), tool.network.ssid, tool.network.length, 0);
        written = written && archive.writeData(utils::fourCC("bsid"), tool.credentialBssid,
                                               sizeof tool.credentialBssid, 1);
        written = file.close() && written;
    }
    if (written && services_.keychain != nullptr) {
        char block[kPoeCredentialBytes] = {};
        std::memcpy(block, tool.wlanKey.data(), std::min(tool.wlanKey.size(), kPoeWlanKeyBytes - 1));
        std::memcpy(block + kPoeWlanKeyBytes, tool.userName.data(),
                    std::min(tool.userName.size(), kPoeUserNameBytes - 1));
        std::memcpy(block + kPoeWlanKeyBytes + kPoeUserNameBytes, tool.password.data(),
                    std::min(tool.password.size(), kPoePasswordBytes - 1));
        written = services_.keychain->write(&tool.id, sizeof tool.id, block, sizeof block, nullptr);
        std::memset(block, 0, sizeof block);
    }
    if (!written) {
        lastError_ = folderReady_ ? PoeMessage::NotSaved : PoeMessage::FolderUnavailable;
        tool.setMessage(lastError_);
    }
    return written;
}

// The Wi-Fi module's reports ------------------------------------------------------------------------------

std::vector<WifiNetworkId> PoeDeviceManager::getNetworksOfInterest() const {
    std::vector<WifiNetworkId> networks;
    for (const auto& tool : devices_) {
        if (!poeIsNil(tool->id)) {
            networks.push_back(tool->network);
        }
    }
    return networks;
}

bool PoeDeviceManager::acceptsNetwork(const WifiNetworkId& network, const std::uint8_t bssid[6]) {
    PoeDevice* tool = findByNetwork(network);
    if (tool != nullptr) {
        std::memcpy(tool->bssid, bssid, sizeof tool->bssid);
        tool->setStatusFlags(PoeDeviceStatus::Found, true);
    } else {
        const std::size_t prefixLength = sizeof kPoeToolPrefix - 2;
        if (network.length < prefixLength || std::memcmp(network.ssid, kPoeToolPrefix, prefixLength) != 0) {
            return false;
        }
        auto scanned = std::make_unique<PoeDevice>(this);
        std::memcpy(scanned->bssid, bssid, sizeof scanned->bssid);
        scanned->setNetwork(network);
        tool = scanned.get();
        devices_.push_back(std::move(scanned));
        tool->setStatusFlags(PoeDeviceStatus::Found, true);
    }
    if (devices_.size() == 1) {
        selectDevice(devices_.front().get());
    }
    dispatch(PoeDeviceEvent::DeviceFound, nullptr, static_cast<std::int32_t>(devices_.size()));
    return true;
}

void PoeDeviceManager::onNetworkLost(const WifiNetworkId& network) {
    if (PoeDevice* tool = findByNetwork(network)) {
        tool->setStatusFlags(PoeDeviceStatus::Found, false);
    }
}

void PoeDeviceManager::onConnectFailed(const WifiNetworkId& network) {
    for (const auto& tool : devices_) {
        if (tool->hasNetwork(network)) {
            tool->setStatusFlags(PoeDeviceStatus::WlanConnectFailed, true);
            tool->setActivityFlags(PoeDeviceActivity::ConnectingWlan, false);
        }
    }
}

void PoeDeviceManager::onConnected(const WifiNetworkId& network) {
    if (connected_ != nullptr && !connected_->hasNetwork(network)) {
        connected_->setStatusFlags(PoeDeviceStatus::WlanConnected, false);
        connected_->activityChangedCallback = nullptr;
        connected_->statusChangedCallback = nullptr;
        connected_ = nullptr;
    }
    if (PoeDevice* tool = findByNetwork(network)) {
        connected_ = tool;
        tool->setStatusFlags(PoeDeviceStatus::WlanConnected, true);
        tool->setStatusFlags(PoeDeviceStatus::WlanConnectFailed, false);
        tool->setActivityFlags(PoeDeviceActivity::ConnectingWlan, false);
        tryConnectedDeviceLoginAfterMsec(kPoeLoginDelayMs);
    }
    dispatch(PoeDeviceEvent::WlanConnected, connected_, -1);
}

void PoeDeviceManager::onDisconnected(const WifiNetworkId& network) {
    if (connected_ != nullptr && connected_->hasNetwork(network)) {
        connected_ = nullptr;
    }
    if (PoeDevice* tool = findByNetwork(network)) {
        tool->setStatusFlags(PoeDeviceStatus::WlanConnected, false);
        tool->setStatusFlags(PoeDeviceStatus::SignedIn, false);
        tool->closeWebClient();
    }
    dispatch(PoeDeviceEvent::WlanDisconnected, connected_, -1);
}

void PoeDeviceManager::onAddressChanged() {
    if (connected_ != nullptr && !connected_->hasActivity(PoeDeviceActivity::ApplyingSettings)) {
        tryConnectedDeviceLoginAfterMsec(kPoeAddressLoginDelayMs);
    }
}

void PoeDeviceManager::onConnectFailedUnknownNetwork() {
    for (const auto& tool : devices_) {
        tool->setActivityFlags(PoeDeviceActivity::ConnectingWlan | PoeDeviceActivity::SigningIn, false);
    }
}

bool PoeDeviceManager::claimsNetwork(const WifiNetworkId& network, const char16_t* displayName) const {
    if (findByNetwork(network) != nullptr) {
        return true;
    }
    const std::u16string name = displayName != nullptr ? displayName : u"";
    return name.rfind(kPoeToolDisplayPrefix, 0) == 0;
}

void PoeDeviceManager::onWifiConnectionEvent(std::int32_t event) {
    if (selected_ == nullptr) {
        return;
    }
    if (event == kPoeModuleJoinAnnounced) {
        selected_->setActivityFlags(PoeDeviceActivity::ConnectingWlan, true);
    } else if (event == kPoeModuleAccessDeniedByUser || event == kPoeModuleAccessAllowed) {
        selected_->setActivityFlags(PoeDeviceActivity::ConnectingWlan, false);
    }
}

void PoeDeviceManager::tryConnectedDeviceLoginAfterMsec(std::uint32_t milliseconds) {
    if (milliseconds != 0) {
        postLater([](PoeDeviceManager* self, std::uint64_t) { self->tryConnectedDeviceLoginAfterMsec(0); }, 0,
                  milliseconds);
        return;
    }
    std::uint8_t gateway[4] = {};
    if (connected_ == nullptr || !wifi_->gatewayAddress(gateway)) {
        return;
    }
    char url[30];
    std::snprintf(url, sizeof url, "http://%u.%u.%u.%u", gateway[0], gateway[1], gateway[2], gateway[3]);
    if (services_.webInterfacePort != 80) {
        const std::size_t length = std::strlen(url);
        std::snprintf(url + length, sizeof url - length, ":%u", services_.webInterfacePort);
    }
    // The web interface is plain HTTP: the screens warn the user before anything is sent.
    connected_->setMessage(PoeMessage::PlainHttp);
    if (connected_->openWebClient(url, services_.heap, services_.mainQueue, &services_.defaults)) {
        connected_->signIn();
    }
}

// Flags -----------------------------------------------------------------------------------------------

void PoeDeviceManager::didUpdateNetworkSettings(PoeDevice* tool) {
    dispatch(PoeDeviceEvent::DeviceUpdated, tool, -1);
}

void PoeDeviceManager::didChangeStatus(PoeDevice* tool, std::uint32_t newFlags, std::uint32_t oldFlags) {
    const std::uint32_t rose = newFlags & ~oldFlags;
    const std::uint32_t fell = oldFlags & ~newFlags;
    if ((rose & PoeDeviceStatus::WlanConnected) != 0) {
        tool->signIn();
    }
    if ((rose & PoeDeviceStatus::SignedIn) != 0) {
        tool->readNetworkSettings();
    }
    if ((rose & PoeDeviceStatus::Found) != 0) {
        if (selected_ == nullptr || (selected_ != tool && !selected_->hasStatus(PoeDeviceStatus::Found))) {
            selectDevice(tool);
        }
        dispatch(PoeDeviceEvent::DeviceFound, nullptr, -1);
    }
    if ((fell & PoeDeviceStatus::Found) != 0) {
        dispatch(PoeDeviceEvent::DeviceLost, nullptr, -1);
    }
}

void PoeDeviceManager::didChangeActivity(PoeDevice* tool, std::uint32_t newFlags, std::uint32_t oldFlags) {
    if ((oldFlags & ~newFlags & PoeDeviceActivity::ApplyingSettings) != 0) {
        tool->setActivityFlags(PoeDeviceActivity::ConnectingWlan | PoeDeviceActivity::SigningIn, true);
    }
}

void PoeDeviceManager::didStartConfigurationTimer(PoeDevice* tool, std::int32_t seconds) {
    if (seconds > 0) {
        postLater(
            [](PoeDeviceManager* self, std::uint64_t argument) {
                auto* due = reinterpret_cast<PoeDevice*>(static_cast<std::uintptr_t>(argument));
                if (self->contains(due)) {
                    self->didStartConfigurationTimer(due, 0);
                }
            },
            reinterpret_cast<std::uintptr_t>(tool), static_cast<std::uint32_t>(seconds) * 1000);
        for (auto& entry : countdowns_) {
            if (entry.tool == tool) {
                entry.remainingMs = std::max(entry.remainingMs, seconds * 1000);
                return;
            }
        }
        countdowns_.push_back({tool, seconds * 1000});
        if (services_.runLoop != nullptr && !services_.runLoop->isRegistered(this)) {
            services_.runLoop->addItem(this);
        }
        return;
    }
    tool->setActivityFlags(PoeDeviceActivity::ApplyingSettings, false);
    if (connectDevice(tool) != kConnectStarted) {
        tool->setActivityFlags(PoeDeviceActivity::ConnectingWlan | PoeDeviceActivity::SigningIn, false);
        tool->setStatusFlags(PoeDeviceStatus::WlanConnected, false);
    }
}

std::int32_t PoeDeviceManager::onRunLoopUpdate(std::uint32_t elapsedMs, std::uint64_t) {
    const auto elapsed = static_cast<std::int32_t>(std::min<std::uint32_t>(elapsedMs, 0x7FFFFFFF));
    return advanceCountdowns(elapsed) ? kUnregister : kKeepRunning;
}

bool PoeDeviceManager::advanceCountdowns(std::int32_t elapsedMs) {
    for (std::size_t i = 0; i < countdowns_.size();) {
        Countdown& entry = countdowns_[i];
        const std::int32_t before = entry.remainingMs;
        const std::int32_t after = before - elapsedMs;
        entry.remainingMs = after;
        PoeDevice* tool = entry.tool;
        const bool shown = tool == selected_ && tool->countdownCallback;
        if (after / 1000 < before / 1000 && shown) {
            tool->countdownCallback(after / 1000, before);
        }
        if (after / 1000 <= 0) {
            countdowns_.erase(countdowns_.begin() + static_cast<std::ptrdiff_t>(i));
            tool->setActivityFlags(PoeDeviceActivity::ApplyingSettings, false);
            if (tool == selected_ && tool->countdownCallback) {
                tool->countdownCallback(0, before);
            }
            continue;
        }
        ++i;
    }
    return countdowns_.empty();
}

bool PoeDeviceManager::isIdle() const {
    for (const auto& tool : devices_) {
        if (tool->hasActivity(PoeDeviceActivity::ConnectingWlan | PoeDeviceActivity::SigningIn)) {
            return false;
        }
    }
    return true;
}

void PoeDeviceManager::scheduleWifiScan(std::uint32_t seconds) {
    postLater(
        [](PoeDeviceManager* self, std::uint64_t) {
            if (self->isIdle()) {
                self->wifi_->startScan();
            }
            self->scheduleWifiScan(kPoeScanSeconds);
        },
        0, seconds == 0 ? kPoeFirstScanMs : seconds * 1000);
}

void PoeDeviceManager::postLater(LaterTask task, std::uint64_t argument, std::uint32_t delayMs) {
    const PoeManagerLater later{task, argument};
    sys::dispatchTimedTask(services_.timedQueue, &PoeDeviceManager::onTimedDue, this, &later, sizeof later,
                           sys::deadlineInMilliseconds(delayMs));
}

// On the timer thread: on to the main task queue.
void PoeDeviceManager::onTimedDue(void* context, void* payload, std::uint64_t size) {
    auto* self = static_cast<PoeDeviceManager*>(context);
    self->services_.mainQueue->dispatch(&PoeDeviceManager::onMainDue, context, payload, size,
                                        "PoeDeviceManager::postLater");
}

void PoeDeviceManager::onMainDue(void* context, void* payload, std::uint64_t size) {
    KV_ASSERT_OWNER_THREAD(static_cast<PoeDeviceManager*>(context)->thread_);
    if (size != sizeof(PoeManagerLater)) {
        return;
    }
    PoeManagerLater later;
    std::memcpy(&later, payload, sizeof later);
    later.task(static_cast<PoeDeviceManager*>(context), later.argument);
}

} // namespace devicemanagement
