#include "cloud/dropbox_api_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(DropboxApiText, HeaderArgumentsAreAsciiAndBodiesAreJson) {
    struct Case {
        const char* name;
        const char* text;
        const char* apiArg;
        const char* json;
    };
    const Case cases[] = {
        {"empty", "", "", ""},
        {"printable ASCII up to the brace", "/a b{}|!#", "/a b{}|!#", "/a b{}|!#"},
        {"quote and backslash", "a\"b\\c", "a\\u0022b\\u005Cc", "a\\\"b\\\\c"},
        {"tilde and DEL", "~\x7F", "\\u007E\\u007F", "~\x7F"},
        {"control bytes", "\x01\t\n\x1F", "\\u0001\\u0009\\u000A\\u001F", "\\u0001\\u0009\\u000A\\u001F"},
        {"two-byte UTF-8", "/a\xC3\xBC", "/a\\u00FC", "/a\xC3\xBC"},
        {"three-byte UTF-8", "\xE2\x82\xAC", "\\u20AC", "\xE2\x82\xAC"},
        {"beyond the basic plane", "/\xF0\x9F\x98\x80", "/\\uD83D\\uDE00", "/\xF0\x9F\x98\x80"},
        {"invalid UTF-8",
         "a\xFF"
         "b",
         "a\\uFFFDb",
         "a\xFF"
         "b"},
    };
    for (const Case& c : cases) {
        std::string out = "left over";
        DropboxApiText::escapeApiArg(c.text, out);
        EXPECT_EQ(out, c.apiArg) << c.name;
        out = "left over";
        DropboxApiText::escapeJson(c.text, out);
        EXPECT_EQ(out, c.json) << c.name;
    }
}

TEST(DropboxApiText, OnlyWellFormedUtf8IsValid) {
    struct Case {
        const char* name;
        const char* text;
        bool valid;
    };
    const Case cases[] = {
        {"empty", "", true},
        {"ASCII", "/Proj/a.bin", true},
        {"two, three and four bytes", "\xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80", true},
        {"the last code point", "\xF4\x8F\xBF\xBF", true},
        {"Latin-1 byte", "caf\xE9", false},
        {"stray continuation byte", "a\x80", false},
        {"lead byte at the end", "a\xC3", false},
        {"cut three-byte sequence", "\xE2\x82", false},
        {"overlong slash", "\xC0\xAF", false},
        {"overlong three bytes", "\xE0\x80\xAF", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", false},
        {"invalid lead byte", "\xFF", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DropboxApiText::isValidUtf8(c.text), c.valid) << c.name;
    }
}

} // namespace
