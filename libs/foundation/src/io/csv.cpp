#include "io/csv.h"

#include "io/file.h"
#include "utils/assert.h"

#include <cstdio>
#include <cstring>
#include <limits>

namespace io {

namespace {

char separatorCharacter(std::int32_t kind) {
    return kind == cs_comma ? ',' : kind == cs_tab ? '\t' : ';';
}

struct ByteOrderMark {
    std::uint8_t bytes[4];
    std::size_t length;
    std::size_t needs;
    TextEncodingInfo result;
};

constexpr ByteOrderMark kMarks[] = {
    {{0xEF, 0xBB, 0xBF}, 3, 3, {kTextEncodingUtf8, 3}},
    {{0xFF, 0xFE}, 2, 2, {kTextEncodingUtf16LE, 2}},
    {{0xFE, 0xFF}, 2, 2, {kTextEncodingUnsupported, 2}},             // UTF-16BE
    {{0x2B, 0x2F, 0x76}, 3, 4, {kTextEncodingUnsupported, 4}},       // UTF-7
    {{0xF7, 0x64, 0x4C}, 3, 3, {kTextEncodingUnsupported, 3}},       // UTF-1
    {{0xDD, 0x73, 0x66, 0x73}, 4, 4, {kTextEncodingUnsupported, 4}}, // UTF-EBCDIC
    {{0x0E, 0xFE, 0xFF}, 3, 3, {kTextEncodingUnsupported, 3}},       // SCSU
    {{0xFB, 0xEE, 0x28}, 3, 3, {kTextEncodingUnsupported, 3}},       // BOCU-1
};

// Splits rows and fields in place over units of type Unit (bytes or UTF-16 units).
template<class Unit>
class CsvSplitter {
public:
    CsvSplitter(Unit* text, std::size_t length, std::int32_t separatorKind, const CsvLimits* limits,
                CsvDocument* document)
        : text_(text), length_(length), separator_(static_cast<Unit>(separatorCharacter(separatorKind))),
          limits_(limits), document_(document) {}

    std::int32_t run() {
        while (cursor_ < length_) {
            const std::int32_t result = splitRow();
            if (result != kCsvSuccess) {
                return result;
            }
        }
        return kCsvSuccess;
    }

private:
    static bool isLineBreak(Unit c) { return c == Unit('\r') || c == Unit('\n'); }

    bool atEnd() const { return cursor_ >= length_; }

    std::int32_t splitRow() {
        std::int32_t fieldsInRow = 0;
        bool afterSeparator = false;
        for (;;) {
            // A row ends at a line break or the end of the text, except right after a separator: then an
            // empty last field comes first.
            const bool rowEnds = atEnd() || isLineBreak(text_[cursor_]);
            if (rowEnds && !afterSeparator) {
                break;
            }
            bool endedAtSeparator = false;
            const std::int32_t result = splitField(&endedAtSeparator);
            if (result != kCsvSuccess) {
                return result;
            }
            ++fieldsInRow;
            if (limits_ != nullptr && static_cast<std::uint32_t>(fieldsInRow) > limits_->maxColumns) {
                return kCsvTooManyColumns;
            }
            if (!endedAtSeparator) {
                break;
            }
            ++cursor_;
            afterSeparator = true;
        }
        return finishRow(fieldsInRow);
    }

    std::int32_t splitField(bool* endedAtSeparator) {
        if (document_->fields.pushBack(nullptr) == nullptr) {
            return kCsvFileTooLarge;
        }
        void*& field = document_->fields.back();
        if (!atEnd() && text_[cursor_] == Unit('"')) {
            return splitQuotedField(&field, endedAtSeparator);
        }
        // An unquoted field runs to the separator or the line's end; a quote inside it is text. An empty
        // field points at its own terminator.
        field = text_ + cursor_;
        while (!atEnd() && text_[cursor_] != separator_ && !isLineBreak(text_[cursor_])) {
            ++cursor_;
        }
        // A separator becomes the terminator here; a line break is overwritten (and skipped) when the row
        // ends, and the text has a NUL unit after its end.
        *endedAtSeparator = !atEnd() && text_[cursor_] == separator_;
        if (*endedAtSeparator) {
            text_[cursor_] = Unit(0);
        }
        return kCsvSuccess;
    }

    // A field that begins with a quote runs to the next quote that is not doubled, separators included; a
    // doubled quote stands for one quote (the way spreadsheets write them). The text moves left over the
    // doubled quotes, in place, and ends where the closing quote was at the latest. A line break or the
    // end of the text before the closing quote, or anything but a separator or a line's end after it,
    // makes the file malformed: a field is read whole or not at all.
    std::int32_t splitQuotedField(void** field, bool* endedAtSeparator) {
        ++cursor_;
        Unit* out = text_ + cursor_;
        *field = out;
        for (;;) {
            if (atEnd()) {
                return malformed(CsvFault::EndInQuotes);
            }
            if (isLineBreak(text_[cursor_])) {
                return malformed(CsvFault::LineBreakInQuotes);
            }
            const Unit c = text_[cursor_++];
            if (c == Unit('"')) {
                if (atEnd() || text_[cursor_] != Unit('"')) {
                    break;
                }
                ++cursor_;
            }
            *out++ = c;
        }
        if (!atEnd() && text_[cursor_] != separator_ && !isLineBreak(text_[cursor_])) {
            return malformed(CsvFault::TextAfterQuotes);
        }
        *out = Unit(0);
        *endedAtSeparator = !atEnd() && text_[cursor_] == separator_;
        return kCsvSuccess;
    }

