// Reader of shader library files: a 12-byte header {"shdl", version 1, archive offset} followed by a tagged
// archive "slis" { "slib" { "targ", "shds" { "shad"... } }... }. The file is outside input: every length,
// offset and count is checked against the bytes that hold it before anything is read.

#include "gfx/shader_registry.h"

#include <cstring>

namespace gfx {
namespace {

constexpr std::uint32_t tag(const char (&s)[5]) {
    return std::uint32_t(std::uint8_t(s[0])) | std::uint32_t(std::uint8_t(s[1])) << 8 |
           std::uint32_t(std::uint8_t(s[2])) << 16 | std::uint32_t(std::uint8_t(s[3])) << 24;
}

constexpr std::uint32_t kTagLibraries = tag("slis");
constexpr std::uint32_t kTagLibrary = tag("slib");
constexpr std::uint32_t kTagTarget = tag("targ");
constexpr std::uint32_t kTagShaders = tag("shds");
constexpr std::uint32_t kTagShader = tag("shad");
static_assert(kTagLibraries == 0x73696C73 && kTagShader == 0x64616873);

constexpr std::uint32_t kRecordHeaderSize = 9;
constexpr std::uint8_t kTypeMask = 0x3F;
constexpr std::uint8_t kTypeContainer = 2;
constexpr std::uint8_t kExtraWordBit = 0x80;
constexpr std::uint8_t kCompressedBit = 0x40;

template<class T>
T load(const std::uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

struct Record {
    std::uint32_t tag;
    std::uint8_t type;
    const std::uint8_t* payload; // after the extra word, if any
    std::size_t size;            // payload bytes
    std::uint32_t extra;         // entry count of a container: 1 without a word, 0 when empty
};

// Records of one container, read front to back. Positions only move forward, so a hostile file cannot make
// the reader loop.
class RecordScanner {
public:
    RecordScanner(const std::uint8_t* begin, const std::uint8_t* end) : pos_(begin), end_(end) {}

    // The next record with the tag from the scan position; records of other tags are skipped by their size.
    ShaderLibraryStatus next(std::uint32_t wanted, Record* out) {
        while (pos_ < end_) {
            const std::size_t left = static_cast<std::size_t>(end_ - pos_);
            if (left < kRecordHeaderSize) {
                return ShaderLibraryStatus::Truncated;
            }
            const auto t = load<std::uint32_t>(pos_);
            const auto size = load<std::uint32_t>(pos_ + 4);
            const std::uint8_t type = pos_[8];
            if (size > left - kRecordHeaderSize) {
                return ShaderLibraryStatus::Truncated;
            }
            const std::uint8_t* payload = pos_ + kRecordHeaderSize;
            pos_ = payload + size;
            if (t != wanted) {
                continue;
            }
            Record r{t, type, payload, size, 1};
            if ((type & kExtraWordBit) != 0) {
                if (size < 4) {
                    return ShaderLibraryStatus::BadArchive;
                }
                r.extra = load<std::uint32_t>(payload);
                r.payload += 4;
                r.size -= 4;
            }
            if ((type & kTypeMask) == kTypeContainer && r.size == 0) {
                r.extra = 0;
            }
            *out = r;
            return ShaderLibraryStatus::Ok;
        }
        return ShaderLibraryStatus::NoLibraries; // not found
    }

private:
    const std::uint8_t* pos_;
    const std::uint8_t* end_;
};

bool isContainer(const Record& r) {
    return (r.type & kTypeMask) == kTypeContainer;
}

ShaderLibraryStatus enterContainer(RecordScanner& scanner, std::uint32_t wanted, Record* out) {
    const ShaderLibraryStatus s = scanner.next(wanted, out);
    if (s != ShaderLibraryStatus::Ok) {
        return s == ShaderLibraryStatus::NoLibraries ? ShaderLibraryStatus::BadArchive : s;
    }
    return isContainer(*out) ? ShaderLibraryStatus::Ok : ShaderLibraryStatus::BadArchive;
}

ShaderLibraryStatus readShaders(const Record& shaders, ShaderRecordVisitor visit, void* user) {
    RecordScanner scanner(shaders.payload, shaders.payload + shaders.size);
    for (std::uint32_t i = 0; i < shaders.extra; ++i) {
        Record shader;
        ShaderLibraryStatus s = scanner.next(kTagShader, &shader);
        if (s != ShaderLibraryStatus::Ok) {
            // The count promised more records than the container holds.
            return s == ShaderLibraryStatus::NoLibraries ? ShaderLibraryStatus::BadArchive : s;
        }
        if ((shader.type & (kCompressedBit | kExtraWordBit)) != 0) {
            return ShaderLibraryStatus::BadArchive;
        }
        if (!validateShaderRecord(shader.payload, shader.size)) {
            return ShaderLibraryStatus::BadRecord;
        }
        visit(user, shader.payload, shader.size);
    }
    return ShaderLibraryStatus::Ok;
}

ShaderLibraryStatus readLibrary(const Record& library, std::uint32_t apiTag, ShaderRecordVisitor visit,
                                void* user) {
    RecordScanner scanner(library.payload, library.payload + library.size);
    Record target;
    ShaderLibraryStatus s = scanner.next(kTagTarget, &target);
    if (s != ShaderLibraryStatus::Ok) {
        return s == ShaderLibraryStatus::NoLibraries ? ShaderLibraryStatus::BadArchive : s;
    }
    if (target.size != 4 || (target.type & kCompressedBit) != 0) {
        return ShaderLibraryStatus::BadArchive;
    }
    if (load<std::uint32_t>(target.payload) != apiTag) {
        return ShaderLibraryStatus::Ok; // another interface: its shaders are not read
    }
    // "shds" may come before or after "targ" inside the library.
    RecordScanner fromStart(library.payload, library.payload + library.size);
    Record shaders;
    s = enterContainer(fromStart, kTagShaders, &shaders);
    if (s != ShaderLibraryStatus::Ok) {
        return s;
    }
    return readShaders(shaders, visit, user);
}

bool inside(std::uint64_t offset, std::uint64_t length, std::uint64_t bound) {
    return offset <= bound && length <= bound - offset;
}

} // namespace

bool validateShaderRecord(const void* record, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(record);
    if (p == nullptr || size < kShaderRecordHeaderSize) {
        return false;
    }
    const std::uint64_t total = load<std::uint32_t>(p + 16);
    if (total < kShaderRecordHeaderSize || total > size) {
        return false;
    }
    const std::uint64_t programs = load<std::uint16_t>(p + 20);
    const std::uint64_t variants = p[22];
    const std::uint64_t features = p[23];
    const std::uint64_t variantTable = kShaderRecordHeaderSize + std::uint64_t(load<std::uint32_t>(p + 24));
    const std::uint64_t programTable = kShaderRecordHeaderSize + std::uint64_t(load<std::uint32_t>(p + 28));
    const std::uint64_t featureTable = kShaderRecordHeaderSize + std::uint64_t(load<std::uint32_t>(p + 32));
    if (!inside(variantTable, variants * kShaderVariantSize, total) ||
        !inside(programTable, programs * 4, total) ||
        !inside(featureTable, features * kShaderFeatureEntrySize, total)) {
        return false;
    }
    const std::uint64_t programsStart = programTable + programs * 4;
    for (std::uint64_t i = 0; i < programs; ++i) {
        const std::uint64_t start = programsStart + load<std::uint32_t>(p + programTable + 4 * i);
        if (!inside(start, kShaderProgramHeaderSize, total)) {
            return false;
        }
        const std::uint64_t codeSize = load<std::uint32_t>(p + start + 4);
        if (!inside(start + kShaderProgramHeaderSize, codeSize, total)) {
            return false;
        }
    }
    return true;
}

const char* shaderLibraryStatusText(ShaderLibraryStatus status) {
    switch (status) {
    case ShaderLibraryStatus::Ok:
        return "ok";
    case ShaderLibraryStatus::BadMagic:
        return "not a shader library";
    case ShaderLibraryStatus::BadVersion:
        return "unsupported shader library version";
    case ShaderLibraryStatus::Truncated:
        return "shader library is truncated";
    case ShaderLibraryStatus::BadArchive:
        return "shader library archive is damaged";
    case ShaderLibraryStatus::BadRecord:
        return "shader record is damaged";
    case ShaderLibraryStatus::NoLibraries:
        return "shader library holds no libraries";
    }
    return "?";
}

ShaderLibraryStatus readShaderLibrary(const void* data, std::size_t size, std::uint32_t apiTag,
                                      ShaderRecordVisitor visit, void* user) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    if (p == nullptr || size < 4) {
        return ShaderLibraryStatus::Truncated;
    }
    if (load<std::uint32_t>(p) != kShaderLibraryMagic) {
        return ShaderLibraryStatus::BadMagic;
    }
    if (size < 12) {
        return ShaderLibraryStatus::Truncated;
    }
    if (load<std::uint32_t>(p + 4) != kShaderLibraryVersion) {
        return ShaderLibraryStatus::BadVersion;
    }
    const std::uint32_t archive = load<std::uint32_t>(p + 8);
    if (archive < 12 || archive > size) {
        return ShaderLibraryStatus::Truncated;
    }
    RecordScanner top(p + archive, p + size);
    Record libraries;
    ShaderLibraryStatus s = top.next(kTagLibraries, &libraries);
    if (s != ShaderLibraryStatus::Ok) {
        return s;
    }
    if (!isContainer(libraries)) {
        return ShaderLibraryStatus::BadArchive;
    }
    RecordScanner scanner(libraries.payload, libraries.payload + libraries.size);
    for (std::uint32_t i = 0; i < libraries.extra; ++i) {
        Record library;
        s = enterContainer(scanner, kTagLibrary, &library);
        if (s != ShaderLibraryStatus::Ok) {
            return s;
        }
        s = readLibrary(library, apiTag, visit, user);
        if (s != ShaderLibraryStatus::Ok) {
            return s;
        }
    }
    return ShaderLibraryStatus::Ok;
}

} // namespace gfx
