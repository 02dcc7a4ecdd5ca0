// The separated-value loader over arbitrary bytes: every field must be a terminated text inside the
// document's buffer, whatever the encoding the bytes claim.
#include "io/csv.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void checkDocument(const io::CsvDocument& document) {
    const auto* begin = document.buffer.data();
    const auto* end = begin + document.buffer.size();
    for (std::size_t i = 0; i < document.fieldCount(); ++i) {
        const auto* field = static_cast<const std::uint8_t*>(document.fields[i]);
        if (field == nullptr) {
            continue;
        }
        require(field >= begin && field < end);
        if (document.encoding == io::kTextEncodingUtf16LE) {
            const char16_t* unit = document.fieldUtf16(i);
            while (*unit != 0) {
                ++unit;
            }
            require(reinterpret_cast<const std::uint8_t*>(unit) + 1 < end);
        } else {
            require(std::memchr(field, 0, static_cast<std::size_t>(end - field)) != nullptr);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::int32_t separator = data[0] % 4;
    const io::CsvLimits limits{1u << 20, 1000, 100};
    std::vector<std::uint8_t> content(data + 1, data + size);

    // Through a file handle, as the device import loads it.
    if (!content.empty()) {
        std::FILE* file = fmemopen(content.data(), content.size(), "rb");
        if (file != nullptr) {
            io::FileRWStream stream(file, true);
            io::CsvDocument document;
            const std::int32_t result =
                io::loadCsv(stream, separator, (data[0] & 4) != 0 ? &limits : nullptr, &document);
            checkDocument(document);
            // A malformed text always names its fault and a line.
            require((result == io::kCsvMalformed) ==
                    (document.fault != io::CsvFault::None && document.faultLine >= 1));
        }
    }

    // Straight over the bytes as 8-bit text and as UTF-16 units.
    std::vector<char> text(content.begin(), content.end());
    text.push_back(0);
    io::CsvDocument bytes;
    io::parseCsv(text.data(), content.size(), separator, nullptr, &bytes);

    std::vector<char16_t> units(content.size() / 2 + 1, 0);
    if (content.size() >= 2) {
        std::memcpy(units.data(), content.data(), content.size() / 2 * 2);
    }
    io::CsvDocument wide;
    io::parseCsvUtf16(units.data(), content.size() / 2 * 2, separator, nullptr, &wide);

    io::TextEncodingInfo info;
    io::detectTextEncoding(text.data(), &info, ',');
    require(info.markLength >= 0 && info.markLength <= 4);
    return 0;
}
