#include "cert_chain_check.h"

#include <arpa/inet.h>
#include <cstring>
#include <string>

namespace sys::detail {

namespace {

int findingsIndex() {
    // One ex-data slot for the whole process; OpenSSL makes its registration thread-safe, and a function
    // static makes it happen once.
    static const int index = X509_STORE_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

void classify(int error, ChainFindings& findings) {
    switch (error) {
    case X509_V_ERR_CERT_NOT_YET_VALID:
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD:
    case X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD:
        findings.timeInvalid = true;
        break;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
        findings.hostMismatch = true;
        break;
    case X509_V_ERR_INVALID_PURPOSE:
        findings.wrongPurpose = true;
        break;
    default:
        findings.untrusted = true;
        break;
    }
}

// Records the problem and lets the check go on, so that every kind of problem is seen.
int collectingCallback(int ok, X509_STORE_CTX* context) {
    if (ok != 0) {
        return 1;
    }
    auto* findings = static_cast<ChainFindings*>(X509_STORE_CTX_get_ex_data(context, findingsIndex()));
    if (findings != nullptr) {
        classify(X509_STORE_CTX_get_error(context), *findings);
    }
    return 1;
}

// "[::1]" is how URLs write IPv6 hosts; certificates hold the bare address.
std::string bareHost(const char* hostName) {
    std::string host = hostName != nullptr ? hostName : "";
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    return host;
}

bool isIpAddress(const std::string& host) {
    unsigned char buffer[sizeof(struct in6_addr)];
    return inet_pton(AF_INET, host.c_str(), buffer) == 1 || inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

constexpr unsigned kHostFlags = X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS;

bool setExpectedHost(X509_VERIFY_PARAM* param, const char* hostName) {
    const std::string host = bareHost(hostName);
    if (host.empty()) {
        return false;
    }
    if (isIpAddress(host)) {
        return X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) == 1;
    }
    X509_VERIFY_PARAM_set_hostflags(param, kHostFlags);
    return X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size()) == 1;
}

} // namespace

ChainFindings checkChain(X509_STORE* store, const CertContext& certificate,
                         const CertVerifyOptions& options) {
    ChainFindings findings;
    if (store == nullptr || certificate.certificate == nullptr) {
        findings.untrusted = true;
        return findings;
    }
    X509_STORE_CTX* context = X509_STORE_CTX_new();
    if (context == nullptr ||
        X509_STORE_CTX_init(context, store, certificateOf(certificate), intermediatesOf(certificate)) != 1) {
        X509_STORE_CTX_free(context);
        findings.untrusted = true;
        return findings;
    }
    X509_STORE_CTX_set_purpose(context, X509_PURPOSE_SSL_SERVER);
    if (options.checkHostName && !setExpectedHost(X509_STORE_CTX_get0_param(context), options.hostName)) {
        findings.hostMismatch = true;
    }
    X509_STORE_CTX_set_ex_data(context, findingsIndex(), &findings);
    X509_STORE_CTX_set_verify_cb(context, collectingCallback);
    // With the collecting callback a result of 1 only means "ran to the end"; anything else is an
    // internal failure that counts as untrusted.
    findings.completed = X509_verify_cert(context) == 1;
    X509_STORE_CTX_free(context);
    return findings;
}

bool isTimeValid(X509* certificate) {
    // X509_cmp_current_time: -1 when the time lies before now, 1 after, 0 when it cannot be read.
    return X509_cmp_current_time(X509_get0_notBefore(certificate)) < 0 &&
           X509_cmp_current_time(X509_get0_notAfter(certificate)) > 0;
}

bool matchesHost(X509* certificate, const char* hostName) {
    const std::string host = bareHost(hostName);
    if (host.empty()) {
        return false;
    }
    if (isIpAddress(host)) {
        return X509_check_ip_asc(certificate, host.c_str(), 0) == 1;
    }
    return X509_check_host(certificate, host.c_str(), host.size(), kHostFlags, nullptr) == 1;
}

X509Ptr decodeDer(const std::uint8_t* der, std::uint32_t length) {
    if (der == nullptr || length == 0) {
        return nullptr;
    }
    const unsigned char* cursor = der;
    X509Ptr certificate(d2i_X509(nullptr, &cursor, static_cast<long>(length)));
    // Bytes behind the certificate would be stored and compared with it unseen.
    if (certificate != nullptr && cursor != der + length) {
        return nullptr;
    }
    return certificate;
}

bool isSameCertificateLine(X509* a, X509* b) {
    if (X509_issuer_and_serial_cmp(a, b) != 0) {
        return false;
    }
    const EVP_PKEY* keyA = X509_get0_pubkey(a);
    const EVP_PKEY* keyB = X509_get0_pubkey(b);
    return keyA != nullptr && keyB != nullptr && EVP_PKEY_eq(keyA, keyB) == 1;
}

} // namespace sys::detail
