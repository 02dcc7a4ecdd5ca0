#include "io/json.h"
#include "io/json_writer.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Owns a writable copy of a text and the linear heap its tree lives in.
struct Parsed {
    explicit Parsed(const std::string& source) : text(source) {
        root = io::parseJson(text.data(), &errorPosition, &errorDescription, &errorLine, &heap, text.size());
    }
    std::size_t errorOffset() const { return static_cast<std::size_t>(errorPosition - text.data()); }
    std::string error() const { return errorDescription != nullptr ? errorDescription : ""; }

    std::string text;
    utils::LinearHeap heap{nullptr, 4096, 1024};
    io::JsonNode* root = nullptr;
    char* errorPosition = nullptr;
    const char* errorDescription = nullptr;
    int errorLine = 0;
};

void expectAbcTree(const Parsed& parsed) {
    ASSERT_NE(parsed.root, nullptr) << parsed.error();
    EXPECT_EQ(parsed.root->type, io::kJsonObject);
    EXPECT_EQ(parsed.root->child_count, 3);
    const io::JsonNode* a = io::JsonNode::findChild(parsed.root, "a", io::kJsonAny);
    const io::JsonNode* b = io::JsonNode::findChild(parsed.root, "b", io::kJsonAny);
    const io::JsonNode* c = io::JsonNode::findChild(parsed.root, "c", io::kJsonAny);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(a->type, io::kJsonInteger);
    EXPECT_EQ(a->int_value, 1);
    EXPECT_EQ(b->type, io::kJsonNumber);
    EXPECT_DOUBLE_EQ(b->number_value, 2.5);
    EXPECT_EQ(c->type, io::kJsonString);
    EXPECT_STREQ(c->string_value, "x");
    EXPECT_EQ(a->parent, parsed.root);
    EXPECT_EQ(a->next_sibling, b);
    EXPECT_EQ(parsed.root->last_child, c);
}

TEST(JsonReader, ObjectWithAndWithoutSeparators) {
    expectAbcTree(Parsed(R"({"a": 1, "b": 2.5, "c": "x"})"));
    expectAbcTree(Parsed("{\"a\" 1 \"b\" 2.5 \"c\" \"x\"}"));
    expectAbcTree(Parsed("{\r\n\t\"a\":1,\n\"b\":2.5,\n\"c\":\"x\"\n}"));
}

TEST(JsonReader, ValuesOfEveryType) {
    Parsed parsed(R"({"list": [true, false, null, -12, 1e3, "s", {}, []], "big": 9223372036854775807})");
    ASSERT_NE(parsed.root, nullptr) << parsed.error();
    const io::JsonNode* list = io::JsonNode::findChild(parsed.root, "list", io::kJsonArray);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->child_count, 8);
    const std::int32_t types[] = {io::kJsonBoolean, io::kJsonBoolean, io::kJsonNull,   io::kJsonInteger,
                                  io::kJsonNumber,  io::kJsonString,  io::kJsonObject, io::kJsonArray};
    const io::JsonNode* element = list->first_child;
    for (std::int32_t type : types) {
        ASSERT_NE(element, nullptr);
        EXPECT_EQ(element->type, type);
        EXPECT_EQ(element->name, nullptr);
        element = element->next_sibling;
    }
    EXPECT_EQ(list->first_child->bool_value, 1);
    EXPECT_EQ(list->first_child->next_sibling->bool_value, 0);
    EXPECT_EQ(list->first_child->next_sibling->next_sibling->next_sibling->int_value, -12);
    EXPECT_DOUBLE_EQ(list->first_child->next_sibling->next_sibling->next_sibling->next_sibling->number_value,
                     1000.0);
    EXPECT_EQ(io::JsonNode::findChild(parsed.root, "big", io::kJsonInteger)->int_value,
              std::numeric_limits<std::int64_t>::max());
}

TEST(JsonReader, EmptyTextIsNoErrorAndNoRoot) {
    for (const std::string& text : {std::string(), std::string("\0{}", 3)}) {
        Parsed parsed(text);
        EXPECT_EQ(parsed.root, nullptr);
        EXPECT_EQ(parsed.errorDescription, nullptr);
    }
}

