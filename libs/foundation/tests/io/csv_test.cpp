#include "io/csv.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using testing_support::readTextFile;
using testing_support::TempFolder;
using testing_support::writeTextFile;

// UTF-16LE bytes of an ASCII text.
std::string utf16le(const std::string& ascii) {
    std::string out;
    for (char c : ascii) {
        out.push_back(c);
        out.push_back('\0');
    }
    return out;
}

struct Loaded {
    std::int32_t result = -1;
    io::CsvDocument document;
    bool fileClosed = false;
};

void load(const TempFolder& folder, const std::string& bytes, std::int32_t separator,
          const io::CsvLimits* limits, Loaded* out) {
    const std::string path = folder / "input.csv";
    writeTextFile(path, bytes);
    io::FileRWStream stream(std::fopen(path.c_str(), "rb"), true);
    out->result = io::loadCsv(stream, separator, limits, &out->document);
    out->fileClosed = stream.file() == nullptr;
}

// Field `index` as ASCII text, whatever the document's encoding.
std::string fieldText(const io::CsvDocument& document, std::size_t index) {
    if (document.encoding != io::kTextEncodingUtf16LE) {
        return document.field(index);
    }
    std::string out;
    for (const char16_t* c = document.fieldUtf16(index); *c != 0; ++c) {
        out.push_back(static_cast<char>(*c));
    }
    return out;
}

std::vector<std::string> allFields(const io::CsvDocument& document) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < document.fieldCount(); ++i) {
        out.push_back(fieldText(document, i));
    }
    return out;
}

TEST(CsvLoad, SameTableInEveryEncodingAndLineEnding) {
    struct Encoding {
        const char* name;
        std::string mark;
        bool wide;
        std::int32_t expected;
    };
    const Encoding encodings[] = {
        {"8-bit", "", false, io::kTextEncoding8Bit},
        {"UTF-8", "\xEF\xBB\xBF", false, io::kTextEncodingUtf8},
        {"UTF-16LE", "\xFF\xFE", true, io::kTextEncodingUtf16LE},
    };
    const std::vector<std::string> expected = {"[Name]", "[IP]",     "[Comment]",
                                               "Cam 1",  "10.0.0.2", "front door"};
    TempFolder folder;
    for (const Encoding& encoding : encodings) {
        for (const char* lineEnd : {"\r\n", "\n", "\r"}) {
            const std::string text =
                std::string("[Name]\t[IP]\t[Comment]") + lineEnd + "Cam 1\t10.0.0.2\tfront door" + lineEnd;
            Loaded loaded;
            load(folder, encoding.mark + (encoding.wide ? utf16le(text) : text), io::cs_tab, nullptr,
                 &loaded);
            SCOPED_TRACE(std::string(encoding.name) + " line end " +
                         std::to_string(std::string(lineEnd).size()));
            ASSERT_EQ(loaded.result, io::kCsvSuccess);
            EXPECT_TRUE(loaded.fileClosed);
            EXPECT_EQ(loaded.document.encoding, encoding.expected);
            EXPECT_EQ(loaded.document.markLength, static_cast<std::int32_t>(encoding.mark.size()));
            EXPECT_EQ(loaded.document.columnCount, 3);
            EXPECT_EQ(loaded.document.rowCount, 2);
            EXPECT_EQ(allFields(loaded.document), expected);
        }
    }
}

TEST(CsvLoad, UnquotedUtf8BytesPassThrough) {
    TempFolder folder;
    Loaded loaded;
    load(folder,
         "\xEF\xBB\xBF"
         "Kamera;Ger\xC3\xA4t\n",
         io::cs_semicolon, nullptr, &loaded);
    ASSERT_EQ(loaded.result, io::kCsvSuccess);
    EXPECT_EQ(allFields(loaded.document), (std::vector<std::string>{"Kamera", "Ger\xC3\xA4t"}));
}

