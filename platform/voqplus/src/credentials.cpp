#include <openssl/crypto.h>

#include "voqplus/types.h"

namespace voqplus {

Credentials::Credentials(const char* user, const char* password)
    : user_(user ? user : ""), password_(password ? password : "") {}

void Credentials::requireCertificate(const uint8_t sha256[32]) {
    certificateDigest_.assign(reinterpret_cast<const char*>(sha256), 32);
}

void Credentials::requireDeviceMac(const uint8_t mac[6]) {
    mac_.assign(reinterpret_cast<const char*>(mac), 6);
}

Credentials::~Credentials() {
    if (!password_.empty()) {
        OPENSSL_cleanse(password_.data(), password_.size());
    }
}

} // namespace voqplus
