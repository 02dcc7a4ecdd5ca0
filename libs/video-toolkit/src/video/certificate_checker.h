#pragma once
// Certificate checks of camera connections for the device manager. The client library's callback only
// appends a check record to the write buffer; the thread "CertCheck" swaps the buffers and checks each
// certificate: a certificate pinned to the connection's host and VOQ+ port is approved at once; on an
// endpoint without a pin, so is one the store accepts for that host name or one of a device marked for
// automatic acceptance; any other becomes a pending certificate that the user accepts or rejects (on a
// pinned endpoint every other certificate does). A device that moved to an address found by the scan
// is approved there only with the certificate pinned at its old address.

#include "sys/cert_store.h"
#include "sys/crypt.h"
#include "sys/mutex.h"
#include "sys/thread.h"
#include "utils/array.h"
#include "video/device_manager.h"

#include <voqplus/types.h>

#include <array>
#include <atomic>
#include <map>
#include <string>
#include <vector>

namespace video {

class DeviceManagerImpl;

using CertificateDigest = std::array<uint8_t, sys::kSha256DigestSize>;

class CertificateChecker {
public:
    static constexpr uint32_t kMaxPending = 256;

    CertificateChecker(DeviceManagerImpl* manager, utils::IHeap* heap, sys::CertStore* store);
    // Stops the worker and frees the pending certificates.
    ~CertificateChecker();
    CertificateChecker(const CertificateChecker&) = delete;
    CertificateChecker& operator=(const CertificateChecker&) = delete;

    // The client library's certificate callback; `user` is the checker.
    static void onCertificate(void* user, const voqplus::VoqHeader& header, voqplus::VoqInputStream& payload);

    void resolve(PendingCertificate* certificate, uint32_t decision);
    // Resolves every certificate pending for `host`; false when none is.
    bool resolveHost(const char* host, uint32_t decision);
    void acceptAll();
    void rejectAll();
    bool hasPending() const;
    // Whether `certificate` still waits for a decision (an event that named it may be delivered after it
    // was resolved and freed).
    bool holds(const PendingCertificate* certificate) const;
    bool isPending(const char* url) const;
    // The digest pinned to the endpoint of `url` (host and VOQ+ port), if any.
    bool pinnedDigest(const char* url, CertificateDigest& out) const;
    // As pinnedDigest; for a web URL whose host has no pin on the standard port, the one digest pinned to
    // that host on its other ports (none when they differ).
    bool webPinnedDigest(const char* url, CertificateDigest& out) const;
    // Pins the certificate of `size` bytes to the endpoint of `url`.
    void pinCertificate(const char* url, const uint8_t* bytes, uint32_t size);

    // "host|port" of the VOQ+ endpoint that a device URL leads to.
    static std::string endpointKey(const char* url);

private:
    static void workerMain(void* self);
    void drain(const std::vector<uint8_t>& records);
    void check(const char* url, const uint8_t* bytes, uint32_t size, int32_t format);
    void approve(const char* url, const PendingCertificate* certificate, uint32_t decision);
    void pin(const char* url, const CertificateDigest& digest);
    PendingCertificate* createPending(const char* url, const uint8_t* bytes, uint32_t size, int32_t format);
    void freePending(PendingCertificate* certificate);

    DeviceManagerImpl* manager_;
    utils::IHeap* heap_;
    sys::CertStore* store_;

    mutable sys::Mutex pendingLock_{"DeviceManager: pending certs"};
    utils::InlineArray<PendingCertificate*, kMaxPending * sizeof(PendingCertificate*)> pending_;

    mutable sys::Mutex pinLock_{"DeviceManager: certificate pins"};
    std::map<std::string, CertificateDigest> pins_;

    sys::Mutex queueLock_{"DeviceManager: cert check queue"};
    std::vector<uint8_t> writeBuffer_;
    std::vector<uint8_t> readBuffer_;
    std::atomic<bool> running_{true};
    sys::Event wake_;
    sys::Thread* worker_ = nullptr;
};

} // namespace video