TEST(JsonReader, StringEscapesDecodeInPlace) {
    struct Case {
        const char* json;
        const char* decoded;
    };
    const Case cases[] = {
        {R"(["\u00e9"])", "\xC3\xA9"},
        {R"(["\u20ac"])", "\xE2\x82\xAC"},
        {R"(["a\"\\\/\b\f\n\r\tz"])", "a\"\\/\b\f\n\r\tz"},
        // A surrogate pair is one character outside the basic plane: four UTF-8 bytes.
        {R"(["\ud83d\ude00"])", "\xF0\x9F\x98\x80"},
        {R"(["x\uDBFF\uDFFFy"])", "x\xF4\x8F\xBF\xBFy"},
        // Halves on their own are no characters.
        {R"(["\ud800"])", "\xEF\xBF\xBD"},
        {R"(["\udc00\ud83d"])", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {R"(["\ud83dx"])", "\xEF\xBF\xBDx"},
        {R"(["\ud83d\u0041"])", "\xEF\xBF\xBD"
                                "A"},
        {R"(["\ud83d\n"])", "\xEF\xBF\xBD\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        Parsed parsed(c.json);
        ASSERT_NE(parsed.root, nullptr) << parsed.error();
        EXPECT_STREQ(parsed.root->first_child->string_value, c.decoded);
    }
}

// Each malformed text with the error it must give, the offset of the reported character and the line.
TEST(JsonReader, ErrorsReportDescriptionPositionAndLine) {
    struct Case {
        std::string text;
        const char* description;
        std::size_t offset;
        int line;
    };
    const Case cases[] = {
        {"\"top\"", "Unexpected character", 0, 1},
        {"42", "Unexpected character", 0, 1},
        {" {}", "Unexpected character", 0, 1},
        {"{} []", "Second root. Only one root allowed", 4, 1},
        {"{]", "Mismatch closing brace/bracket", 1, 1},
        {"{}}", "Mismatch closing brace/bracket", 2, 1},
        {"{\"a\":\"x\ny\"}", "Control characters not allowed in strings", 6, 1},
        {"[\"ab\\q\"]", "Unrecognized escape sequence", 2, 1},
        {"[\"\\u12\"]", "Bad unicode codepoint", 2, 1},
        {"[tru]", "Unknown identifier", 1, 1},
        {"[nil]", "Unknown identifier", 1, 1},
        {"[12abc]", "Bad integer number", 3, 1},
        // A sign without digits is no number.
        {"[-]", "Bad integer number", 1, 1},
        {"{\"a\": -}", "Bad integer number", 6, 1},
        {"[1.2.3]", "Bad double number", 4, 1},
        {"[truex]", "Unexpected character", 5, 1},
        {"[1 : 2]", "Unexpected character", 3, 1},
        {"{\"a\": [1, 2}", "Mismatch closing brace/bracket", 11, 1},
        {"{\"a\": [1, 2]", "Not all objects/arrays have been properly closed", 12, 1},
        {"[\"open", "Not all objects/arrays have been properly closed", 6, 1},
        // An escaped \n on line 1 does not count as a line break.
        {"{\"a\": \"x\\ny\",\n\"b\": 1,\n\"c\": @}", "Unexpected character", 27, 3},
        {"[\n\n\n  \"bad\\x\"]", "Unrecognized escape sequence", 7, 4},
    };
    for (const Case& c : cases) {
        Parsed parsed(c.text);
        EXPECT_EQ(parsed.root, nullptr) << c.text;
        EXPECT_EQ(parsed.error(), c.description) << c.text;
        if (parsed.errorDescription == nullptr) {
            continue;
        }
        EXPECT_EQ(parsed.errorOffset(), c.offset) << c.text;
        EXPECT_EQ(parsed.errorLine, c.line) << c.text;
    }
}

TEST(JsonReader, StopsAtLengthAndAtNul) {
    std::string text = "[1][2]";
    utils::LinearHeap heap(nullptr, 1024, 1024);
    io::JsonNode* root = io::parseJson(text.data(), nullptr, nullptr, nullptr, &heap, 3);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->child_count, 1);

    std::string withNul("[1]\0[2]", 7);
    root = io::parseJson(withNul.data(), nullptr, nullptr, nullptr, &heap, withNul.size());
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->first_child->int_value, 1);

    // A string running into the length limit must not read the bytes beyond it.
    std::string cut = "[\"abc\"]";
    EXPECT_EQ(io::parseJson(cut.data(), nullptr, nullptr, nullptr, &heap, 4), nullptr);
}

