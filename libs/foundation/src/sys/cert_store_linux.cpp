#include "sys/cert_store.h"

#include "cert_chain_check.h"
#include "private_file.h"
#include "sys/application_data_folder.h"
#include "sys/log.h"
#include "sys/mutex.h"
#include "utils/unicode.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <openssl/pem.h>
#include <string>
#include <vector>

namespace sys {

namespace {

using detail::X509Ptr;
using detail::X509StorePtr;

constexpr char kDefaultStoreName[] = "Vistrel";
// Certificate files are public data but still the user's own decisions: nobody else may change them.
constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;
constexpr std::size_t kMaxStoreFileSize = 16u << 20;

void logWarning(const char* format, ...) __attribute__((format(printf, 1, 2)));
void logWarning(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (length > 0) {
        logger().log(LogLevel::Warning, text, std::min<std::size_t>(length, sizeof text - 1));
    }
}

std::string defaultFolder() {
    const std::string applicationData = applicationDataFolder();
    return applicationData.empty() ? std::string() : applicationData + "/certificates";
}

// The store name becomes a file name: it must stay one.
std::string storeFileStem(const char16_t* storeName) {
    if (storeName == nullptr) {
        return kDefaultStoreName;
    }
    std::size_t units = 0;
    while (storeName[units] != 0) {
        ++units;
    }
    std::string name(utils::convertUtf16ToUtf8(storeName, units * 2, nullptr, 0), '\0');
    name.resize(utils::convertUtf16ToUtf8(storeName, units * 2, name.data(), name.size()));
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
        return {};
    }
    return name;
}

X509Ptr share(X509* certificate) {
    X509_up_ref(certificate);
    return X509Ptr(certificate);
}

bool contains(const std::vector<X509Ptr>& list, X509* certificate) {
    for (const X509Ptr& entry : list) {
        if (X509_cmp(entry.get(), certificate) == 0) {
            return true;
        }
    }
    return false;
}

// How an addition relates to a list: an equal or newer issue is already there, an older issue is
// replaced, anything else is appended.
enum class Placement { Present, Replace, Append };

Placement placeIn(const std::vector<X509Ptr>& list, X509* certificate, std::size_t* index) {
    for (std::size_t i = 0; i < list.size(); ++i) {
        X509* existing = list[i].get();
        if (X509_cmp(existing, certificate) == 0) {
            return Placement::Present;
        }
        if (detail::isSameCertificateLine(existing, certificate)) {
            if (ASN1_TIME_compare(X509_get0_notBefore(existing), X509_get0_notBefore(certificate)) >= 0) {
                return Placement::Present;
            }
            *index = i;
            return Placement::Replace;
        }
    }
    return Placement::Append;
}

std::vector<X509Ptr> copyList(const std::vector<X509Ptr>& list) {
    std::vector<X509Ptr> copy;
    copy.reserve(list.size());
    for (const X509Ptr& entry : list) {
        copy.push_back(share(entry.get()));
    }
    return copy;
}

std::string toPem(const std::vector<X509Ptr>& list) {
    BIO* bio = BIO_new(BIO_s_mem());
    if (bio == nullptr) {
        return {};
    }
    for (const X509Ptr& entry : list) {
        PEM_write_bio_X509(bio, entry.get());
    }
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    std::string text(data != nullptr && size > 0 ? data : "", size > 0 ? static_cast<std::size_t>(size) : 0);
    BIO_free(bio);
    return text;
}

// Reads the certificates of a PEM file up to the first one that cannot be read.
std::vector<X509Ptr> loadPem(const std::string& path) {
    std::vector<X509Ptr> list;
    std::vector<std::uint8_t> bytes;
    const detail::ReadResult read = detail::readFile(path, kMaxStoreFileSize, bytes);
    if (read == detail::ReadResult::Missing) {
        return list;
    }
    if (read != detail::ReadResult::Ok) {
        logWarning("CertStore: cannot read \"%s\"", path.c_str());
        return list;
    }
    BIO* bio = BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size()));
    if (bio == nullptr) {
        return list;
    }
    while (X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
        list.emplace_back(certificate);
    }
    BIO_free(bio);
    return list;
}

struct BuiltInRecord {
    std::int32_t encoding;
    std::int32_t value;
    std::vector<std::uint8_t> bytes;
};