// Splitting rules, each with the fields it must give (or the error).
TEST(CsvSplit, FieldRules) {
    struct Case {
        const char* what;
        std::string text;
        std::int32_t separator;
        std::int32_t result;
        std::vector<std::string> fields;
        std::int32_t rows;
    };
    const Case cases[] = {
        {"trailing separator before a line break",
         "a,b,\nc,d,\n",
         io::cs_comma,
         0,
         {"a", "b", "", "c", "d", ""},
         2},
        {"trailing separator at the end of the text",
         "a,b,\nc,d,",
         io::cs_comma,
         0,
         {"a", "b", "", "c", "d", ""},
         2},
        {"empty fields in the middle", "a,,c\n", io::cs_comma, 0, {"a", "", "c"}, 1},
        {"quoted field keeps the separator", "\"x,y\",z\n", io::cs_comma, 0, {"x,y", "z"}, 1},
        {"quoted field reaching the line end", "\"x,y\nz\n", io::cs_comma, io::kCsvMalformed, {}, 0},
        {"empty quoted field", "\"\",a,b\n", io::cs_comma, 0, {"", "a", "b"}, 1},
        {"quote inside an unquoted field is text", "\"\",a\",b\n", io::cs_comma, 0, {"", "a\"", "b"}, 1},
        {"doubled quote is one quote", "\"a\"\"b\",c\n", io::cs_comma, 0, {"a\"b", "c"}, 1},
        {"a spreadsheet's quoted password",
         "\"Secret1!\"\"tail\"\tx\n",
         io::cs_tab,
         0,
         {"Secret1!\"tail", "x"},
         1},
        {"quoted quotes only", "\"\"\"\"\"\"\"\"\tx\n", io::cs_tab, 0, {"\"\"\"", "x"}, 1},
        {"quoted field at the end of the text", "a\t\"b\"\"\"", io::cs_tab, 0, {"a", "b\""}, 1},
        {"quoted field before a line break", "\"a\tb\"\r\nc\n", io::cs_tab, 0, {"a\tb", "c"}, 2},
        {"text after the closing quote", "\"Secret1!\"tail\tx\n", io::cs_tab, io::kCsvMalformed, {}, 0},
        {"unclosed quote at the end of the text", "a\t\"b\"\"", io::cs_tab, io::kCsvMalformed, {}, 0},
        {"quote inside an unquoted password", "ab\"cd,e\n", io::cs_comma, 0, {"ab\"cd", "e"}, 1},
        {"second row shorter", "a;b;c\nd;e\n", io::cs_semicolon, io::kCsvMalformed, {}, 0},
        {"second row longer", "a;b\nc;d;e\n", 7, io::kCsvMalformed, {}, 0},
        {"blank lines are skipped", "a\tb\n\n\r\nc\td", io::cs_tab, 0, {"a", "b", "c", "d"}, 2},
        {"leading line break is a row without fields", "\na\tb\n", io::cs_tab, 0, {"a", "b"}, 2},
    };
    for (const Case& c : cases) {
        io::CsvDocument document;
        std::string text = c.text;
        text.push_back('\0');
        const std::int32_t result = io::parseCsv(text.data(), c.text.size(), c.separator, nullptr, &document);
        EXPECT_EQ(result, c.result) << c.what;
        if (result != io::kCsvSuccess) {
            continue;
        }
        EXPECT_EQ(allFields(document), c.fields) << c.what;
        EXPECT_EQ(document.rowCount, c.rows) << c.what;
    }
}