// The gap between two tokens is read ahead without bounds checks only while three bytes are left: gaps near
// the end, a separator where it is not allowed, a NUL or a second blank after the separator take the checked
// path. Each text lives in a buffer of exactly its length, so that a read past it is caught by the address
// sanitizer.
TEST(JsonReader, GapsBetweenTokensNearTheEndAndOffTheUsualForm) {
    struct Case {
        std::string text;
        int children; // of the root, when it parses
        const char* description;
        std::size_t offset;
        int line;
    };
    const Case cases[] = {
        {"[1,2]", 2, nullptr, 0, 0},
        {"[1, 2]", 2, nullptr, 0, 0},
        {"[1,,2]", 2, nullptr, 0, 0},
        {"[1 ,\t2]", 2, nullptr, 0, 0},
        {"[1,\n 2]", 2, nullptr, 0, 0},
        {"[[1],[2]]", 2, nullptr, 0, 0},
        {"{\"a\":1}", 1, nullptr, 0, 0},
        {"{\"a\": 1, \"b\": 2}", 2, nullptr, 0, 0},
        {"[1]", 1, nullptr, 0, 0},
        {"[1,2", 0, "Not all objects/arrays have been properly closed", 4, 1},
        {"[1, ", 0, "Not all objects/arrays have been properly closed", 4, 1},
        {"[1,\n", 0, "Not all objects/arrays have been properly closed", 4, 2},
        {"{\"a\": ", 0, "Not all objects/arrays have been properly closed", 6, 1},
        {std::string("[1, \0 2]", 8), 0, "Not all objects/arrays have been properly closed", 4, 1},
        {"[\"a\": 2]", 0, "Unexpected character", 4, 1},
        {"[1,\n: 2]", 0, "Unexpected character", 4, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<char> text(c.text.begin(), c.text.end());
        utils::LinearHeap heap(nullptr, 4096, 1024);
        char* position = nullptr;
        const char* description = nullptr;
        int line = 0;
        const io::JsonNode* root =
            io::parseJson(text.data(), &position, &description, &line, &heap, text.size());
        if (c.description == nullptr) {
            ASSERT_NE(root, nullptr) << description;
            EXPECT_EQ(root->child_count, c.children);
            continue;
        }
        EXPECT_EQ(root, nullptr);
        EXPECT_STREQ(description, c.description);
        EXPECT_EQ(static_cast<std::size_t>(position - text.data()), c.offset);
        EXPECT_EQ(line, c.line);
    }
}

// Strings are scanned sixteen and eight bytes at a time: the stop (quote, escape or control byte) may sit at
// any offset of a block, before or after an escape (whose following run is moved down as it is scanned), and
// a string cut by the length may end anywhere in one. Bytes of 0x80 and above are plain text. The text lives
// in a buffer of exactly its length, so that a read past it is caught by the address sanitizer.
TEST(JsonReader, StringStopsAtEveryOffsetAndAtTheLengthLimit) {
    const std::string plain = "ab\xC3\xA9z~\x7F\xFF ";
    for (std::size_t run = 0; run <= 40; ++run) {
        SCOPED_TRACE(run);
        std::string body;
        for (std::size_t i = 0; i < run; ++i) {
            body += plain[i % plain.size()];
        }
        // After an escape the run is moved two bytes down; the text after the string must stay as it was.
        const std::string escaped = "\\t" + body + "\\\\" + body + "\", \"after\"]";
        std::vector<char> escapedText(escaped.begin(), escaped.end());
        escapedText.insert(escapedText.begin(), {'[', '"'});
        utils::LinearHeap escapedHeap(nullptr, 4096, 1024);
        const io::JsonNode* escapedRoot =
            io::parseJson(escapedText.data(), nullptr, nullptr, nullptr, &escapedHeap, escapedText.size());
        ASSERT_NE(escapedRoot, nullptr);
        EXPECT_EQ(std::string(escapedRoot->first_child->string_value), "\t" + body + "\\" + body);
        ASSERT_NE(escapedRoot->first_child->next_sibling, nullptr);
        EXPECT_STREQ(escapedRoot->first_child->next_sibling->string_value, "after");
        for (const char* stop : {"\"", "\\n\"", "\\u00e9\"", "\n\""}) {
            const std::string source = "[\"" + body + stop + "]";
            std::vector<char> text(source.begin(), source.end());
            utils::LinearHeap heap(nullptr, 4096, 1024);
            const char* description = nullptr;
            io::JsonNode* root =
                io::parseJson(text.data(), nullptr, &description, nullptr, &heap, text.size());
            if (stop[0] == '\n') {
                EXPECT_EQ(root, nullptr);
                EXPECT_STREQ(description, "Control characters not allowed in strings");
                continue;
            }
            ASSERT_NE(root, nullptr) << description;
            const std::string decoded = root->first_child->string_value;
            EXPECT_EQ(decoded, body + (stop[1] == 'n' ? "\n" : stop[1] == 'u' ? "\xC3\xA9" : ""));
        }
        // Cut inside the string and inside a trailing number: the input ends before anything closes.
        for (const std::string& source :
             {"[\"" + body, "[\"" + body + "\\", "[" + std::string(run + 1, '7')}) {
            std::vector<char> text(source.begin(), source.end());
            utils::LinearHeap heap(nullptr, 4096, 1024);
            const char* description = nullptr;
            EXPECT_EQ(io::parseJson(text.data(), nullptr, &description, nullptr, &heap, text.size()),
                      nullptr);
            EXPECT_NE(description, nullptr) << source;
        }
    }
}

// A large tree takes its nodes from the heap in runs; a bounded heap still holds exactly as many nodes as
// when they are taken one by one, and the tree is linked the same way.
TEST(JsonReader, LargeTreeFillsBoundedHeapExactly) {
    constexpr int kCount = 700;
    std::string source = "[";
    for (int i = 0; i < kCount; ++i) {
        source += std::to_string(i * 3 - 100) + (i % 2 ? "," : " ");
    }
    source += "]";
    const std::size_t nodes = kCount + 1;
    std::vector<std::uint64_t> exact(nodes * sizeof(io::JsonNode) / sizeof(std::uint64_t));
    for (const std::size_t words :
         {exact.size(), exact.size() - sizeof(io::JsonNode) / sizeof(std::uint64_t)}) {
        std::string text = source;
        utils::LinearHeap heap(exact.data(), words * sizeof(std::uint64_t), 0, nullptr);
        const char* description = nullptr;
        io::JsonNode* root = io::parseJson(text.data(), nullptr, &description, nullptr, &heap, text.size());
        if (words != exact.size()) {
            EXPECT_EQ(root, nullptr);
            EXPECT_NE(description, nullptr);
            continue;
        }
        ASSERT_NE(root, nullptr) << description;
        EXPECT_EQ(root->child_count, kCount);
        int i = 0;
        const io::JsonNode* previous = nullptr;
        for (const io::JsonNode* child = root->first_child; child != nullptr;
             child = child->next_sibling, ++i) {
            EXPECT_EQ(child->int_value, i * 3 - 100);
            EXPECT_EQ(child->parent, root);
            EXPECT_EQ(child->first_child, nullptr);
            previous = child;
        }
        EXPECT_EQ(i, kCount);
        EXPECT_EQ(root->last_child, previous);
    }
}

TEST(JsonReader, BoundedHeapFailsCleanly) {
    char buffer[256];
    utils::LinearHeap heap(buffer, sizeof buffer, 0, nullptr);
    std::string text = "[1,2,3,4,5,6,7,8,9,10,11,12]";
    const char* description = nullptr;
    EXPECT_EQ(io::parseJson(text.data(), nullptr, &description, nullptr, &heap, text.size()), nullptr);
    ASSERT_NE(description, nullptr);
}

TEST(JsonReader, NumberParser) {
    struct Case {
        const char* text;
        double value;
        std::size_t consumed;
    };
    const Case cases[] = {
        {"0", 0.0, 1},       {"-2.5", -2.5, 4}, {"1e3", 1000.0, 3},        {"1E-2", 0.01, 4},
        {"12.5e+1", 125, 7}, {"1.2.3", 1.2, 3}, {"0e999999999999", 0, 14}, {"1e400", INFINITY, 5},
        {"1e-400", 0.0, 6},
    };
    for (const Case& c : cases) {
        double value = -1;
        const char* end = io::parseJsonNumber(c.text, c.text + std::strlen(c.text), &value);
        EXPECT_EQ(static_cast<std::size_t>(end - c.text), c.consumed) << c.text;
        if (std::isinf(c.value)) {
            EXPECT_EQ(value, c.value) << c.text;
        } else {
            EXPECT_NEAR(value, c.value, 1e-12) << c.text;
        }
    }
}

// Numbers are read to the nearest double: every double printed with 17 significant digits reads back as
// itself, and so do the range's ends and the shortest forms of well-known values.
TEST(JsonReader, NumbersReadToTheNearestDouble) {
    const struct Case {
        const char* text;
        double value;
    } cases[] = {
        {"0.1", 0.1},
        {"0.30000000000000004", 0.30000000000000004},
        {"1.7976931348623157e308", 1.7976931348623157e308},
        {"2.2250738585072014e-308", 2.2250738585072014e-308},
        {"4.9406564584124654e-324", 4.9406564584124654e-324},
        {"-123456789.123456789e-5", -123456789.123456789e-5},
        {"+2.5", 2.5},
        {"5.", 5.0},
        {".5", 0.5},
    };
    for (const Case& c : cases) {
        double value = -1;
        const char* end = io::parseJsonNumber(c.text, c.text + std::strlen(c.text), &value);
        EXPECT_EQ(end, c.text + std::strlen(c.text)) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    int inexact = 0;
    for (int i = 0; i < 2000; ++i) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        double wanted = 0;
        const std::uint64_t bits = (state >> 1) & 0x7FEFFFFFFFFFFFFFull; // finite, positive
        std::memcpy(&wanted, &bits, sizeof wanted);
        char text[40];
        const int length = std::snprintf(text, sizeof text, "%.17g", wanted);
        double value = -1;
        io::parseJsonNumber(text, text + length, &value);
        inexact += value != wanted ? 1 : 0;
    }
    EXPECT_EQ(inexact, 0);
    // Signs, "inf" and "nan" after a sign are not numbers; out-of-range values keep their direction.
    for (const char* text : {"--5", "-inf", "+nan", "-"}) {
        double value = -1;
        const char* end = io::parseJsonNumber(text, text + std::strlen(text), &value);
        EXPECT_LE(end - text, 1) << text;
        EXPECT_EQ(value, 0.0) << text;
    }
    double value = 0;
    const std::string huge = "1" + std::string(400, '0') + ".5";
    io::parseJsonNumber(huge.data(), huge.data() + huge.size(), &value);
    EXPECT_EQ(value, INFINITY);
    const std::string tiny = "0." + std::string(400, '0') + "1";
    io::parseJsonNumber(tiny.data(), tiny.data() + tiny.size(), &value);
    EXPECT_EQ(value, 0.0);
    const char* negativeHuge = "-1e99999999999999999999";
    io::parseJsonNumber(negativeHuge, negativeHuge + std::strlen(negativeHuge), &value);
    EXPECT_EQ(value, -INFINITY);
}

// Numbers in a document take a short path when they are short enough to be read exactly: every one must
// have the bits the general reader gives, at the edges of that path (2^53, 10^22, 19 digits) and beyond.
TEST(JsonReader, NumbersInDocumentsReadLikeTheGeneralReader) {
    std::vector<std::string> numbers = {
        "0.5",
        "-0.0",
        "0e999",
        "0.000e5",
        "5e+3",
        "2.5E-3",
        "1e22",
        "1e23",
        "1.5e-22",
        "1e-23",
        "3.0e-22",
        "12.34e-21",
        "9007199254740.992",
        "900719925474099.2",
        "9007199254740993e0",
        "9007199254740992.0",
        "1234567890123456789.0",
        "123456789012345678.9",
        "0.1234567890123456789",
        "4.35",
        "-17.125",
        "1e308",
        "1.7976931348623157e308",
        "2.2250738585072014e-308",
        "5e-324",
        "123.456e1000",
        "7e0001",
        "0.30000000000000004",
    };
    std::uint64_t state = 0x2545F4914F6CDD1Dull;
    const char* const formats[] = {"%.3f", "%.6g", "%.15g", "%.17g"};
    for (int i = 0; i < 4000; ++i) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        const double magnitude = std::ldexp(static_cast<double>(state >> 11) / 9007199254740992.0,
                                            static_cast<int>(state % 120) - 60);
        char text[48];
        std::snprintf(text, sizeof text, formats[i % 4], (i & 4) != 0 ? -magnitude : magnitude);
        std::string number = text;
        if (number.find_first_of(".eE") == std::string::npos) {
            number += ".0";
        }
        numbers.push_back(number);
    }
    std::string document = "[";
    for (const std::string& number : numbers) {
        document += number + (&number == &numbers.back() ? "]" : ",\n");
    }
    Parsed parsed(document);
    ASSERT_NE(parsed.root, nullptr) << parsed.error();
    std::size_t index = 0;
    for (const io::JsonNode* node = parsed.root->first_child; node != nullptr;
         node = node->next_sibling, ++index) {
        ASSERT_LT(index, numbers.size());
        const std::string& text = numbers[index];
        double wanted = 0;
        io::parseJsonNumber(text.data(), text.data() + text.size(), &wanted);
        EXPECT_EQ(node->type, io::kJsonNumber) << text;
        EXPECT_EQ(std::signbit(node->number_value), std::signbit(wanted)) << text;
        EXPECT_EQ(node->number_value, wanted) << text;
    }
    EXPECT_EQ(index, numbers.size());
    // Malformed numbers still fail as before.
    for (const char* text : {"[1.5x]", "[1e]", "[1.2.3]", "[2e+]"}) {
        Parsed bad(text);
        EXPECT_EQ(bad.root, nullptr) << text;
    }
}