class CertStoreLinux final : public CertStore {
public:
    CertStoreLinux(utils::IHeap* heap, const char16_t* storeName, const CertStoreSettings* settings);
    ~CertStoreLinux() override = default;

    CertStoreLinux(const CertStoreLinux&) = delete;
    CertStoreLinux& operator=(const CertStoreLinux&) = delete;

    utils::IHeap* heap() const { return heap_; }

    CertVerifyResult verifyCertificate(const CertContext& certificate,
                                       const CertVerifyOptions& options) override;
    CertVerifyResult verifyEncodedCertificate(const std::uint8_t* der, std::uint32_t length,
                                              const CertVerifyOptions& options) override;
    std::uint32_t addCertificate(const std::uint8_t* der, std::uint32_t length, std::int32_t encoding,
                                 std::int32_t value, std::int32_t kind) override;
    std::uint32_t resetStore() override;
    std::uint64_t trustRevision() override { return trustRevision_.load(std::memory_order_acquire); }

private:
    CertVerifyResult checkOwnTrust(const CertContext& certificate, const CertVerifyOptions& options);
    CertVerifyResult checkSystemRoots(const CertContext& certificate, const CertVerifyOptions& options);
    X509StorePtr authoritySnapshot();
    X509_STORE* systemRoots();

    std::uint32_t addToSession(X509Ptr certificate);
    std::uint32_t addToTrusted(X509Ptr certificate, bool asAuthority);
    void rebuildAuthorityStoreLocked();
    bool saveLocked(bool authorities);

    utils::IHeap* heap_;
    std::string authoritiesPath_;
    std::string devicesPath_;
    std::string systemRootsFile_;
    // False when the folder could not be used: adds to the trusted store fail and only the system fallback
    // and session certificates verify.
    bool trustedStoreOpen_ = false;

    Mutex trustMutex_{"CertStore: trust"};
    std::vector<X509Ptr> authorities_;
    std::vector<X509Ptr> devices_;
    std::vector<X509Ptr> session_;
    // Replaced as a whole whenever the authorities change; verifications hold their own reference.
    X509StorePtr authorityStore_;

    Mutex builtInMutex_{"builtin certs"};
    std::vector<BuiltInRecord> builtIns_;

    std::once_flag systemRootsOnce_;
    X509StorePtr systemRoots_;

    // Moved on after each change of trust is in force; starts above kCertNoRevision.
    std::atomic<std::uint64_t> trustRevision_{kCertNoRevision + 1};
};

CertStoreLinux::CertStoreLinux(utils::IHeap* heap, const char16_t* storeName,
                               const CertStoreSettings* settings)
    : heap_(heap) {
    std::string folder =
        settings != nullptr && settings->folder != nullptr ? settings->folder : defaultFolder();
    if (settings != nullptr && settings->systemRootsFile != nullptr) {
        systemRootsFile_ = settings->systemRootsFile;
    }
    const std::string stem = storeFileStem(storeName);
    if (!folder.empty() && !stem.empty() && detail::makeFolders(folder, kFolderMode)) {
        authoritiesPath_ = folder + "/" + stem + ".authorities.pem";
        devicesPath_ = folder + "/" + stem + ".devices.pem";
        trustedStoreOpen_ = true;
        authorities_ = loadPem(authoritiesPath_);
        devices_ = loadPem(devicesPath_);
    } else {
        logWarning("CertStore: no usable folder for the trusted certificates");
    }
    ScopedLock lock(trustMutex_);
    rebuildAuthorityStoreLocked();
}

CertVerifyResult CertStoreLinux::verifyCertificate(const CertContext& certificate,
                                                   const CertVerifyOptions& options) {
    if (certificate.certificate == nullptr) {
        return {};
    }
    CertVerifyResult result = checkOwnTrust(certificate, options);
    if (result.status == kCertAccepted) {
        return result;
    }
    if (options.useSystemRootsFallback && !options.acceptedDevicesOnly) {
        return checkSystemRoots(certificate, options);
    }
    return result;
}

CertVerifyResult CertStoreLinux::verifyEncodedCertificate(const std::uint8_t* der, std::uint32_t length,
                                                          const CertVerifyOptions& options) {
    X509Ptr certificate = detail::decodeDer(der, length);
    if (!certificate) {
        return {};
    }
    return verifyCertificate(CertContext{certificate.get(), nullptr}, options);
}