// A malformed text says why and on which line, counted among the non-empty lines as an importer numbers
// them (blank lines and a leading line break do not count).
TEST(CsvSplit, MalformedTextNamesItsFaultAndLine) {
    struct Case {
        const char* what;
        std::string text;
        io::CsvFault fault;
        std::int32_t line;
    };
    const Case cases[] = {
        {"line break inside quotes", "a\tb\n\"two\nlines\"\tc\n", io::CsvFault::LineBreakInQuotes, 2},
        {"carriage return inside quotes", "\r\n\r\na\tb\r\n\r\nc\t\"x\r\ny\"\r\n",
         io::CsvFault::LineBreakInQuotes, 2},
        {"end of text inside quotes", "a\tb\nc\td\ne\t\"f", io::CsvFault::EndInQuotes, 3},
        {"text after the closing quote", "a\tb\n\n\"c\"d\te\n", io::CsvFault::TextAfterQuotes, 2},
        {"row with another field count", "a\tb\nc\td\n\ne\n", io::CsvFault::FieldCountDiffers, 3},
        {"first line", "\"a\nb\"\tc\n", io::CsvFault::LineBreakInQuotes, 1},
    };
    for (const Case& c : cases) {
        io::CsvDocument document;
        std::string text = c.text;
        text.push_back('\0');
        EXPECT_EQ(io::parseCsv(text.data(), c.text.size(), io::cs_tab, nullptr, &document), io::kCsvMalformed)
            << c.what;
        EXPECT_EQ(document.fault, c.fault) << c.what;
        EXPECT_EQ(document.faultLine, c.line) << c.what;
    }
    io::CsvDocument good;
    std::string text = "a\tb\nc\td\n";
    ASSERT_EQ(io::parseCsv(text.data(), text.size(), io::cs_tab, nullptr, &good), io::kCsvSuccess);
    EXPECT_EQ(good.fault, io::CsvFault::None);
    EXPECT_EQ(good.faultLine, 0);
}

TEST(CsvSplit, RowAndColumnLimits) {
    struct Case {
        io::CsvLimits limits;
        std::int32_t result;
    };
    const Case cases[] = {
        {{1000, 3, 3}, io::kCsvSuccess},
        {{1000, 2, 3}, io::kCsvTooManyRows},
        {{1000, 3, 2}, io::kCsvTooManyColumns},
    };
    for (const Case& c : cases) {
        std::string text = "a,b,c\nd,e,f\ng,h,i\n";
        io::CsvDocument document;
        EXPECT_EQ(io::parseCsv(text.data(), text.size(), io::cs_comma, &c.limits, &document), c.result);
    }
}

TEST(CsvLoad, ByteLimitRefusesWithoutReading) {
    TempFolder folder;
    const io::CsvLimits limits{10, 100, 100};
    Loaded ten;
    load(folder, "abc,def,gh", io::cs_comma, &limits, &ten);
    EXPECT_EQ(ten.result, io::kCsvSuccess) << "10 bytes are allowed";
    Loaded eleven;
    load(folder, "abc,def,ghi", io::cs_comma, &limits, &eleven);
    EXPECT_EQ(eleven.result, io::kCsvFileTooLarge);
    EXPECT_EQ(eleven.document.fieldCount(), 0u);
    EXPECT_TRUE(eleven.document.buffer.empty());
    EXPECT_TRUE(eleven.fileClosed);
}

TEST(CsvLoad, UnsupportedMarkAndEmptyFile) {
    TempFolder folder;
    Loaded bigEndian;
    load(folder, "\xFE\xFF" + std::string("\0a\0,\0b", 6), io::cs_comma, nullptr, &bigEndian);
    EXPECT_EQ(bigEndian.result, io::kCsvUnsupportedEncoding);
    Loaded empty;
    load(folder, "", io::cs_comma, nullptr, &empty);
    EXPECT_EQ(empty.result, io::kCsvSuccess);
    EXPECT_EQ(empty.document.rowCount, 0);
    // A UTF-16 file with an odd byte at its end keeps its whole units.
    Loaded odd;
    load(folder, "\xFF\xFE" + utf16le("a,b") + "x", io::cs_comma, nullptr, &odd);
    EXPECT_EQ(odd.result, io::kCsvSuccess);
    EXPECT_EQ(allFields(odd.document), (std::vector<std::string>{"a", "b"}));
    // Without a mark the text is 8-bit and ends at its first NUL byte: UTF-16 reads as its first character.
    Loaded unmarked;
    load(folder, utf16le("[a]\tb\r\nc\td\r\n"), io::cs_tab, nullptr, &unmarked);
    EXPECT_EQ(unmarked.result, io::kCsvSuccess);
    EXPECT_EQ(allFields(unmarked.document), (std::vector<std::string>{"["}));
}