// Reads the numbers as one array and expects each to hold the bits std::from_chars gives its text; every
// text here is a number within the range of a double.
void expectNumbersReadLikeFromChars(const std::vector<std::string>& numbers) {
    std::string document = "[";
    const char* const separators[] = {",", ", ", ",\n", " ,\t"};
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        document += numbers[i] + (i + 1 == numbers.size() ? " ]" : separators[i % std::size(separators)]);
    }
    Parsed parsed(document);
    ASSERT_NE(parsed.root, nullptr) << parsed.error();
    std::size_t index = 0;
    int wrong = 0;
    for (const io::JsonNode* node = parsed.root->first_child; node != nullptr && wrong < 10;
         node = node->next_sibling, ++index) {
        ASSERT_LT(index, numbers.size());
        const std::string& text = numbers[index];
        double wanted = 0;
        const std::from_chars_result read = std::from_chars(text.data(), text.data() + text.size(), wanted);
        ASSERT_TRUE(read.ec == std::errc() && read.ptr == text.data() + text.size()) << text;
        std::uint64_t wantedBits = 0;
        std::uint64_t bits = 0;
        std::memcpy(&wantedBits, &wanted, sizeof wanted);
        std::memcpy(&bits, &node->number_value, sizeof bits);
        const bool same = node->type == io::kJsonNumber && bits == wantedBits;
        wrong += same ? 0 : 1;
        EXPECT_TRUE(same) << text << " read as " << node->number_value << ", not " << wanted;
    }
    if (wrong == 0) {
        EXPECT_EQ(index, numbers.size());
    }
}

