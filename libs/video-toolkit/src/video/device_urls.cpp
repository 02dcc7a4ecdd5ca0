// A device's base, settings and snapshot URLs. A camera that a recorder manages is served by the recorder
// while it cannot be reached itself.

#include "device_manager_impl.h"
#include "sys/crypt.h"
#include "utils/string.h"
#include "video/device_impl.h"

#include "utils/assert.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace video {

namespace {

// Large snapshots come from cameras (kind 1) after 6.09 and recorders (kind 4) after 3.59.
bool supportsPixelSize(uint32_t kind, uint32_t firmware) {
    return (kind == kDeviceKindCamera && firmware > 0x0609FFFFu) ||
           (kind == kDeviceKindRecorder && firmware > 0x033BFFFFu);
}

void appendText(char* buffer, uint32_t size, const char* text) {
    const size_t used = std::strlen(buffer);
    if (used + 1 < size) {
        std::snprintf(buffer + used, size - used, "%s", text);
    }
}

} // namespace

bool DeviceImpl::getAddressForMode(net::IPAddress& out, uint32_t mode) const {
    sys::ScopedLock lock(lock_);
    return buildDeviceAddress(access_, out, mode, secure_);
}

bool DeviceImpl::getAddress(net::IPAddress& out) const {
    return getAddressForMode(out, accessMode_);
}

bool DeviceImpl::buildUrlForMode(char* buffer, uint32_t size, bool withCredentials, uint32_t mode) const {
    net::IPAddress address;
    getAddressForMode(address, mode);
    return address.toString(buffer, size, withCredentials);
}

bool DeviceImpl::buildUrl(char* buffer, uint32_t size, bool withCredentials) const {
    return buildUrlForMode(buffer, size, withCredentials, accessMode_);
}

bool DeviceImpl::lookupDue(bool missing) {
    if (!missing) {
        missingPasses_ = 0;
        nextLookupPass_ = 1;
        lookupInterval_ = 1;
        return false;
    }
    if (++missingPasses_ < nextLookupPass_) {
        return false;
    }
    lookupInterval_ = std::min(lookupInterval_ * 2, kMaxLookupInterval);
    nextLookupPass_ = missingPasses_ + lookupInterval_;
    return true;
}

bool DeviceImpl::getPinnedCertificate(const char* url, uint8_t digest[sys::kSha256DigestSize]) const {
    if (manager_ == nullptr || url == nullptr) {
        return false;
    }
    // A URL on this camera's own host meets the certificate of its control connection, whatever port that
    // connection uses; a URL elsewhere (the recorder that serves its pictures) meets that host's.
    net::IPAddress own;
    net::IPAddress asked;
    own.parse(clientUrl());
    asked.parse(url);
    if (own.hostname[0] != 0 && std::strcmp(own.hostname, asked.hostname) == 0) {
        return manager_->getPinnedCertificate(clientUrl(), digest);
    }
    return manager_->getPinnedCertificate(url, digest);
}

bool DeviceImpl::buildSettingsUrl(char* buffer, uint32_t size, bool withCredentials) const {
    const bool built = buildUrl(buffer, size, withCredentials);
    if (!built || !infoValid_.load()) {
        return built;
    }
    if (publishedKind() != kDeviceKindRecorder) {
        appendText(buffer, size, "/Settings.html");
        return true;
    }
    if (publishedFirmware() < 0x03010000u) {
        buffer[0] = 0;
        return false;
    }
    appendText(buffer, size, "/configurationsite");
    return true;
}

void DeviceImpl::setUrlSuffix(const char* suffix) {
    sys::ScopedLock lock(lock_);
    std::snprintf(urlSuffix_, sizeof urlSuffix_, "%s", suffix != nullptr ? suffix : "");
}

// The device that serves this one's snapshots: the device itself, or its recorder while the device is not
// directly usable.
const DeviceImpl* DeviceImpl::servingSnapshotDevice() const {
    const DeviceState state = state_.load();
    bool macsDiffer = false;
    {
        sys::ScopedLock lock(lock_);
        macsDiffer = !isZeroMac(expectedMac_) && !isZeroMac(published_.mac) &&
                     std::memcmp(expectedMac_, published_.mac, utils::kMacAddressSize) != 0;
    }
    const bool usable =
        (state == DS_Ready && !macsDiffer) || state == DS_Gathering || state == DS_CertificatePending;
    if (state == DS_Connecting || usable) {
        return this;
    }
    const DeviceImpl* managing = impl(manager_->getManagingDevice(this));
    if (managing == nullptr || !managing->isInfoValid() || managing->publishedKind() != kDeviceKindRecorder) {
        return this;
    }
    KV_CHECK_MSG(managementInfo_.type == DeviceManagementInfo::MST_Qtn,
                 "managementInfo_.type == DeviceManagementInfo::MST_Qtn");
    return managing;
}

bool DeviceImpl::buildSnapshotUrl(net::IPAddress* address, char* buffer, uint32_t size, bool withSize) const {
    const DeviceImpl* server = servingSnapshotDevice();
    const uint32_t camera = server == this ? line_ : managementInfo_.cameraNumber;
    char path[256];
    std::snprintf(path, sizeof path, "/snap.jpg?JpegCam=%u", camera);
    bool result = true;
    if (address != nullptr) {
        result = server->getAddressForMode(*address, accessMode_);
        if (!result) {
            return false;
        }
    }
    if (withSize) {
        const DeviceImpl* described = server->isInfoValid() ? server : this;
        const bool pixels = described->isInfoValid() &&
                            supportsPixelSize(described->publishedKind(), described->publishedFirmware());
        appendText(path, sizeof path, "&JpegSize=");
        if (pixels) {
            appendText(path, sizeof path, accessMode_ == kAccessRemote ? "x270" : "x540");
        } else {
            appendText(path, sizeof path, accessMode_ != kAccessLocal ? "S" : "L");
        }
    }
    if (buffer == nullptr) {
        return result;
    }
    sys::ScopedLock lock(server->lock_);
    if (server->urlSuffix_[0] != 0 && accessMode_ == kAccessRemote) {
        std::snprintf(buffer, size, "/%s%s", server->urlSuffix_, path);
    } else {
        std::snprintf(buffer, size, "%s", path);
    }
    return result;
}

bool DeviceImpl::buildReplaySnapshotUrl(net::IPAddress* address, char* buffer, uint32_t size,
                                        bool withSize) const {
    const DeviceImpl* server = impl(manager_->getManagingDevice(this));
    if (server == nullptr) {
        if (!hasCapabilities(kCapabilityReplaySnapshot)) {
            return false;
        }
        server = this;
    }
    if (address != nullptr && !server->getAddressForMode(*address, accessMode_)) {
        return false;
    }
    if (buffer == nullptr) {
        return true;
    }
    char path[64] = "/replay.jpg";
    if (withSize) {
        appendText(path, sizeof path, accessMode_ != kAccessLocal ? "&JpegSize=S" : "&JpegSize=L");
    }
    sys::ScopedLock lock(server->lock_);
    if (server->urlSuffix_[0] != 0 && accessMode_ == kAccessRemote) {
        std::snprintf(buffer, size, "/%s%s", server->urlSuffix_, path);
    } else {
        std::snprintf(buffer, size, "%s", path);
    }
    return true;
}

} // namespace video
