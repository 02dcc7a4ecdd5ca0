#include "model/device_data.h"

#include "sys/task_queue.h"
#include "sys/thread_checker.h"
#include "utils/assert.h"
#include "utils/ip_address.h"

#include <voqplus/client.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace model {
namespace {

constexpr uint32_t kLayerBits[3] = {DCV_StoredValue, DCV_WorkingValue, DCV_RetrievedValue};
constexpr uint32_t kPendingGateway = 0x10;

int layerIndex(uint32_t layer) {
    return layer == DCV_WorkingValue ? 1 : (layer == DCV_RetrievedValue ? 2 : 0);
}

template<size_t N>
void copyText(char (&out)[N], const char* text) {
    std::snprintf(out, N, "%s", text != nullptr ? text : "");
}

template<size_t N>
void copyWide(char16_t (&out)[N], const char16_t* text) {
    size_t i = 0;
    for (; text != nullptr && text[i] != 0 && i + 1 < N; ++i) {
        out[i] = text[i];
    }
    out[i] = 0;
}

// Appends user or password text for the user field of a URL: everything but letters, digits and "-._~"
// percent-encoded, so that '@', ':' or '/' in a password cannot end the user field early.
void deviceDataAppendUserInfo(std::string& out, const char* text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (const char* p = text; *p != 0; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        const bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
}

bool sameWide(const char16_t* a, const char16_t* b) {
    for (; *a != 0 && *a == *b; ++a, ++b) {
    }
    return *a == *b;
}

bool allZero(const uint8_t* mac) {
    for (int i = 0; i < 6; ++i) {
        if (mac[i] != 0) {
            return false;
        }
    }
    return true;
}

void setNotCheckedPasswords(DeviceConfiguration& layer) {
    for (int account = 0; account < 3; ++account) {
        std::snprintf(layer.password(account), 44, "%s", kNotCheckedPasswordText);
    }
    layer.setFlags |= kPasswordParams;
}

template<class Observer, class Value>
void notifyObserver(const std::weak_ptr<Observer>& observer, DeviceData* device, Value now, Value old) {
    if (auto callback = observer.lock()) {
        if (*callback) {
            (*callback)(device, now, old);
        }
    }
}

void notifyEventObserver(const std::weak_ptr<DeviceEventObserver>& observer, DeviceData* device) {
    if (auto callback = observer.lock()) {
        if (*callback) {
            (*callback)(device);
        }
    }
}

constexpr size_t kDeviceSnapshotTimesReserved = 16;

} // namespace

DeviceData::DeviceData(IDeviceDataDelegate* delegate) : delegate_(delegate) {
    sys::generateUUID(&id_);
    setNotCheckedPasswords(layers_[2]);
}

DeviceData::~DeviceData() {
    cancelAllWorkflows();
    closeConnection();
    if (notificationPending_ && sys::mainTaskQueue() != nullptr) {
        sys::mainTaskQueue()->invalidateContext(this, nullptr);
    }
}

const DeviceConfiguration& DeviceData::configuration(uint32_t layer) const {
    return layers_[layerIndex(layer)];
}

const char16_t* DeviceData::getCameraName(uint32_t layer, bool* set) const {
    const DeviceConfiguration& c = configuration(layer);
    if (set != nullptr) {
        *set = c.isSet(CameraName);
    }
    return c.cameraName;
}

const uint8_t* DeviceData::getMacAddress(uint32_t layer, bool* set) const {
    const DeviceConfiguration& c = configuration(layer);
    if (set != nullptr) {
        *set = c.isSet(ID);
    }
    return c.macAddress;
}

#define KV_LAYER_GETTER(Name, field, bit)                                                                    \
    uint32_t DeviceData::Name(uint32_t layer, bool* set) const {                                             \
        const DeviceConfiguration& c = configuration(layer);                                                 \
        if (set != nullptr) {                                                                                \
            *set = c.isSet(bit);                                                                             \
        }                                                                                                    \
        return c.field;                                                                                      \
    }
KV_LAYER_GETTER(getIpAddress, ipAddress, IP4)
KV_LAYER_GETTER(getSubnetMask, subnetMask, Subnet)
KV_LAYER_GETTER(getGateway, gateway, Gateway)
KV_LAYER_GETTER(getDnsServer, dnsServer, DNS)
#undef KV_LAYER_GETTER

bool DeviceData::getDhcpEnabled(uint32_t layer) const {
    return configuration(layer).dhcp == 1;
}

const char16_t* DeviceData::getNtpServer(uint32_t layer, bool* set) const {
    const DeviceConfiguration& c = configuration(layer);
    if (set != nullptr) {
        *set = c.isSet(NTP_URL);
    }
    return c.ntpServer;
}

uint8_t DeviceData::getNtpMode(uint32_t layer, bool* set) const {
    const DeviceConfiguration& c = configuration(layer);
    if (set != nullptr) {
        *set = c.isSet(NTP_Mode);
    }
    return c.ntpMode;
}

const char* DeviceData::getPassword(uint32_t layer, int account) const {
    const DeviceConfiguration& c = configuration(layer);
    return c.isSet(passwordParam(account)) ? c.password(account) : nullptr;
}

// The common rule of the layer setters: write the target layers (all with overwrite 1, only unset ones with
// 0), mark dirty when the stored layer is written with notify, and notify when a value changed.
template<class Write, class Changed>
void DeviceData::applySetter(uint32_t bit, uint32_t layers, int overwrite, bool notify, Write write,
                             Changed changed) {
    bool anyChange = false;
    for (int i = 0; i < 3; ++i) {
        if ((layers & kLayerBits[i]) == 0) {
            continue;
        }
        DeviceConfiguration& layer = layers_[i];
        const bool wasSet = layer.isSet(bit);
        const bool forced = bit == Gateway && i == 0 && (pendingBits_ & kPendingGateway) != 0;
        if (!forced && !(overwrite == 1 || (overwrite == 0 && !wasSet))) {
            continue;
        }
        if (forced) {
            pendingBits_ &= ~kPendingGateway;
        }
        anyChange = changed(layer, wasSet) || anyChange;
        write(layer);
        layer.setFlags |= bit;
        if (i == 0 && notify) {
            dirty_ = true;
        }
        if (bit == ID && i == 0) {
            rewriteMacText();
        }
    }
    if (notify && anyChange) {
        scheduleParamsDidUpdateNotification();
    }
}

void DeviceData::setCameraName(const char16_t* text, uint32_t layers, int overwrite, bool notify) {
    applySetter(
        CameraName, layers, overwrite, notify, [&](DeviceConfiguration& c) { copyWide(c.cameraName, text); },
        [&](const DeviceConfiguration& c, bool) { return !sameWide(c.cameraName, text); });
}

void DeviceData::setMacAddress(const uint8_t* mac, uint32_t layers, int overwrite, bool notify) {
    applySetter(
        ID, layers, overwrite, notify, [&](DeviceConfiguration& c) { std::memcpy(c.macAddress, mac, 6); },
        [&](const DeviceConfiguration& c, bool wasSet) {
            return !wasSet || std::memcmp(c.macAddress, mac, 6) != 0;
        });
}

void DeviceData::setIpAddress(uint32_t address, uint32_t layers, int overwrite, bool notify) {
    applySetter(
        IP4, layers, overwrite, notify, [&](DeviceConfiguration& c) { c.ipAddress = address; },
        [&](const DeviceConfiguration& c, bool) { return c.ipAddress != address; });
}

void DeviceData::setSubnetMask(uint32_t mask, uint32_t layers, int overwrite, bool notify) {
    applySetter(
        Subnet, layers, overwrite, notify, [&](DeviceConfiguration& c) { c.subnetMask = mask; },
        [&](const DeviceConfiguration& c, bool wasSet) { return !wasSet || c.subnetMask != mask; });
}

void DeviceData::setGateway(uint32_t gateway, uint32_t layers, int overwrite, bool notify) {
    applySetter(
        Gateway, layers, overwrite, notify, [&](DeviceConfiguration& c) { c.gateway = gateway; },
        [&](const DeviceConfiguration& c, bool wasSet) { return !wasSet || c.gateway != gateway; });
}

void DeviceData::setDhcpEnabled(bool on, uint32_t layers, int overwrite, bool notify) {
    const uint8_t value = on ? 1 : 0;
    applySetter(
        DHCP, layers, overwrite, notify, [&](DeviceConfiguration& c) { c.dhcp = value; },
        [&](const DeviceConfiguration& c, bool) { return c.dhcp != value; });
}

void DeviceData::setDnsServer(uint32_t address, uint32_t layers, int overwrite, bool notify) {
    applySetter(
        DNS, layers, overwrite, notify, [&](DeviceConfiguration& c) { c.dnsServer = address; },
        [&](const DeviceConfiguration& c, bool wasSet) { return !wasSet || c.dnsServer != address; });
}

void DeviceData::setNtpServer(const char16_t* text, uint32_t layers, int overwrite, bool notify) {
    applySetter(
        NTP_URL, layers, overwrite, notify, [&](DeviceConfiguration& c) { copyWide(c.ntpServer, text); },
        [&](const DeviceConfiguration& c, bool) { return !sameWide(c.ntpServer, text); });
}

void DeviceData::setNtpMode(uint8_t mode, uint32_t layers, int overwrite, bool notify) {
    applySetter(
        NTP_Mode, layers, overwrite, notify, [&](DeviceConfiguration& c) { c.ntpMode = mode; },
        [&](const DeviceConfiguration& c, bool wasSet) { return !wasSet || c.ntpMode != mode; });
}

void DeviceData::setPassword(int account, const char* text, uint32_t layers, int overwrite, bool notify) {
    const uint32_t bit = passwordParam(account);
    bool anyChange = false;
    for (int i = 0; i < 3; ++i) {
        if ((layers & kLayerBits[i]) == 0) {
            continue;
        }
        DeviceConfiguration& layer = layers_[i];
        if (!(overwrite == 1 || (overwrite == 0 && !layer.isSet(bit)))) {
            continue;
        }
        layer.setFlags |= bit;
        char* field = layer.password(account);
        if (std::strncmp(field, text, 43) == 0) {
            continue;
        }
        std::snprintf(field, 44, "%s", text);
        anyChange = true;
        if (i == 0) {
            passwordChanged_[account] = true;
            dirty_ = dirty_ || notify;
        }
    }
    if (notify && anyChange) {
        scheduleParamsDidUpdateNotification();
    }
}

void DeviceData::markParametersSet(uint32_t bits, uint32_t layers) {
    bool changed = false;
    for (int i = 0; i < 3; ++i) {
        if ((layers & kLayerBits[i]) != 0) {
            changed = changed || (layers_[i].setFlags | bits) != layers_[i].setFlags;
            layers_[i].setFlags |= bits;
        }
    }
    dirty_ = dirty_ || (layers & DCV_StoredValue) != 0;
    if (changed) {
        scheduleParamsDidUpdateNotification();
    }
}

void DeviceData::clearParametersSet(uint32_t bits, uint32_t layers) {
    bool changed = false;
    for (int i = 0; i < 3; ++i) {
        if ((layers & kLayerBits[i]) != 0) {
            changed = changed || (layers_[i].setFlags & bits) != 0;
            layers_[i].setFlags &= ~bits;
        }
    }
    dirty_ = dirty_ || (layers & DCV_StoredValue) != 0;
    if (changed) {
        scheduleParamsDidUpdateNotification();
    }
}

void DeviceData::clearConfiguration(uint32_t layers) {
    for (int i = 0; i < 3; ++i) {
        if ((layers & kLayerBits[i]) != 0) {
            layers_[i] = DeviceConfiguration{};
            layers_[i].ntpMode = 0;
        }
    }
    scheduleParamsDidUpdateNotification();
}

void DeviceData::copyConfiguration(uint32_t source, uint32_t targets, int onlySetParameters, int overwrite) {
    KV_CHECK((source == DCV_StoredValue) || (source == DCV_WorkingValue) || (source == DCV_RetrievedValue));
    KV_CHECK((targets & source) != source);
    if (targets == 3 && overwrite == 0 && layers_[0].setFlags != layers_[1].setFlags) {
        return;
    }
    if (onlySetParameters != 0 && onlySetParameters != 1) {
        return;
    }
    const DeviceConfiguration from = configuration(source);
    auto wanted = [&](uint32_t bit) { return onlySetParameters == 0 || from.isSet(bit); };
    if (wanted(CameraName)) {
        setCameraName(from.cameraName, targets, overwrite, true);
    }
    if (wanted(ID)) {
        setMacAddress(from.macAddress, targets, overwrite, true);
    }
    if (wanted(DHCP)) {
        setDhcpEnabled(from.dhcp == 1, targets, overwrite, true);
    }
    if (wanted(IP4)) {
        setIpAddress(from.ipAddress, targets, overwrite, true);
    }
    if (wanted(Subnet)) {
        setSubnetMask(from.subnetMask, targets, overwrite, true);
    }
    if (wanted(Gateway)) {
        setGateway(from.gateway, targets, overwrite, true);
    }
    if (wanted(DNS)) {
        setDnsServer(from.dnsServer, targets, overwrite, true);
    }
    for (int account = 0; account < 3; ++account) {
        const char* text = from.password(account);
        if (wanted(passwordParam(account)) && text[0] != 0 && !isMarkerPassword(text)) {
            setPassword(account, text, targets, overwrite, true);
        }
    }
    if (wanted(NTP_Mode)) {
        setNtpMode(from.ntpMode, targets, overwrite, true);
    }
    if (wanted(NTP_URL)) {
        setNtpServer(from.ntpServer, targets, overwrite, true);
    }
}

void DeviceData::applyConfiguration(const DeviceConfiguration& record, uint32_t layers, int overwrite) {
    const int mode = overwrite == 1 ? 1 : 0;
    if (record.isSet(CameraName)) {
        setCameraName(record.cameraName, layers, mode, false);
    }
    if (record.isSet(ID)) {
        setMacAddress(record.macAddress, layers, mode, false);
    }
    if (record.isSet(IP4)) {
        setIpAddress(record.ipAddress, layers, mode, false);
    }
    if (record.isSet(Subnet)) {
        setSubnetMask(record.subnetMask, layers, mode, false);
    }
    if (record.isSet(Gateway)) {
        setGateway(record.gateway, layers, mode, false);
    }
    if (record.isSet(DNS)) {
        setDnsServer(record.dnsServer, layers, mode, false);
    }
    if (record.isSet(DHCP)) {
        setDhcpEnabled(record.dhcp == 1, layers, mode, false);
    }
    for (int account = 0; account < 3; ++account) {
        if (record.isSet(passwordParam(account))) {
            setPassword(account, record.password(account), layers, mode, false);
        }
    }
    if (record.isSet(NTP_URL)) {
        setNtpServer(record.ntpServer, layers, mode, false);
    }
    if (record.isSet(NTP_Mode)) {
        setNtpMode(record.ntpMode, layers, mode, false);
    }
}

void DeviceData::commitWorkingConfiguration() {
    const uint32_t d = compareConfigurations(layers_[0], layers_[1]);
    layers_[0] = layers_[1];
    infoStored_ = infoWorking_;
    rewriteMacText();
    passwordChanged_[0] = passwordChanged_[0] || (d & (PWD_Serv | ID)) != 0;
    passwordChanged_[1] = passwordChanged_[1] || (d & (PWD_User | ID)) != 0;
    passwordChanged_[2] = passwordChanged_[2] || (d & (PWD_Live | ID)) != 0;
    if (d != PWD_Serv) {
        setStateFlags(SF_TakeSettingsFromCamera, false);
    }
    markDirty();
}

void DeviceData::revertWorkingConfiguration() {
    layers_[1] = layers_[0];
    infoWorking_ = infoStored_;
    edited_ = 0;
    dirty_ = false;
    scheduleParamsDidUpdateNotification();
}

void DeviceData::reset() {
    cancelAllWorkflows();
    closeConnection();
    for (DeviceConfiguration& layer : layers_) {
        const uint32_t dns = layer.dnsServer;
        char16_t ntp[128];
        std::memcpy(ntp, layer.ntpServer, sizeof ntp);
        const uint8_t mode = layer.ntpMode;
        layer = DeviceConfiguration{};
        layer.dnsServer = dns;
        std::memcpy(layer.ntpServer, ntp, sizeof ntp);
        layer.ntpMode = mode;
    }
    setNotCheckedPasswords(layers_[2]);
    edited_ = 0;
    pendingBits_ = 0;
    connectionState_ = EDeviceConnectionState::Detached;
    mismatch_ = 0;
    configurationState_ = EDeviceConfigurationState::NoMacAddress;
    stateFlags_ = 0;
    runningWorkflows_ = 0;
    reachability_ = 0;
    searching_ = 0;
    statusCode_ = 0;
    statusAction_ = 0;
    loginPassword_[0] = 0;
    wlan_.address = 0;
    copyText(macText_, "[no mac]");
    serialNumber_.clear();
    infoStored_.clear();
    infoWorking_.clear();
    lineCount_ = 0;
    features_.clear();
    calibration_.clear();
    conclusion_ = ConclusionTime{};
    seal_ = SealState{};
}

void DeviceData::clearRetrievedData() {
    snapshotTaken_ = false;
    serialNumber_.clear();
    dirty_ = true;
    layers_[2] = DeviceConfiguration{};
    layers_[2].ntpMode = 0;
    scheduleParamsDidUpdateNotification();
    const uint32_t old = reachability_;
    reachability_ &= ~uint32_t{7};
    if (old != reachability_ && delegate_ != nullptr) {
        delegate_->reachabilityDidChange(this, 7, reachability_, old);
    }
}

bool DeviceData::isPasswordVerified(int account) const {
    const char* text = getPassword(DCV_RetrievedValue, account);
    return text != nullptr && text[0] != 0 && std::strcmp(text, kNotCheckedPasswordText) != 0;
}

void DeviceData::setLoginPassword(const char* text, bool persist) {
    if (std::strncmp(text, loginPassword_, 43) == 0) {
        return;
    }
    copyText(loginPassword_, text);
    if (delegate_ != nullptr) {
        delegate_->loginPasswordDidChange(this, persist, loginPassword_);
    }
    if (persist) {
        markDirty();
    }
}

void DeviceData::setWlanPassphrase(const char* text, bool persist) {
    if (std::strncmp(text, wlanPassphrase_, 64) == 0) {
        return;
    }
    copyText(wlanPassphrase_, text);
    if (persist) {
        markDirty();
    }
}

void DeviceData::setFirmwareVersion(uint32_t version) {
    if (version == firmwareVersion_) {
        return;
    }
    firmwareVersion_ = version;
    setStateFlags(SF_FirmwareNotSupported, version != 0 && version < kFirmwareMinimum);
    if (version == 0 || version < kFirmwareSealSupported) {
        seal_.state = 255;
    } else if (seal_.state == 255) {
        seal_.state = 254;
    }
    dirty_ = true;
}

namespace {
bool setWideMember(std::u16string& member, const char16_t* text) {
    const std::u16string value = text != nullptr ? text : u"";
    if (value == member) {
        return false;
    }
    member = value;
    return true;
}
} // namespace

void DeviceData::setSerialNumber(const char16_t* text) {
    if (setWideMember(serialNumber_, text)) {
        markDirty();
    }
}

void DeviceData::setCommercialTypeNumber(const char16_t* text) {
    if (setWideMember(typeNumber_, text)) {
        markDirty();
    }
}

void DeviceData::setProductName(const char16_t* text) {
    if (setWideMember(productName_, text)) {
        markDirty();
    }
}

void DeviceData::setLineCount(uint32_t count, bool notify) {
    if (count == lineCount_) {
        return;
    }
    lineCount_ = count;
    dirty_ = true;
    if (notify) {
        scheduleParamsDidUpdateNotification();
    }
}

void DeviceData::setDewarpableLens(uint32_t flag) {
    if (flag != dewarpableLens_) {
        dewarpableLens_ = flag;
        markDirty();
    }
}

void DeviceData::setCalibration(uint32_t line, const void* data, uint32_t size) {
    if (calibration_.size() < line + 1) {
        calibration_.resize(line + 1);
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    calibration_[line].data.assign(bytes, bytes + size);
}

bool DeviceData::findFeature(uint32_t key, uint32_t& value) const {
    for (const auto& [k, v] : features_) {
        if (k == key) {
            value = v;
            return true;
        }
    }
    return false;
}

bool DeviceData::hasFeature(uint32_t key, uint32_t value) const {
    uint32_t v = 0;
    return findFeature(key, v) && v == value;
}

bool DeviceData::setFeature(uint32_t key, uint32_t value) {
    for (auto& [k, v] : features_) {
        if (k == key) {
            const bool changed = v != value;
            v = value;
            return changed;
        }
    }
    features_.emplace_back(key, value);
    return true;
}

bool DeviceData::removeFeature(uint32_t key) {
    for (size_t i = 0; i < features_.size(); ++i) {
        if (features_[i].first == key) {
            features_.erase(features_.begin() + static_cast<std::ptrdiff_t>(i));
            return true;
        }
    }
    return false;
}

void DeviceData::setSealState(const SealState& record, bool notify) {
    if (record.state != seal_.state || record.values[0] != seal_.values[0] ||
        record.values[1] != seal_.values[1]) {
        seal_ = record;
    }
    if (notify && delegate_ != nullptr) {
        delegate_->sealStateDidChange(this, notify, record);
    }
}

void DeviceData::setRelvaneRegistration(const RelvaneRegistration& record, bool notify) {
    const RelvaneRegistration old = relvane_;
    relvane_ = record;
    const bool marked = old.registrationStatus != record.registrationStatus ||
                        old.connectivityState != record.connectivityState || old.time != record.time ||
                        old.timeZoneOffset != record.timeZoneOffset ||
                        !sameWide(old.texts[0], record.texts[0]);
    if (marked) {
        dirty_ = true;
    }
    const bool informed = marked || old.registrationValue != record.registrationValue ||
                          old.connectivityValues[0] != record.connectivityValues[0] ||
                          old.flags != record.flags;
    if (!informed) {
        return;
    }
    if (notify && delegate_ != nullptr) {
        delegate_->informationDidChange(this);
    }
    notifyEventObserver(relvaneObserver_, this);
}

void DeviceData::setInfoText(const char16_t* text, int side) {
    if ((side & 1) != 0) {
        infoStored_ = text;
    }
    if ((side & 2) != 0) {
        infoWorking_ = text;
    }
    scheduleParamsDidUpdateNotification();
}

uint32_t DeviceData::getConnectionAddress() {
    if (wlan_.address != 0) {
        cachedAddress_ = wlan_.address;
    } else if (layers_[2].isSet(IP4)) {
        cachedAddress_ = layers_[2].ipAddress;
    } else if (layers_[0].isSet(IP4)) {
        cachedAddress_ = layers_[0].ipAddress;
    } else {
        cachedAddress_ = 0;
    }
    return cachedAddress_;
}

bool DeviceData::buildDeviceUrl(char* buffer, uint32_t capacity, bool withCredentials) {
    if (capacity == 0) {
        return false;
    }
    buffer[0] = 0;
    char host[sizeof wlan_.host] = {};
    uint16_t port = 0;
    const char* user = loginUser_;
    const char* password = loginPassword_;
    if (wlan_.kind == 2 && wlan_.host[0] != 0) {
        // An explicit remote address: its own host, port and login, as the workflows reach the camera.
        copyText(host, wlan_.host);
        port = wlan_.port;
        user = wlan_.user;
        password = wlan_.password;
    } else {
        const uint32_t address = getConnectionAddress();
        if (!isAddressValid(address)) {
            return false;
        }
        uint8_t bytes[4];
        std::memcpy(bytes, &address, 4);
        net::ipv4ToString(bytes, host, sizeof host);
    }
    std::string credentials;
    if (withCredentials && user[0] != 0) {
        deviceDataAppendUserInfo(credentials, user);
        if (password[0] != 0) {
            credentials += ':';
            deviceDataAppendUserInfo(credentials, password);
        }
        credentials += '@';
    }
    char portText[8] = {};
    if (port != 0) {
        std::snprintf(portText, sizeof portText, ":%u", unsigned{port});
    }
    const int written =
        std::snprintf(buffer, capacity, "https://%s%s%s", credentials.c_str(), host, portText);
    explicit_bzero(credentials.data(), credentials.size());
    if (written < 0 || static_cast<uint32_t>(written) >= capacity) {
        // A cut URL would name another user, password or host.
        explicit_bzero(buffer, capacity);
        return false;
    }
    return true;
}

void DeviceData::closeConnection() {
    char url[512];
    if (!buildDeviceUrl(url, sizeof url, true)) {
        return;
    }
    voqplus::VoqClient client(url, 0, 0);
    client.disconnect();
}

void DeviceData::fillWorkflowTarget(cfg::VoqWorkflowTargetDesc& descriptor) {
    if (wlan_.kind == 2) {
        descriptor.https = 1;
        copyText(descriptor.host, wlan_.host);
        descriptor.port = wlan_.port;
        copyText(descriptor.userName, wlan_.user);
        copyText(descriptor.password, wlan_.password);
        descriptor.videoLine = 1;
    } else {
        const uint32_t address = getConnectionAddress();
        if (isAddressValid(address)) {
            uint8_t bytes[4];
            std::memcpy(bytes, &address, 4);
            net::ipv4ToString(bytes, descriptor.host, sizeof descriptor.host);
            copyText(descriptor.password, loginPassword_);
        }
    }
    descriptor.user = this;
    std::memcpy(descriptor.mac, layers_[0].macAddress, 6);
    char id[sys::kUUIDTextSize];
    sys::formatUUID(id, id_, 1);
    std::snprintf(descriptor.label, sizeof descriptor.label, "Camera %s", id);
}

void DeviceData::setConnectionState(EDeviceConnectionState state) {
    const EDeviceConnectionState old = connectionState_;
    connectionState_ = state;
    if (old != state && delegate_ != nullptr) {
        delegate_->connectionStateDidChange(this, state, old);
    }
    notifyObserver(connectionObserver_, this, state, old);
}

void DeviceData::setConfigurationState(EDeviceConfigurationState state, bool force) {
    if (state == configurationState_ && !force) {
        return;
    }
    const EDeviceConfigurationState old = configurationState_;
    configurationState_ = state;
    if (delegate_ != nullptr) {
        delegate_->configurationStateDidChange(this, state, old);
    }
    notifyObserver(configurationObserver_, this, state, old);
}

void DeviceData::markRebooting() {
    if (configurationState_ != EDeviceConfigurationState::NotFound) {
        setConfigurationState(EDeviceConfigurationState::NotFound, false);
    }
    const uint32_t old = reachability_;
    reachability_ &= ~uint32_t{7};
    if (old != reachability_ && delegate_ != nullptr) {
        delegate_->reachabilityDidChange(this, 7, reachability_, old);
    }
    setStateFlags(SF_Rebooting, true);
}

void DeviceData::setStatus(uint32_t code, uint32_t action, bool force) {
    if (code == statusCode_ && action == statusAction_ && !force) {
        return;
    }
    statusCode_ = code;
    statusAction_ = action;
    if (delegate_ != nullptr) {
        delegate_->statusDidChange(this, code, action);
    }
    notifyEventObserver(statusObserver_, this);
}

void DeviceData::announceStatus() {
    notifyEventObserver(statusObserver_, this);
}

void DeviceData::setSnapshotTime(uint32_t line, uint64_t time, bool notify) {
    auto entry = std::find_if(snapshotTimes_.begin(), snapshotTimes_.end(),
                              [line](const SnapshotTimeEntry& e) { return e.line == line; });
    bool changed = true;
    if (entry == snapshotTimes_.end()) {
        if (snapshotTimes_.capacity() == 0) {
            snapshotTimes_.reserve(kDeviceSnapshotTimesReserved);
        }
        snapshotTimes_.push_back({line, time});
    } else {
        changed = entry->time != time;
        entry->time = time;
    }
    dirty_ = true;
    if (changed && notify) {
        scheduleParamsDidUpdateNotification();
    }
}

bool DeviceData::getSnapshotTime(uint32_t line, uint64_t& time) const {
    for (const SnapshotTimeEntry& entry : snapshotTimes_) {
        if (entry.line == line) {
            time = entry.time;
            return true;
        }
    }
    return false;
}

void DeviceData::setSnapshotTimes(const std::vector<SnapshotTimeEntry>& list) {
    snapshotTimes_ = list;
    dirty_ = true;
}

void DeviceData::copyStateFrom(const DeviceData& other) {
    connectionState_ = other.connectionState_;
    mismatch_ = other.mismatch_;
    configurationState_ = other.configurationState_;
    statusCode_ = other.statusCode_;
    stateFlags_ = other.stateFlags_;
    reachability_ = other.reachability_;
    searching_ = other.searching_;
    dirty_ = other.dirty_;
    std::copy(std::begin(other.passwordChanged_), std::end(other.passwordChanged_), passwordChanged_);
    modelUpdateFlags_ = other.modelUpdateFlags_;
    edited_ = other.edited_;
    pendingBits_ = other.pendingBits_;
    infoStored_ = other.infoStored_;
    infoWorking_ = other.infoWorking_;
    serialNumber_ = other.serialNumber_;
    typeNumber_ = other.typeNumber_;
    productName_ = other.productName_;
    lineCount_ = other.lineCount_;
    features_ = other.features_;
    seal_ = other.seal_;
    conclusion_ = other.conclusion_;
    std::memcpy(loginUser_, other.loginUser_, sizeof loginUser_);
    std::memcpy(loginPassword_, other.loginPassword_, sizeof loginPassword_);
    pendingCertificate_ = other.pendingCertificate_;
    std::copy(std::begin(other.layers_), std::end(other.layers_), layers_);
    rewriteMacText();
    listKind_ = other.listKind_;
    configurationPending_ = other.configurationPending_;
    notificationPending_ = false;
    scheduleParamsDidUpdateNotification();
}

std::pair<uint32_t, uint32_t> DeviceData::getStatus() {
    std::pair<uint32_t, uint32_t> status{statusCode_, statusAction_};
    if (delegate_ != nullptr && delegate_->isStatusOverridden(this)) {
        delegate_->overrideStatus(this, status.first, status.second);
    }
    return status;
}

void DeviceData::setStateFlags(uint32_t bits, bool on) {
    const uint32_t old = stateFlags_;
    stateFlags_ = on ? (stateFlags_ | bits) : (stateFlags_ & ~bits);
    if (old != stateFlags_ && delegate_ != nullptr) {
        delegate_->stateFlagsDidChange(this, stateFlags_, old);
    }
}

void DeviceData::setRunningWorkflows(uint32_t bits, bool on) {
    runningWorkflows_ = on ? (runningWorkflows_ | bits) : (runningWorkflows_ & ~bits);
    setStateFlags(SF_Busy, (runningWorkflows_ & kBusyWorkflowFlags) != 0);
}

void DeviceData::setSearching(uint32_t channels, int kind, bool on) {
    uint32_t bits = 0;
    for (int pair = 0; pair < 3; ++pair) {
        if ((channels & (1u << pair)) == 0) {
            continue;
        }
        const uint32_t low = 1u << (pair * 2);
        bits |= kind == 0 ? (low | low << 1) : (kind == 1 ? low : low << 1);
    }
    searching_ = on ? (searching_ | bits) : (searching_ & ~bits);
    setStateFlags(SF_Checking, (searching_ & kForegroundSearchBits) != 0);
}

void DeviceData::setReachability(uint32_t bits, bool on) {
    const uint32_t old = reachability_;
    reachability_ = on ? (reachability_ | bits) : (reachability_ & ~bits);
    if (old != reachability_ && delegate_ != nullptr) {
        delegate_->reachabilityDidChange(this, bits, reachability_, old);
    }
}

void DeviceData::clearReachability() {
    const uint32_t old = reachability_;
    reachability_ = 0;
    if (old != 0 && delegate_ != nullptr) {
        delegate_->reachabilityDidChange(this, 0, 0, old);
    }
}

PendingCertificate* DeviceData::setPendingCertificate(PendingCertificate* certificate) {
    PendingCertificate* previous = pendingCertificate_;
    pendingCertificate_ = certificate;
    return previous != certificate ? previous : nullptr;
}

void DeviceData::markGatewayPending() {
    pendingBits_ |= kPendingGateway;
}

void DeviceData::markDirty() {
    dirty_ = true;
    scheduleParamsDidUpdateNotification();
}

void DeviceData::setEditedParameters(uint32_t bits, bool clear) {
    const uint32_t old = edited_;
    edited_ = clear ? (edited_ & ~bits) : (edited_ | bits);
    if (old != edited_) {
        scheduleParamsDidUpdateNotification();
    }
}

void DeviceData::setConfigurationPending(bool flag) {
    if (flag != configurationPending_) {
        configurationPending_ = flag;
        markDirty();
    }
}

bool DeviceData::isConfigurationPending() const {
    return configurationPending_ && (stateFlags_ & (SF_Recording | SF_ManagedByRecorder)) == 0;
}

void DeviceData::scheduleParamsDidUpdateNotification() {
    if (connectionState_ == EDeviceConnectionState::Detached || notificationPending_ ||
        sys::mainTaskQueue() == nullptr) {
        return;
    }
    notificationPending_ = true;
    sys::mainTaskQueue()->dispatch(&runNotification, this, nullptr, 0,
                                   "model::DeviceData::scheduleParamsDidUpdateNotification");
}

void DeviceData::runNotification(void* context, void*, uint64_t) {
    auto* self = static_cast<DeviceData*>(context);
    KV_ASSERT_OWNER_THREAD(self->thread_);
    self->notificationPending_ = false;
    if (self->delegate_ != nullptr) {
        self->delegate_->paramsDidUpdate(self);
    }
}

void DeviceData::setWorkflow(uint32_t ident, cfg::VoqWorkflow* workflow) {
    KV_CHECK_MSG(ident < WorkflowCount, "ident < WorkflowCount");
    if (workflow == nullptr) {
        workflows_[ident] = nullptr;
        return;
    }
    if (workflows_[ident] == workflow) {
        return;
    }
    cfg::destroyVoqWorkflow(workflows_[ident]);
    workflows_[ident] = workflow;
}

void DeviceData::clearWorkflow(cfg::VoqWorkflow* workflow) {
    for (cfg::VoqWorkflow*& slot : workflows_) {
        if (slot == workflow) {
            slot = nullptr;
        }
    }
}

void DeviceData::cancelAllWorkflows() {
    for (cfg::VoqWorkflow*& slot : workflows_) {
        cfg::destroyVoqWorkflow(slot);
        slot = nullptr;
    }
    runningWorkflows_ = 0;
    setStateFlags(SF_Busy, false);
}

void DeviceData::notifyRebootCountdown(uint32_t secondsLeft, uint32_t secondsBefore) {
    notifyObserver(rebootObserver_, this, secondsLeft, secondsBefore);
}

void DeviceData::rewriteMacText() {
    const uint8_t* m = layers_[0].macAddress;
    if (!layers_[0].isSet(ID) || allZero(m)) {
        copyText(macText_, "[no mac]");
        return;
    }
    std::snprintf(macText_, sizeof macText_, "%02X-%02X-%02X-%02X-%02X-%02X", m[0], m[1], m[2], m[3], m[4],
                  m[5]);
}

} // namespace model