// The values where a shortcut goes wrong first: the ends of exact integers in a double, halfway cases in
// both directions, powers of ten past the exact ones, the ends of the normal and subnormal range, negative
// zero, and more digits than 64 bits hold, with the point anywhere.
TEST(JsonReader, HardNumbersAreReadToTheNearestDouble) {
    expectNumbersReadLikeFromChars({
        "9007199254740991.0",
        "9007199254740992.0",
        "9007199254740993.0",
        "9007199254740993e0",
        "-9007199254740993.0",
        "9007199254740995.0",
        "90071992547409930e-1",
        "90071992547409950e-1",
        "18014398509481985.0",
        "18014398509481986.0",
        "4503599627370496.5",
        "4503599627370497.5",
        "1234567890123456789.0",
        "9999999999999999999.0",
        "12345678901234567890.0",
        "18446744073709551615.0",
        "18446744073709551616.0",
        "99999999999999999999.0",
        "0.1",
        "0.2",
        "0.3",
        "0.30000000000000004",
        "0.30000000000000004441",
        "1e22",
        "1e23",
        "-1e23",
        "9.5e-1",
        "7.2057594037927933e16",
        "8.98846567431158e307",
        "1.7976931348623157e308",
        "1.7976931348623158e308",
        "17976931348623157e292",
        "1e308",
        "2.2250738585072014e-308",
        "22250738585072014e-324",
        "2.2250738585072009e-308",
        "2.2250738585072011e-308",
        "4.9406564584124654e-324",
        "5e-324",
        "3e-324",
        "1e-323",
        "123456789e-330",
        "-0.0",
        "-0e5",
        "0.000e-5",
        "1e-300",
        "1.0e-307",
        "3.14159265358979323846264338327950288",
        "2.718281828459045235360287471352662497757e5",
        "1234567.8901234567890123e-10",
        "0.000000000000000000000000000000000000001234567890123456789",
        "0.00012345678901234567",
        "000123.5",
        "1.00000000000000011102230246251565404236316680908203125",
        "1.00000000000000011102230246251565404236316680908203126",
        "1.00000000000000033306690738754696212708950042724609375",
        "4.35",
        "1.15e-9",
    });
}