    std::int32_t finishRow(std::int32_t fieldsInRow) {
        if (fieldsInRow > 0) {
            if (!haveColumns_) {
                document_->columnCount = fieldsInRow;
                haveColumns_ = true;
            } else if (fieldsInRow != document_->columnCount) {
                return malformed(CsvFault::FieldCountDiffers);
            }
            ++lines_;
        }
        while (!atEnd() && isLineBreak(text_[cursor_])) {
            text_[cursor_] = Unit(0);
            ++cursor_;
        }
        ++document_->rowCount;
        if (limits_ != nullptr && static_cast<std::uint32_t>(document_->rowCount) > limits_->maxRows) {
            return kCsvTooManyRows;
        }
        return kCsvSuccess;
    }

    // The row being split is the line after the non-empty ones finished so far.
    std::int32_t malformed(CsvFault fault) {
        document_->fault = fault;
        document_->faultLine = lines_ + 1;
        return kCsvMalformed;
    }

    Unit* text_;
    std::size_t length_;
    std::size_t cursor_ = 0;
    std::int32_t lines_ = 0; // non-empty lines finished
    Unit separator_;
    const CsvLimits* limits_;
    CsvDocument* document_;
    bool haveColumns_ = false;
};

// Closes the stream's file whoever owns the handle.
void closeStreamFile(FileRWStream& stream) {
    std::FILE* file = stream.file();
    const bool owned = stream.owns();
    stream.setFile(nullptr, false);
    if (!owned && file != nullptr) {
        std::fclose(file);
    }
}

bool resizeBuffer(utils::Array<std::uint8_t>& buffer, std::size_t size) {
    buffer.clear();
    const std::uint8_t zero = 0;
    return buffer.insertRepeated(0, size, &zero);
}

} // namespace

void detectTextEncoding(const char* text, TextEncodingInfo* info, char separator) {
    *info = TextEncodingInfo{};
    const auto first = static_cast<unsigned char>(text[0]);
    if (text[0] == separator || (first >= 0x41 && first <= 0x7A)) {
        return;
    }
    const std::size_t available = strnlen(text, 4);
    for (const ByteOrderMark& mark : kMarks) {
        if (available >= mark.needs && std::memcmp(text, mark.bytes, mark.length) == 0) {
            *info = mark.result;
            return;
        }
    }
}

std::int32_t parseCsv(char* text, std::size_t length, std::int32_t separatorKind, const CsvLimits* limits,
                      CsvDocument* document) {
    return CsvSplitter<char>(text, length, separatorKind, limits, document).run();
}

std::int32_t parseCsvUtf16(char16_t* text, std::size_t length, std::int32_t separatorKind,
                           const CsvLimits* limits, CsvDocument* document) {
    return CsvSplitter<char16_t>(text, length / 2, separatorKind, limits, document).run();
}

std::int32_t loadCsv(FileRWStream& fileStream, std::int32_t separatorKind, const CsvLimits* limits,
                     CsvDocument* document) {
    const bool sized = fileStream.seek(0, kSeekEnd);
    const std::uint64_t size = sized ? fileStream.tell() : std::numeric_limits<std::uint64_t>::max();
    const bool tooLarge = !sized || size > std::numeric_limits<std::uint32_t>::max() ||
                          (limits != nullptr && size > limits->maxFileSize);
    if (tooLarge || !resizeBuffer(document->buffer, static_cast<std::size_t>(size) + 2)) {
        closeStreamFile(fileStream);
        return kCsvFileTooLarge;
    }
    auto* data = document->buffer.data();
    const bool rewound = fileStream.seek(0, kSeekSet);
    const std::uint64_t read = rewound ? fileStream.read(data, size) : 0;
    closeStreamFile(fileStream);
    data[read] = 0;
    data[read + 1] = 0;

    TextEncodingInfo info;
    detectTextEncoding(reinterpret_cast<const char*>(data), &info, separatorCharacter(separatorKind));
    document->encoding = info.encoding;
    document->markLength = info.markLength;
    const std::size_t mark = static_cast<std::size_t>(info.markLength);
    switch (info.encoding) {
    case kTextEncodingUtf16LE: {
        // A stray odd byte at the end belongs to no unit; dropping it puts a whole NUL unit after the text.
        std::size_t bytes = read - mark;
        if (bytes % 2 != 0) {
            data[mark + --bytes] = 0;
        }
        return parseCsvUtf16(reinterpret_cast<char16_t*>(data + mark), bytes, separatorKind, limits,
                             document);
    }
    case kTextEncodingUnsupported:
        return kCsvUnsupportedEncoding;
    default: {
        // An 8-bit text ends at its first NUL byte, so UTF-16 text without a mark reads as its first
        // character.
        char* text = reinterpret_cast<char*>(data + mark);
        return parseCsv(text, strnlen(text, read - mark), separatorKind, limits, document);
    }
    }
}

namespace {

constexpr char16_t kCsvFormulaGuard = u'\'';

bool csvStartsFormula(char16_t c) {
    return c == u'=' || c == u'+' || c == u'-' || c == u'@';
}

// Whether the text begins as a guarded one does, so that a reader would take its first unit away.
bool csvLooksGuarded(std::u16string_view text) {
    return text.size() >= 2 && text[0] == kCsvFormulaGuard &&
           (csvStartsFormula(text[1]) || text[1] == kCsvFormulaGuard);
}

} // namespace

std::u16string csvFormulaGuarded(std::u16string_view text) {
    std::u16string cell;
    if ((!text.empty() && csvStartsFormula(text[0])) || csvLooksGuarded(text)) {
        cell.push_back(kCsvFormulaGuard);
    }
    cell.append(text);
    return cell;
}

std::u16string csvSafeCell(std::u16string_view text) {
    const std::u16string cell = csvFormulaGuarded(text);
    if (cell.empty() || cell[0] != u'"') {
        return cell;
    }
    std::u16string quoted = u"\"";
    for (const char16_t c : cell) {
        quoted.push_back(c);
        if (c == u'"') {
            quoted.push_back(c);
        }
    }
    quoted.push_back(u'"');
    return quoted;
}

std::u16string_view csvWithoutFormulaGuard(std::u16string_view text) {
    return csvLooksGuarded(text) ? text.substr(1) : text;
}

bool CsvTable::addCell(const void* bytes, std::uint32_t length) {
    if (text.size() > std::numeric_limits<std::uint32_t>::max() - length ||
        !text.reserve(text.size() + length)) {
        return false;
    }
    const auto offset = static_cast<std::uint32_t>(text.size());
    const auto* source = static_cast<const std::uint8_t*>(bytes);
    for (std::uint32_t i = 0; i < length; ++i) {
        text.pushBack(source[i]);
    }
    if (cells.pushBack(Cell{offset, length}) == nullptr) {
        return false;
    }
    ++cellsInRow_;
    return true;
}

void CsvTable::endRow() {
    if (rowCount == 0) {
        columnCount = cellsInRow_;
    }
    ++rowCount;
    cellsInRow_ = 0;
}

bool writeCsv(const char* path, std::int32_t separatorKind, const CsvTable& table, bool overwrite) {
    const std::int32_t sep = separatorKind;
    KV_CHECK(sep == cs_tab);
    if (std::FILE* existing = fileOpen(path, "rb"); existing != nullptr) {
        std::fclose(existing);
        if (!overwrite) {
            return false;
        }
    }
    std::FILE* file = fileOpen(path, "wb");
    if (file == nullptr) {
        return false;
    }

    const bool utf16 = table.encoding == kTextEncodingUtf16LE;
    static constexpr std::uint8_t kMark[] = {0xFF, 0xFE};
    static constexpr std::uint8_t kSeparator16[] = {'\t', 0};
    static constexpr std::uint8_t kLineEnd16[] = {'\r', 0, '\n', 0};
    const void* separator = utf16 ? static_cast<const void*>(kSeparator16) : "\t";
    const std::size_t separatorSize = utf16 ? sizeof kSeparator16 : 1;
    const void* lineEnd = utf16 ? static_cast<const void*>(kLineEnd16) : "\r\n";
    const std::size_t lineEndSize = utf16 ? sizeof kLineEnd16 : 2;
    // Every byte has to reach the file: a full disk or a removed folder fails the table.
    bool written = !utf16 || std::fwrite(kMark, 1, sizeof kMark, file) == sizeof kMark;

    const std::size_t columns = table.columnCount > 0 ? static_cast<std::size_t>(table.columnCount) : 0;
    const std::size_t rows = table.rowCount > 0 ? static_cast<std::size_t>(table.rowCount) : 0;
    KV_CHECK(rows * columns <= table.cells.size());
    for (std::size_t row = 0; row < rows && written; ++row) {
        for (std::size_t column = 0; column < columns; ++column) {
            if (column != 0) {
                written = written && std::fwrite(separator, 1, separatorSize, file) == separatorSize;
            }
            const CsvTable::Cell& cell = table.cells[row * columns + column];
            KV_CHECK(static_cast<std::uint64_t>(cell.offset) + cell.length <= table.text.size());
            if (cell.length != 0) {
                written = written &&
                          std::fwrite(table.text.data() + cell.offset, 1, cell.length, file) == cell.length;
            }
        }
        written = written && std::fwrite(lineEnd, 1, lineEndSize, file) == lineEndSize;
    }
    const bool closed = std::fclose(file) == 0;
    return written && closed;
}

} // namespace io
