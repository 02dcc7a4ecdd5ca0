#include "projects/projectIO/project_key_settings.h"

#include <cstring>

namespace project {
namespace {

// The shipped value of the setting.
char gDefaultKey[kDefaultProjectKeyLength + 1] = "kvProjectStore16";

} // namespace

const char* defaultProjectKey() {
    return gDefaultKey;
}

bool setDefaultProjectKey(const char* key) {
    if (key == nullptr || std::strlen(key) != kDefaultProjectKeyLength) {
        return false;
    }
    std::memcpy(gDefaultKey, key, kDefaultProjectKeyLength + 1);
    return true;
}

const char* keyOrDefault(const char* key) {
    return key != nullptr && key[0] != 0 ? key : gDefaultKey;
}

} // namespace project