// Seeded texts of every kind the reader sees: printed doubles of every magnitude and precision, digit runs
// of 1 to 25 digits with the point anywhere and exponents up to the edges of the range, leading zeros.
TEST(JsonReader, RandomNumbersAreReadLikeFromChars) {
    std::mt19937_64 random(95);
    std::vector<std::string> numbers;
    char text[96];
    while (numbers.size() < 100000) {
        const std::uint64_t draw = random();
        switch (numbers.size() % 5) {
        case 0: {
            const std::uint64_t bits = draw & 0x7FEFFFFFFFFFFFFFull;
            double value = 0;
            std::memcpy(&value, &bits, sizeof value);
            const char* const formats[] = {"%.17g", "%.16g", "%.15g", "%.6g"};
            std::snprintf(text, sizeof text, formats[random() % 4], (draw >> 63) != 0 ? -value : value);
            break;
        }
        case 1: {
            const int digits = 1 + static_cast<int>(random() % 25);
            std::string run;
            for (int i = 0; i < digits; ++i) {
                run += static_cast<char>('0' + random() % 10);
            }
            run.insert(random() % (run.size() + 1), ".");
            if (run.front() == '.') {
                run.insert(0, "0");
            }
            if (run.back() == '.') {
                run += "5";
            }
            const int exponent = static_cast<int>(random() % 680) - 350;
            std::snprintf(text, sizeof text, "%s%se%d", (draw & 1) != 0 ? "-" : "", run.c_str(), exponent);
            break;
        }
        case 2: {
            const std::uint64_t mantissa = random() >> (random() % 64);
            std::snprintf(text, sizeof text, "%llue%d", static_cast<unsigned long long>(mantissa),
                          static_cast<int>(random() % 660) - 340);
            break;
        }
        case 3: {
            const double magnitude =
                std::ldexp(static_cast<double>(draw >> 11), static_cast<int>(random() % 200) - 150);
            std::snprintf(text, sizeof text, random() % 2 != 0 ? "%.3f" : "%.9f", magnitude);
            break;
        }
        default:
            std::snprintf(text, sizeof text, "0.%0*llu", 1 + static_cast<int>(random() % 22),
                          static_cast<unsigned long long>(draw % 1000000000000000000ull));
            break;
        }
        std::string number = text;
        if (number.find_first_of(".eE") == std::string::npos) {
            number += ".0";
        }
        double value = 0;
        const std::from_chars_result read =
            std::from_chars(number.data(), number.data() + number.size(), value);
        if (read.ec == std::errc() && read.ptr == number.data() + number.size()) {
            numbers.push_back(number);
        }
    }
    expectNumbersReadLikeFromChars(numbers);
}

