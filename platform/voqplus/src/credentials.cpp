#include <openssl/crypto.h>

#include "voqplus/types.h"

namespace voqplus {

Credentials::Credentials(const char* user, const char* password)
    : user_(user ? user : ""), password_(password ? password : "") {}

Credentials::~Credentials() {
    if (!password_.empty())
        OPENSSL_cleanse(password_.data(), password_.size());
}

} // namespace voqplus
