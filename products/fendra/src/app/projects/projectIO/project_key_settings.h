#pragma once

// The key that protects what a project without a password keeps private (its key file, and its other item
// files while its project key is empty). It is a setting so that it is not written into the program: the
// application root may set it from the settings file. Files written under one value open only under the
// same value, so the setting must not change once projects exist.

namespace project {

inline constexpr int kDefaultProjectKeyLength = 16;

// The current value; 16 characters.
const char* defaultProjectKey();
// Takes exactly 16 characters; any other text is refused and the current value stays.
bool setDefaultProjectKey(const char* key);

// The key text to use: `key` unless it is null or empty, else the default key.
const char* keyOrDefault(const char* key);

} // namespace project