TEST(CsvEncoding, EveryByteOrderMark) {
    struct Case {
        std::string bytes;
        io::TextEncodingInfo expected;
    };
    const Case cases[] = {
        {"\xEF\xBB\xBF"
         "a",
         {2, 3}},
        {"\xEF\xBB\xBF", {2, 3}},
        {"\xEF\xBB", {0, 0}},
        {"\xFF\xFE"
         "a",
         {3, 2}},
        {"\xFF\xFE", {3, 2}},
        {"\xFE\xFF", {1, 2}},
        {"\x2B\x2F\x76\x38", {1, 4}},
        {"\x2B\x2F\x76", {0, 0}}, // the UTF-7 mark needs a fourth byte
        {"\xF7\x64\x4C", {1, 3}},
        {"\xDD\x73\x66\x73", {1, 4}},
        {"\xDD\x73\x66", {0, 0}},
        {"\x0E\xFE\xFF", {1, 3}},
        {"\xFB\xEE\x28", {1, 3}},
        {"Name", {0, 0}},
        {"\x41", {0, 0}},
        {"\x7A\xFF\xFE", {0, 0}}, // a letter first: no mark is looked for
        {"\x2B\x2F\x76\x38", {1, 4}},
        {"1,2", {0, 0}},
        {"", {0, 0}},
    };
    for (const Case& c : cases) {
        io::TextEncodingInfo info{9, 9};
        io::detectTextEncoding(c.bytes.c_str(), &info, ',');
        EXPECT_EQ(info.encoding, c.expected.encoding) << c.bytes;
        EXPECT_EQ(info.markLength, c.expected.markLength) << c.bytes;
    }
    // The separator first means no mark, even where it would start one.
    io::TextEncodingInfo info{9, 9};
    io::detectTextEncoding("+/v8", &info, '+');
    EXPECT_EQ(info.encoding, 0);
}

TEST(CsvWrite, TabSeparatedInBytesAndUtf16) {
    TempFolder folder;
    io::CsvTable bytes;
    for (const char* cell : {"[Name]", "[IP]"}) {
        bytes.addCell(cell, static_cast<std::uint32_t>(std::string(cell).size()));
    }
    bytes.endRow();
    for (const char* cell : {"Cam \xC3\xA4", ""}) {
        bytes.addCell(cell, static_cast<std::uint32_t>(std::string(cell).size()));
    }
    bytes.endRow();
    const std::string path = folder / "report.tsv";
    ASSERT_TRUE(io::writeCsv(path.c_str(), io::cs_tab, bytes, false));
    EXPECT_EQ(readTextFile(path), "[Name]\t[IP]\r\nCam \xC3\xA4\t\r\n");

    io::CsvTable wide(io::kTextEncodingUtf16LE);
    for (const char* cell : {"a", "b"}) {
        const std::string unit = utf16le(cell);
        wide.addCell(unit.data(), static_cast<std::uint32_t>(unit.size()));
    }
    wide.endRow();
    ASSERT_TRUE(io::writeCsv(path.c_str(), io::cs_tab, wide, true));
    EXPECT_EQ(readTextFile(path), "\xFF\xFE" + utf16le("a\tb\r\n"));

    // And it loads back.
    Loaded loaded;
    load(folder, readTextFile(path), io::cs_tab, nullptr, &loaded);
    EXPECT_EQ(loaded.result, io::kCsvSuccess);
    EXPECT_EQ(allFields(loaded.document), (std::vector<std::string>{"a", "b"}));
}