TEST(JsonLookup, FindChildAndPath) {
    Parsed parsed(R"({"k": "text", "k": 7, "": 1, "outer": {"inner": {"leaf": 3}}})");
    ASSERT_NE(parsed.root, nullptr);
    EXPECT_EQ(io::JsonNode::findChild(parsed.root, "k", io::kJsonAny)->type, io::kJsonString);
    EXPECT_EQ(io::JsonNode::findChild(parsed.root, "k", io::kJsonInteger)->int_value, 7);
    EXPECT_EQ(io::JsonNode::findChild(parsed.root, "k", io::kJsonBoolean), nullptr);
    EXPECT_EQ(io::JsonNode::findChild(parsed.root, "", io::kJsonAny)->int_value, 1);
    EXPECT_EQ(io::JsonNode::findChild(nullptr, "k", io::kJsonAny), nullptr);

    const char* path[] = {"outer", "inner", "leaf", nullptr};
    const io::JsonNode* leaf = io::JsonNode::findPath(parsed.root, path, io::kJsonInteger);
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(leaf->int_value, 3);
    EXPECT_EQ(io::JsonNode::findPath(parsed.root, path, io::kJsonString), nullptr);
    const char* broken[] = {"outer", "missing", "leaf", nullptr};
    EXPECT_EQ(io::JsonNode::findPath(parsed.root, broken, io::kJsonAny), nullptr);
    const char* empty[] = {nullptr};
    EXPECT_EQ(io::JsonNode::findPath(parsed.root, empty, io::kJsonAny), nullptr);
    // In an array, an unnamed element matches only the empty name.
    Parsed array(R"([1])");
    EXPECT_NE(io::JsonNode::findChild(array.root, "", io::kJsonAny), nullptr);
}

