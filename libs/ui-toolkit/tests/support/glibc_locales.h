#pragma once

// glibc locales for the tests: this machine may have none installed, so they are compiled from the system's
// locale sources with localedef into a private folder, and LOCPATH points the C library there.

#include <string>
#include <vector>

namespace testing_support {

// Compiles "<name>.UTF-8" for each name ("pl_PL") that is not compiled yet and sets LOCPATH. False when
// localedef failed. The locales are kept in the build tree's cache (KV_TEST_LOCALE_CACHE) for the next test
// process, or else in a private folder removed at exit.
bool installGlibcLocales(const std::vector<std::string>& names);

} // namespace testing_support
