#include "io/user_dirs.h"

#include <gtest/gtest.h>

namespace {

TEST(UserDirs, FindsTheFolderOfAKey) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n", "/home/u/Dokumente"},
        {"# comment\nXDG_DOCUMENTS_DIR=\"/srv/docs//\"", "/srv/docs"},
        {"XDG_DOCUMENTS_DIR=\"$HOME/a\"\r\nXDG_DOCUMENTS_DIR=\"$HOME/b\"\r\n", "/home/u/b"},
        // Not lines for the key, or values that name no absolute folder.
        {"XDG_DOCUMENTS_DIR2=\"/x\"\nXDG_DOCUMENTS_DI=\"/y\"", ""},
        {"XDG_DOCUMENTS_DIR=\"relative\"\nXDG_DOCUMENTS_DIR=\"\"\nXDG_DOCUMENTS_DIR=\"\n", ""},
        {" XDG_DOCUMENTS_DIR=\"/indented\"", ""},
        {"XDG_DOCUMENTS_DIR=\"/\"", "/"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(io::findUserDir(c.text, "XDG_DOCUMENTS_DIR", "/home/u"), c.expected) << c.text;
    }
    // Without a home folder "$HOME" is no folder.
    EXPECT_EQ(io::findUserDir("XDG_DOCUMENTS_DIR=\"$HOME/x\"", "XDG_DOCUMENTS_DIR", ""), "");
}

} // namespace
