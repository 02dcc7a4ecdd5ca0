#pragma once

#include "io/stream.h"
#include "utils/array.h"
#include "utils/memory.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Separated-value text files. A load reads the whole file into the document's buffer, lets its
// byte-order mark decide the encoding and splits it in place into NUL-terminated fields; a field that
// begins with a double quote is quoted, may hold separators, and stands for one quote with two. A write
// puts the cells out as they are: callers quote what needs quoting (csvQuotedCell).

namespace io {

// Separator kinds; every other value means semicolon.
enum CsvSeparator : std::int32_t {
    cs_comma = 1,
    cs_tab = 2,
    cs_semicolon = 3,
};

enum TextEncoding : std::int32_t {
    kTextEncoding8Bit = 0,
    // A mark of an encoding we do not read (UTF-16BE, UTF-7, UTF-1, UTF-EBCDIC, SCSU, BOCU-1).
    kTextEncodingUnsupported = 1,
    kTextEncodingUtf8 = 2,
    kTextEncodingUtf16LE = 3,
};

struct TextEncodingInfo {
    std::int32_t encoding = kTextEncoding8Bit;
    std::int32_t markLength = 0;
};

enum CsvResult : std::int32_t {
    kCsvSuccess = 0,
    kCsvUnsupportedEncoding = 1,
    // A quoted field not closed before the end of its line or followed by more than a separator or the
    // line's end, or a row whose field count differs from the first row's.
    kCsvMalformed = 2,
    // Also given when the file's size cannot be determined or held in memory.
    kCsvFileTooLarge = 3,
    kCsvTooManyRows = 4,
    kCsvTooManyColumns = 5,
};

// Why a split found the text malformed.
enum class CsvFault : std::int32_t {
    None = 0,
    LineBreakInQuotes, // a quoted field runs into a line break
    EndInQuotes,       // a quoted field runs into the end of the text
    TextAfterQuotes,   // a closed quoted field is followed by more than a separator or the line's end
    FieldCountDiffers, // a row has another number of fields than the first row
};

struct CsvLimits {
    std::uint32_t maxFileSize = 0;
    std::uint32_t maxRows = 0;
    std::uint32_t maxColumns = 0;
};

// A loaded file. Field pointers point into the buffer, row by row, each at a NUL-terminated field: 8-bit
// or UTF-8 text (char) for encodings 0 and 2, UTF-16 text (char16_t) for encoding 3. They stay valid as
// long as the document lives.
class CsvDocument {
public:
    explicit CsvDocument(utils::IHeap* heap = nullptr) : fields(heap, 8), buffer(heap, 8) {}

    std::size_t fieldCount() const { return fields.size(); }
    const char* field(std::size_t index) const { return static_cast<const char*>(fields[index]); }
    const char16_t* fieldUtf16(std::size_t index) const {
        return static_cast<const char16_t*>(fields[index]);
    }
    // Row-major access; valid when every row has columnCount fields (a file that begins with a line break
    // has one row without fields first).
    const char* field(std::int32_t row, std::int32_t column) const {
        return field(static_cast<std::size_t>(row) * static_cast<std::size_t>(columnCount) +
                     static_cast<std::size_t>(column));
    }

    std::int32_t columnCount = 0;
    std::int32_t rowCount = 0;
    std::int32_t encoding = kTextEncoding8Bit;
    std::int32_t markLength = 0;
    // After kCsvMalformed: the fault and the 1-based number of its line among the text's non-empty lines
    // (a quoted field's fault is on the line where its quote opened).
    CsvFault fault = CsvFault::None;
    std::int32_t faultLine = 0;
    utils::Array<void*> fields;
    // The whole file and two NUL bytes (one UTF-16 terminator).
    utils::Array<std::uint8_t> buffer;
};

// What writeCsv writes: cells in row-major order, each a byte range of `text`.
class CsvTable {
public:
    struct Cell {
        std::uint32_t offset;
        std::uint32_t length;
    };

    explicit CsvTable(std::int32_t encoding = kTextEncoding8Bit, utils::IHeap* heap = nullptr)
        : encoding(encoding), cells(heap), text(heap) {}

    // Appends a cell to the current row; for UTF-16 tables the bytes are UTF-16LE. False when the heap
    // cannot grow the table.
    bool addCell(const void* bytes, std::uint32_t length);
    // Ends the current row; the first row fixes the column count.
    void endRow();

    std::int32_t columnCount = 0;
    std::int32_t rowCount = 0;
    std::int32_t encoding;
    utils::Array<Cell> cells;
    utils::Array<std::uint8_t> text;

private:
    std::int32_t cellsInRow_ = 0;
};

// A text as one cell that reads back as the same text and that a spreadsheet shows as text: a text that
// begins with =, +, - or @ (which a spreadsheet would evaluate as a formula) gets an apostrophe before it,
// as does one that begins with an apostrophe followed by one of these or another apostrophe; then a text
// that begins with a quote is quoted, its quotes doubled. Tabs and line breaks are the caller's to remove.
std::u16string csvSafeCell(std::u16string_view text);
// Only the first step of csvSafeCell: the text with the apostrophe before it where a spreadsheet would take
// it as a formula, or where it already begins as a guarded text does; otherwise the text unchanged. For
// texts that a spreadsheet reads from other places than a CSV cell (an HTML page's elements).
std::u16string csvFormulaGuarded(std::u16string_view text);
// The text of a cell that csvSafeCell wrote (after the split took its quotes off): without the
// apostrophe put before it.
std::u16string_view csvWithoutFormulaGuard(std::u16string_view text);

// Reads the whole file of `fileStream` (and closes it), detects the encoding and splits the text; an 8-bit
// or UTF-8 text ends at its first NUL byte.
// `limits` may be null. On failure the document holds what was split so far.
std::int32_t loadCsv(FileRWStream& fileStream, std::int32_t separatorKind, const CsvLimits* limits,
                     CsvDocument* document);
// Looks at the NUL-terminated text's first bytes: a text that begins with the separator or an ASCII letter
// has no mark.
void detectTextEncoding(const char* text, TextEncodingInfo* info, char separator);
// Split the text after the mark (`length` in bytes) into the document's fields, in place.
std::int32_t parseCsv(char* text, std::size_t length, std::int32_t separatorKind, const CsvLimits* limits,
                      CsvDocument* document);
std::int32_t parseCsvUtf16(char16_t* text, std::size_t length, std::int32_t separatorKind,
                           const CsvLimits* limits, CsvDocument* document);
// Writes a tab-separated file (other separators are a programming error) with CR LF after each row;
// UTF-16 tables get the mark FF FE and 16-bit separators and line ends. False when the file exists and
// `overwrite` is false, when it does not open, or when any byte cannot be written (a full disk, a folder
// removed meanwhile); the file then holds what was written, for the caller to delete.
bool writeCsv(const char* path, std::int32_t separatorKind, const CsvTable& table, bool overwrite);

} // namespace io
