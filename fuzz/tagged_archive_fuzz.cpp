// The tagged archive reader over arbitrary bytes, from memory (records mapped in place) and from a file
// handle (compressed records read in chunks). Every read must fail cleanly or stay inside the input.
#include "io/tagged_unarchiver.h"
#include "utils/four_cc.h"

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

constexpr std::uint32_t kTags[] = {utils::fourCC("root"), utils::fourCC("name"), utils::fourCC("valu"),
                                   utils::fourCC("list"), utils::fourCC("comp"), 0xFFFFFFFFu};

class Walker {
public:
    explicit Walker(io::TaggedUnarchiver& reader) : reader_(reader) {}

    void walk(int depth) {
        for (std::uint32_t tag : kTags) {
            if (!spend()) {
                return;
            }
            readValues(tag);
            std::uint32_t numEntries = 0;
            if (depth < 4 && reader_.beginContainer(tag, &numEntries)) {
                for (std::uint32_t i = 0; i < numEntries && i < 16 && spend() && reader_.beginBlock(); ++i) {
                    walk(depth + 1);
                    reader_.endBlock();
                }
                walk(depth + 1);
                reader_.endContainer();
            }
        }
    }

private:
    bool spend() { return --budget_ > 0; }

    void readValues(std::uint32_t tag) {
        std::uint8_t buffer[512];
        std::uint32_t size = 0, extra = 0;
        if (reader_.readData(tag, buffer, sizeof buffer, &size)) {
            require(size <= sizeof buffer);
        }
        reader_.readDataWithExtra(tag, buffer, sizeof buffer, &size, &extra);
        char text[32];
        if (reader_.readString(tag, text, sizeof text)) {
            require(std::strlen(text) < sizeof text);
        }
        reader_.readStringType8(tag, text, sizeof text);
        char16_t wide[16];
        reader_.readWideString(tag, wide, 16);
        std::uint8_t type = 0;
        if (reader_.findRecord(tag, &size, &type, &extra)) {
            require(reader_.readPayload(buffer, size < sizeof buffer ? size : sizeof buffer, 0) <=
                    sizeof buffer);
        }
        if (const void* mapped = reader_.mapRecord(tag, &size, &type, &extra); mapped != nullptr) {
            volatile std::uint8_t sum = 0;
            for (std::uint32_t i = 0; i < size; ++i) {
                sum = sum + static_cast<const std::uint8_t*>(mapped)[i];
            }
            reader_.unmapRecord(mapped);
        }
        std::int32_t value = 0;
        reader_.readValue(tag, &value);
    }

    io::TaggedUnarchiver& reader_;
    int budget_ = 3000;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // An exact-size copy: a read past the end of the input shows under the address sanitizer.
    std::vector<std::uint8_t> copy(data, data + size);
    {
        io::BufferRWStream stream(copy.data(), copy.size());
        io::TaggedUnarchiver reader(&stream);
        Walker(reader).walk(0);
    }
    if (size != 0) {
        std::FILE* file = fmemopen(copy.data(), copy.size(), "rb");
        if (file != nullptr) {
            io::FileRWStream stream(file, true);
            io::TaggedUnarchiver reader(&stream);
            Walker(reader).walk(0);
        }
    }
    return 0;
}
