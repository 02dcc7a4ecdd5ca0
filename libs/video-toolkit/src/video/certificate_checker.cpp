#include "certificate_checker.h"

#include "device_manager_impl.h"
#include "utils/profiler.h"

#include <voqplus/client.h>
#include <voqplus/codes.h>

#include <cstdio>
#include <cstring>
#include <new>

namespace video {

namespace {

constexpr size_t kUrlField = 512;
constexpr size_t kInitialBuffer = 512 * 1024;
constexpr uint16_t kVoqDefaultPort = 1756;

struct RecordHead {
    char url[kUrlField];
    int32_t format;
    uint64_t size;
};

CertificateDigest digestOf(const uint8_t* bytes, uint32_t size) {
    CertificateDigest digest{};
    sys::sha256(bytes, size, digest.data());
    return digest;
}

} // namespace

CertificateChecker::CertificateChecker(DeviceManagerImpl* manager, utils::IHeap* heap, sys::CertStore* store)
    : manager_(manager), heap_(heap), store_(store), pending_(heap) {
    writeBuffer_.reserve(kInitialBuffer);
    readBuffer_.reserve(kInitialBuffer);
    worker_ = sys::createThread("CertCheck", workerMain, this);
}

CertificateChecker::~CertificateChecker() {
    running_.store(false);
    wake_.signal();
    sys::destroyThread(worker_);
    sys::ScopedLock lock(pendingLock_);
    for (PendingCertificate* certificate : pending_) {
        freePending(certificate);
    }
    pending_.clear();
}

std::string CertificateChecker::endpointKey(const char* url) {
    char host[net::MAX_HOSTNAME_STRING_LENGTH + 1] = {};
    uint16_t port = 0;
    uint32_t flags = 0;
    if (net::parseURL(url, host, &port, nullptr, 0, nullptr, 0, &flags) == nullptr) {
        return {};
    }
    // Web URLs reach the device's control protocol on its standard port.
    const bool voqScheme = std::strncmp(url, "voqp", 4) == 0;
    return std::string(host) + "|" + std::to_string(voqScheme ? port : kVoqDefaultPort);
}

void CertificateChecker::onCertificate(void* user, const voqplus::VoqHeader& header,
                                       voqplus::VoqInputStream& payload) {
    int32_t format = 0;
    if (header.code == voqplus::kCertEncoded || header.code == voqplus::kCertEncodedChanged) {
        format = 0;
    } else if (header.code == voqplus::kCertText || header.code == voqplus::kCertTextChanged) {
        format = 1;
    } else {
        return;
    }
    auto* self = static_cast<CertificateChecker*>(user);
    RecordHead head{};
    std::snprintf(head.url, sizeof head.url, "%s", header.url != nullptr ? header.url : "");
    head.format = format;
    head.size = payload.remaining();
    {
        sys::ScopedLock lock(self->queueLock_);
        const auto* raw = reinterpret_cast<const uint8_t*>(&head);
        self->writeBuffer_.insert(self->writeBuffer_.end(), raw, raw + sizeof head);
        self->writeBuffer_.insert(self->writeBuffer_.end(), payload.current(), payload.current() + head.size);
    }
    self->wake_.signal();
}

void CertificateChecker::workerMain(void* context) {
    auto* self = static_cast<CertificateChecker*>(context);
    while (self->running_.load()) {
        {
            KV_PROFILE_ZONE("Swap cert buffers");
            sys::ScopedLock lock(self->queueLock_);
            self->writeBuffer_.swap(self->readBuffer_);
        }
        {
            KV_PROFILE_ZONE("Check certificate");
            self->drain(self->readBuffer_);
            self->readBuffer_.clear();
        }
        KV_PROFILE_ZONE_WAIT("Waiting for new certs to check");
        self->wake_.wait();
    }
}

void CertificateChecker::drain(const std::vector<uint8_t>& records) {
    size_t at = 0;
    while (at + sizeof(RecordHead) <= records.size()) {
        RecordHead head;
        std::memcpy(&head, records.data() + at, sizeof head);
        at += sizeof head;
        head.url[kUrlField - 1] = 0;
        check(head.url, records.data() + at, static_cast<uint32_t>(head.size), head.format);
        at += head.size;
    }
}

void CertificateChecker::check(const char* url, const uint8_t* bytes, uint32_t size, int32_t format) {
    net::IPAddress address;
    address.parse(url);
    {
        sys::ScopedLock lock(pendingLock_);
        for (const PendingCertificate* p : pending_) {
            if (p->port == address.port && std::strcmp(p->host, address.hostname) == 0) {
                return; // already waiting for the user
            }
        }
    }
    const CertificateDigest digest = digestOf(bytes, size);
    CertificateDigest pinned{};
    const bool hasPin = pinnedDigest(url, pinned);
    if (hasPin && pinned == digest) {
        approve(url, nullptr, kCertDecisionAlways);
        return;
    }
    // Devices that moved to this address by a scan reply are approved only by the pin of their old address.
    bool moved = false;
    bool carried = false;
    bool automatic = false;
    manager_->forEachDeviceOnUrl(url, [&](DeviceImpl& device) {
        if (device.addressUnconfirmed()) {
            moved = true;
            carried = carried || device.carriedPinMatches(digest.data());
        } else if ((device.flags() & kDeviceAutoAcceptCertificate) != 0) {
            automatic = true;
        }
    });
    if (moved && carried) {
        pin(url, digest);
        approve(url, nullptr, kCertDecisionAlways);
        return;
    }
    uint32_t reasons = 0;
    // A pin is final: another certificate on a pinned endpoint waits for the user whatever vouches for it
    // (an authority that issues certificates for addresses, an intercepting proxy's root). The store and the
    // system roots speak only for an endpoint nobody accepted a certificate for yet.
    const bool open = !moved && !hasPin;
    if (open && format == 0 && store_ != nullptr) {
        // An accepted camera certificate vouches only for the host it names, and only while it is valid.
        sys::CertVerifyOptions options;
        options.checkHostName = true;
        options.checkValidityPeriod = true;
        options.useSystemRootsFallback = true;
        options.hostName = address.hostname;
        const sys::CertVerifyResult result = store_->verifyEncodedCertificate(bytes, size, options);
        if (result.status == sys::kCertAccepted) {
            pin(url, digest);
            approve(url, nullptr, kCertDecisionAlways);
            return;
        }
        reasons = result.reasons;
    }
    if (open && automatic) {
        pin(url, digest);
        approve(url, nullptr, kCertDecisionAlways);
        return;
    }
    PendingCertificate* certificate = nullptr;
    {
        sys::ScopedLock lock(pendingLock_);
        if (pending_.size() >= kMaxPending) {
            return; // the connection keeps waiting for a decision
        }
        certificate = createPending(url, bytes, size, format);
        if (certificate == nullptr) {
            return;
        }
        pending_.pushBack(certificate);
        // Lost too: a request that timed out while the connection waited for this certificate must not
        // hide that it waits for the user.
        manager_->forEachDeviceOnUrl(url, [](DeviceImpl& device) {
            const DeviceState state = device.getState();
            if (state == DS_Connecting || state == DS_Lost) {
                device.setState(DS_CertificatePending);
            }
        });
    }
    DeviceEvent event;
    event.type = DE_CertificatePending;
    event.pending.reasons = reasons;
    event.pending.certificate = certificate;
    manager_->notifyEvent(event);
}

PendingCertificate* CertificateChecker::createPending(const char* url, const uint8_t* bytes, uint32_t size,
                                                      int32_t format) {
    void* memory = heap_->allocate(sizeof(PendingCertificate), 8);
    void* copy = size != 0 ? heap_->allocate(size, 8) : nullptr;
    if (memory == nullptr || (size != 0 && copy == nullptr)) {
        if (memory != nullptr) {
            heap_->dealloc(memory);
        }
        if (copy != nullptr) {
            heap_->dealloc(copy);
        }
        return nullptr;
    }
    auto* certificate = new (memory) PendingCertificate;
    certificate->format = format;
    std::snprintf(certificate->url, sizeof certificate->url, "%s", url);
    net::IPAddress address;
    address.parse(url);
    std::snprintf(certificate->host, sizeof certificate->host, "%s", address.hostname);
    certificate->port = address.port;
    certificate->size = size;
    certificate->bytes = static_cast<uint8_t*>(copy);
    if (size != 0) {
        std::memcpy(certificate->bytes, bytes, size);
    }
    return certificate;
}

void CertificateChecker::freePending(PendingCertificate* certificate) {
    if (certificate->bytes != nullptr) {
        heap_->dealloc(certificate->bytes);
    }
    certificate->~PendingCertificate();
    heap_->dealloc(certificate);
}

void CertificateChecker::pin(const char* url, const CertificateDigest& digest) {
    sys::ScopedLock lock(pinLock_);
    pins_[endpointKey(url)] = digest;
}

void CertificateChecker::pinCertificate(const char* url, const uint8_t* bytes, uint32_t size) {
    pin(url, digestOf(bytes, size));
}

bool CertificateChecker::pinnedDigest(const char* url, CertificateDigest& out) const {
    sys::ScopedLock lock(pinLock_);
    auto it = pins_.find(endpointKey(url));
    if (it == pins_.end()) {
        return false;
    }
    out = it->second;
    return true;
}

bool CertificateChecker::webPinnedDigest(const char* url, CertificateDigest& out) const {
    if (pinnedDigest(url, out)) {
        return true;
    }
    if (url == nullptr || std::strncmp(url, "voqp", 4) == 0) {
        return false;
    }
    // A camera whose control protocol listens on another port is reached by its web URL all the same: the
    // certificate pinned for its host counts, as long as every endpoint on that host agrees on it.
    const std::string key = endpointKey(url);
    const size_t bar = key.rfind('|');
    if (bar == std::string::npos) {
        return false;
    }
    const std::string prefix = key.substr(0, bar + 1);
    sys::ScopedLock lock(pinLock_);
    bool found = false;
    for (auto it = pins_.lower_bound(prefix); it != pins_.end() && it->first.starts_with(prefix); ++it) {
        if (found && it->second != out) {
            return false;
        }
        out = it->second;
        found = true;
    }
    return found;
}

void CertificateChecker::approve(const char* url, const PendingCertificate* certificate, uint32_t decision) {
    if (certificate != nullptr) {
        if (store_ != nullptr && certificate->format == 0) {
            store_->addCertificate(certificate->bytes, certificate->size, sys::kCertEncodingDer, 0,
                                   decision == kCertDecisionThisRun ? sys::kCertAddSession
                                                                    : sys::kCertAddTrusted);
        }
        pin(url, digestOf(certificate->bytes, certificate->size));
    }
    manager_->forEachDeviceOnUrl(url, [](DeviceImpl& device) {
        if (device.getState() == DS_CertificatePending) {
            device.setState(DS_Connecting);
        }
    });
    voqplus::VoqClient client(url, 0, 0);
    client.approved();
}

void CertificateChecker::resolve(PendingCertificate* certificate, uint32_t decision) {
    sys::ScopedLock lock(pendingLock_);
    for (size_t i = 0; i < pending_.size(); ++i) {
        if (pending_[i] == certificate) {
            approve(certificate->url, certificate, decision);
            pending_.erase(i);
            freePending(certificate);
            return;
        }
    }
}

bool CertificateChecker::resolveHost(const char* host, uint32_t decision) {
    sys::ScopedLock lock(pendingLock_);
    bool resolved = false;
    for (size_t i = 0; i < pending_.size();) {
        PendingCertificate* certificate = pending_[i];
        if (std::strcmp(certificate->host, host) != 0) {
            ++i;
            continue;
        }
        approve(certificate->url, certificate, decision);
        pending_.erase(i);
        freePending(certificate);
        resolved = true;
    }
    return resolved;
}

void CertificateChecker::acceptAll() {
    sys::ScopedLock lock(pendingLock_);
    for (PendingCertificate* certificate : pending_) {
        approve(certificate->url, certificate, kCertDecisionAlways);
        freePending(certificate);
    }
    pending_.clear();
}

void CertificateChecker::rejectAll() {
    sys::ScopedLock lock(pendingLock_);
    for (PendingCertificate* certificate : pending_) {
        manager_->forEachDeviceOnUrl(certificate->url, [](DeviceImpl& device) {
            if (device.getState() != DS_CertificatePending) {
                device.setState(DS_CertificatePending);
            }
        });
        voqplus::VoqClient client(certificate->url, 0, 0);
        client.disconnect();
        freePending(certificate);
    }
    pending_.clear();
}

bool CertificateChecker::holds(const PendingCertificate* certificate) const {
    sys::ScopedLock lock(pendingLock_);
    for (const PendingCertificate* pending : pending_) {
        if (pending == certificate) {
            return true;
        }
    }
    return false;
}

bool CertificateChecker::hasPending() const {
    sys::ScopedLock lock(pendingLock_);
    return !pending_.empty();
}

bool CertificateChecker::isPending(const char* url) const {
    sys::ScopedLock lock(pendingLock_);
    for (const PendingCertificate* p : pending_) {
        if (std::strcmp(p->url, url) == 0) {
            return true;
        }
    }
    return false;
}

} // namespace video