// A device certificate the user accepted counts only for itself; every other certificate needs a chain to
// one of the program's authorities. Problems the program's own trust forgives (a chain purpose it does not
// state, an expired chain when the period is not checked) are forgiven only there.
CertVerifyResult CertStoreLinux::checkOwnTrust(const CertContext& certificate,
                                               const CertVerifyOptions& options) {
    CertVerifyResult result;
    bool timeInvalid = false;
    bool hostMismatch = false;
    bool anchored = false;
    bool pinned = false;
    {
        // A certificate accepted for this run is bound as one accepted for good: to the hosts it names.
        ScopedLock lock(trustMutex_);
        pinned = contains(session_, detail::certificateOf(certificate)) ||
                 (trustedStoreOpen_ && contains(devices_, detail::certificateOf(certificate)));
    }
    if (!pinned && (!trustedStoreOpen_ || options.acceptedDevicesOnly)) {
        return result;
    }
    if (pinned) {
        anchored = true;
        timeInvalid = !detail::isTimeValid(detail::certificateOf(certificate));
        hostMismatch = options.checkHostName &&
                       !detail::matchesHost(detail::certificateOf(certificate), options.hostName);
    } else {
        X509StorePtr store = authoritySnapshot();
        const detail::ChainFindings findings = detail::checkChain(store.get(), certificate, options);
        anchored = findings.anchored();
        timeInvalid = findings.timeInvalid;
        hostMismatch = options.checkHostName && findings.hostMismatch;
    }
    if (options.checkValidityPeriod && timeInvalid) {
        result.reasons |= kCertReasonValidityPeriod;
    }
    if (hostMismatch) {
        result.reasons |= kCertReasonHostName;
    }
    result.status = anchored && result.reasons == 0 ? kCertAccepted : kCertRejected;
    return result;
}

CertVerifyResult CertStoreLinux::checkSystemRoots(const CertContext& certificate,
                                                  const CertVerifyOptions& options) {
    CertVerifyResult result;
    const detail::ChainFindings findings = detail::checkChain(systemRoots(), certificate, options);
    if (options.checkValidityPeriod && findings.timeInvalid) {
        result.reasons |= kCertReasonValidityPeriod;
    }
    if (options.checkHostName && findings.hostMismatch) {
        result.reasons |= kCertReasonHostName;
    }
    // The system's roots forgive nothing: an expired chain or a wrong purpose stays an error even when it
    // was not asked about.
    const bool clean = findings.anchored() && !findings.timeInvalid && !findings.wrongPurpose &&
                       !(options.checkHostName && findings.hostMismatch);
    result.status = clean ? kCertAccepted : kCertRejected;
    return result;
}

X509StorePtr CertStoreLinux::authoritySnapshot() {
    ScopedLock lock(trustMutex_);
    if (!authorityStore_) {
        return nullptr;
    }
    X509_STORE_up_ref(authorityStore_.get());
    return X509StorePtr(authorityStore_.get());
}

X509_STORE* CertStoreLinux::systemRoots() {
    std::call_once(systemRootsOnce_, [this] {
        systemRoots_.reset(X509_STORE_new());
        if (!systemRoots_) {
            return;
        }
        const bool loaded = systemRootsFile_.empty()
                                ? X509_STORE_set_default_paths(systemRoots_.get()) == 1
                                : X509_STORE_load_file(systemRoots_.get(), systemRootsFile_.c_str()) == 1;
        if (!loaded) {
            logWarning("CertStore: the system's trusted roots could not be loaded");
        }
    });
    return systemRoots_.get();
}

std::uint32_t CertStoreLinux::addCertificate(const std::uint8_t* der, std::uint32_t length,
                                             std::int32_t encoding, std::int32_t value, std::int32_t kind) {
    X509Ptr certificate = detail::decodeDer(der, length);
    if (!certificate) {
        return kCertAddFailed;
    }
    // A newer copy replaces its older one, which no longer verifies: any addition is a change of trust.
    const std::uint32_t added = kind == kCertAddSession
                                    ? addToSession(std::move(certificate))
                                    : addToTrusted(std::move(certificate), kind == kCertAddBuiltIn);
    if (added == kCertAdded && kind == kCertAddBuiltIn) {
        ScopedLock lock(builtInMutex_);
        builtIns_.push_back(BuiltInRecord{encoding, value, std::vector<std::uint8_t>(der, der + length)});
    }
    if (added == kCertAdded) {
        trustRevision_.fetch_add(1, std::memory_order_acq_rel);
    }
    return added;
}