TEST(CsvWrite, RefusesToOverwriteUnlessAsked) {
    TempFolder folder;
    const std::string path = folder / "existing.tsv";
    writeTextFile(path, "keep me");
    io::CsvTable table;
    table.addCell("x", 1);
    table.endRow();
    EXPECT_FALSE(io::writeCsv(path.c_str(), io::cs_tab, table, false));
    EXPECT_EQ(readTextFile(path), "keep me");
    EXPECT_TRUE(io::writeCsv(path.c_str(), io::cs_tab, table, true));
    EXPECT_EQ(readTextFile(path), "x\r\n");
    EXPECT_FALSE(io::writeCsv((folder / "missing/x.tsv").c_str(), io::cs_tab, table, true));
}

// A device that takes no byte (the disk is full) fails the table, whether it is small enough to stay in the
// stream's buffer until the file is closed or large enough to be written on the way.
TEST(CsvWrite, AFullDiskFailsTheTable) {
    for (const std::uint32_t cellBytes : {1u, 1u << 20}) {
        const std::vector<std::uint8_t> cell(cellBytes, 'x');
        io::CsvTable table(io::kTextEncodingUtf16LE);
        ASSERT_TRUE(table.addCell(cell.data(), cellBytes));
        table.endRow();
        EXPECT_FALSE(io::writeCsv("/dev/full", io::cs_tab, table, true)) << cellBytes;
    }
}

class CsvDeathTest : public ::testing::Test {
protected:
    void SetUp() override { setenv("KV_ASSERT_DIALOG", "0", 1); }
};

TEST_F(CsvDeathTest, WritingAnotherSeparatorIsFatal) {
    TempFolder folder;
    io::CsvTable table;
    EXPECT_DEATH(io::writeCsv((folder / "x.csv").c_str(), io::cs_comma, table, true), "sep == cs_tab");
}

} // namespace

namespace {

// Every awkward text written as a safe cell splits back into itself, beside a plain cell, and a spreadsheet
// never sees a formula in it.
TEST(CsvSafeCell, ReadsBackExactlyAndIsNeverAFormula) {
    const std::u16string texts[] = {u"Lobby",
                                    u"\"Lobby\" cam",
                                    u"Lobby \"cam\"",
                                    u"\"",
                                    u"\"\"",
                                    u"=1+1",
                                    u"+49 cam",
                                    u"-5",
                                    u"@SUM(1)",
                                    u"'=1+1",
                                    u"'",
                                    u"''",
                                    u"'abc",
                                    u"\"=1\"",
                                    u"a\"b",
                                    u"=\"a\"",
                                    u"",
                                    u"x;y,z",
                                    u"\u00e9\u6771"};
    for (const std::u16string& text : texts) {
        const std::u16string cell = io::csvSafeCell(text);
        if (!cell.empty()) {
            EXPECT_TRUE(cell[0] != u'=' && cell[0] != u'+' && cell[0] != u'-' && cell[0] != u'@');
        }
        std::u16string file = cell + u"\tplain\r\n";
        file.push_back(u'\0');
        io::CsvDocument document;
        ASSERT_EQ(io::parseCsvUtf16(file.data(), (file.size() - 1) * 2, io::cs_tab, nullptr, &document),
                  io::kCsvSuccess);
        ASSERT_EQ(document.fieldCount(), 2u);
        EXPECT_EQ(io::csvWithoutFormulaGuard(document.fieldUtf16(0)), text);
        EXPECT_EQ(std::u16string(document.fieldUtf16(1)), u"plain");
    }
    EXPECT_EQ(io::csvSafeCell(u"=1+1"), u"'=1+1");
    EXPECT_EQ(io::csvSafeCell(u"\"Lobby\" cam"), u"\"\"\"Lobby\"\" cam\"");
    EXPECT_EQ(io::csvSafeCell(u"Lobby \"cam\""), u"Lobby \"cam\"");
}

} // namespace