TEST(JsonWriter, WritesMembersAndNesting) {
    char buffer[256];
    io::JsonWriter writer(buffer, sizeof buffer);
    writer.beginObject();
    writer.intMember("i", -3);
    writer.floatMember("f", 2.5);
    writer.floatMember("nan", std::nan(""));
    writer.floatMember("inf", INFINITY);
    writer.boolMember("b", true);
    writer.beginArray("list");
    writer.intMember(nullptr, 1);
    writer.stringMember(nullptr, "two");
    writer.endArray();
    writer.beginObject("o");
    writer.endObject();
    writer.endObject();
    EXPECT_STREQ(writer.text(),
                 R"({"i":-3,"f":2.500000,"nan":null,"inf":null,"b":true,"list":[1,"two"],"o":{}})");
    EXPECT_FALSE(writer.truncated());

    // What we write, we read back.
    std::string copy = writer.text();
    Parsed parsed(copy);
    ASSERT_NE(parsed.root, nullptr) << parsed.error();
    EXPECT_EQ(parsed.root->child_count, 7);
}

TEST(JsonWriter, EscapesNamesAndEveryControlCharacter) {
    char buffer[256];
    io::JsonWriter writer(buffer, sizeof buffer);
    writer.beginObject();
    writer.stringMember("na\"me\x01", "t\tn\nr\r\"q\\\b\f\x1f\x7f");
    writer.endObject();
    EXPECT_STREQ(writer.text(), "{\"na\\\"me\\u0001\":\"t\\tn\\nr\\r\\\"q\\\\\\b\\f\\u001f\x7f\"}");

    std::string copy = writer.text();
    Parsed parsed(copy);
    ASSERT_NE(parsed.root, nullptr) << parsed.error();
    EXPECT_STREQ(parsed.root->first_child->name, "na\"me\x01");
    EXPECT_STREQ(parsed.root->first_child->string_value, "t\tn\nr\r\"q\\\b\f\x1f\x7f");

    char stopped[32];
    io::JsonWriter stopWriter(stopped, sizeof stopped);
    stopWriter.writeEscaped("abc/def", '/');
    EXPECT_STREQ(stopWriter.text(), "abc");
}

TEST(JsonWriter, TruncatesAtBufferEndAndStaysTerminated) {
    char buffer[12];
    std::memset(buffer, 'X', sizeof buffer);
    char guard[4] = {'G', 'G', 'G', 'G'};
    io::JsonWriter writer(buffer, 8);
    writer.beginObject();
    writer.stringMember("name", "value");
    writer.endObject();
    EXPECT_TRUE(writer.truncated());
    EXPECT_EQ(writer.length(), 7u);
    EXPECT_STREQ(writer.text(), "{\"name\"");
    EXPECT_EQ(buffer[8], 'X');
    EXPECT_EQ(guard[0], 'G');

    char one[1];
    io::JsonWriter empty(one, 1);
    empty.intMember("x", 1);
    EXPECT_STREQ(empty.text(), "");
}

TEST(JsonWriter, WritesFile) {
    char buffer[64];
    io::JsonWriter writer(buffer, sizeof buffer);
    writer.beginArray();
    writer.intMember(nullptr, 5);
    writer.endArray();
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("kv_json_writer_" + std::to_string(getpid()) + ".json");
    ASSERT_TRUE(writer.writeToFile(path.c_str()));
    std::ifstream in(path);
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "[5]");
    std::filesystem::remove(path);
    EXPECT_FALSE(writer.writeToFile("/nonexistent-folder/x.json"));
}

} // namespace