std::uint32_t CertStoreLinux::addToSession(X509Ptr certificate) {
    ScopedLock lock(trustMutex_);
    std::size_t index = 0;
    switch (placeIn(session_, certificate.get(), &index)) {
    case Placement::Present:
        return kCertAlreadyPresent;
    case Placement::Replace:
        session_[index] = std::move(certificate);
        return kCertAdded;
    case Placement::Append:
        session_.push_back(std::move(certificate));
        return kCertAdded;
    }
    return kCertAddFailed;
}

// Authorities and accepted devices form one trusted store: a certificate already in either is present,
// so an accepted device certificate can never be promoted to an authority or the other way round.
std::uint32_t CertStoreLinux::addToTrusted(X509Ptr certificate, bool asAuthority) {
    if (!trustedStoreOpen_) {
        return kCertAddFailed;
    }
    ScopedLock lock(trustMutex_);
    std::vector<X509Ptr>& target = asAuthority ? authorities_ : devices_;
    const std::vector<X509Ptr>& other = asAuthority ? devices_ : authorities_;
    std::size_t unused = 0;
    if (placeIn(other, certificate.get(), &unused) == Placement::Present) {
        return kCertAlreadyPresent;
    }
    std::size_t index = 0;
    const Placement placement = placeIn(target, certificate.get(), &index);
    if (placement == Placement::Present) {
        return kCertAlreadyPresent;
    }

    std::vector<X509Ptr> previous = copyList(target);
    if (placement == Placement::Replace) {
        target[index] = std::move(certificate);
    } else {
        target.push_back(std::move(certificate));
    }
    if (!saveLocked(asAuthority)) {
        target = std::move(previous);
        return kCertAddFailed;
    }
    if (asAuthority) {
        rebuildAuthorityStoreLocked();
    }
    return kCertAdded;
}

std::uint32_t CertStoreLinux::resetStore() {
    std::vector<BuiltInRecord> builtIns;
    {
        ScopedLock lock(builtInMutex_);
        builtIns = builtIns_;
    }
    ScopedLock lock(trustMutex_);
    authorities_.clear();
    devices_.clear();
    session_.clear();
    for (const BuiltInRecord& record : builtIns) {
        X509Ptr certificate =
            detail::decodeDer(record.bytes.data(), static_cast<std::uint32_t>(record.bytes.size()));
        if (certificate && !contains(authorities_, certificate.get())) {
            authorities_.push_back(std::move(certificate));
        }
    }
    if (trustedStoreOpen_ && (!saveLocked(true) || !saveLocked(false))) {
        logWarning("CertStore: the reset store could not be saved");
    }
    rebuildAuthorityStoreLocked();
    trustRevision_.fetch_add(1, std::memory_order_acq_rel);
    return 0;
}

void CertStoreLinux::rebuildAuthorityStoreLocked() {
    X509StorePtr store(X509_STORE_new());
    if (!store) {
        authorityStore_.reset();
        return;
    }
    // The program's authorities are anchors in their own right, intermediates included.
    X509_STORE_set_flags(store.get(), X509_V_FLAG_PARTIAL_CHAIN);
    for (const X509Ptr& authority : authorities_) {
        X509_STORE_add_cert(store.get(), authority.get());
    }
    authorityStore_ = std::move(store);
}

bool CertStoreLinux::saveLocked(bool authorities) {
    const std::string text = toPem(authorities ? authorities_ : devices_);
    const std::string& path = authorities ? authoritiesPath_ : devicesPath_;
    if (detail::replaceFile(path, text.data(), text.size(), kFileMode)) {
        return true;
    }
    logWarning("CertStore: cannot write \"%s\"", path.c_str());
    return false;
}

} // namespace

CertStore* createCertStore(utils::IHeap* heap, const char16_t* storeName, const CertStoreSettings* settings) {
    return utils::createHeapObject<CertStoreLinux>(heap, storeName, settings);
}

void destroyCertStore(CertStore* store) {
    utils::destroyHeapObject(static_cast<CertStoreLinux*>(store));
}

} // namespace sys
