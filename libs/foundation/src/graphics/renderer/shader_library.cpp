// Reader of shader library files: a 12-byte header {"shdl", version 1, archive offset} followed by a tagged
// archive "slis" { "slib" { "targ", "shds" { "shad"... } }... }, read with io::TaggedUnarchiver. The file is
// outside input: every length, offset and count is checked against the bytes that hold it before anything
// is read.

#include "gfx/shader_registry.h"

#include "io/stream.h"
#include "io/tagged_unarchiver.h"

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

template<class T>
T load(const std::uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

// Why a search for a record that must be there failed: a damaged record, or none with the tag.
ShaderLibraryStatus shaderLibraryMissing(const io::TaggedUnarchiver& reader) {
    return reader.damaged() ? ShaderLibraryStatus::Truncated : ShaderLibraryStatus::BadArchive;
}

// Enters the container with `tag`: searching the whole frame (`next` false) or onwards from the last record
// passed.
ShaderLibraryStatus enterShaderContainer(io::TaggedUnarchiver& reader, std::uint32_t tag, bool next,
                                         std::uint32_t* entries) {
    io::TaggedUnarchiver::RecordHeader header;
    if (!(next ? reader.findNextTag(tag, &header) : reader.findTag(tag, &header))) {
        return shaderLibraryMissing(reader);
    }
    return reader.enterContainer(header, entries) ? ShaderLibraryStatus::Ok : ShaderLibraryStatus::BadArchive;
}

// The stream stands inside the "shds" container of `count` entries.
ShaderLibraryStatus readShaders(io::TaggedUnarchiver& reader, io::IReadStream& stream, std::uint32_t count,
                                ShaderRecordVisitor visit, void* user) {
    for (std::uint32_t i = 0; i < count; ++i) {
        io::TaggedUnarchiver::RecordHeader shader;
        if (!reader.findNextTag(kTagShader, &shader)) {
            // The count promised more records than the container holds.
            return shaderLibraryMissing(reader);
        }
        if ((shader.type & (io::kArchiveCompressedBit | io::kArchiveExtraWordBit)) != 0) {
            return ShaderLibraryStatus::BadArchive;
        }
        const void* record = stream.map(shader.size);
        if (record == nullptr) {
            return ShaderLibraryStatus::Truncated;
        }
        const bool valid = validateShaderRecord(record, shader.size);
        if (valid) {
            visit(user, record, shader.size);
        }
        stream.unmap(record);
        if (!valid) {
            return ShaderLibraryStatus::BadRecord;
        }
    }
    return ShaderLibraryStatus::Ok;
}

// The stream stands inside a "slib" container.
ShaderLibraryStatus readLibrary(io::TaggedUnarchiver& reader, io::IReadStream& stream, std::uint32_t apiTag,
                                ShaderRecordVisitor visit, void* user) {
    std::uint32_t size = 0;
    std::uint8_t type = 0;
    std::uint32_t api = 0;
    if (!reader.findRecord(kTagTarget, &size, &type, nullptr)) {
        return shaderLibraryMissing(reader);
    }
    if (size != 4 || (type & io::kArchiveCompressedBit) != 0 || reader.readPayload(&api, 4, 0) != 4) {
        return ShaderLibraryStatus::BadArchive;
    }
    if (api != apiTag) {
        return ShaderLibraryStatus::Ok; // another interface: its shaders are not read
    }
    // "shds" may come before or after "targ" inside the library.
    std::uint32_t count = 0;
    ShaderLibraryStatus s = enterShaderContainer(reader, kTagShaders, false, &count);
    if (s != ShaderLibraryStatus::Ok) {
        return s;
    }
    s = readShaders(reader, stream, count, visit, user);
    reader.endContainer();
    return s;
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
    // The reader only reads: the stream's write side is never used.
    io::BufferRWStream stream(const_cast<std::uint8_t*>(p + archive), size - archive);
    io::TaggedUnarchiver reader(&stream);
    io::TaggedUnarchiver::RecordHeader header;
    if (!reader.findTag(kTagLibraries, &header)) {
        return reader.damaged() ? ShaderLibraryStatus::Truncated : ShaderLibraryStatus::NoLibraries;
    }
    std::uint32_t libraries = 0;
    if (!reader.enterContainer(header, &libraries)) {
        return ShaderLibraryStatus::BadArchive;
    }
    for (std::uint32_t i = 0; i < libraries; ++i) {
        ShaderLibraryStatus s = enterShaderContainer(reader, kTagLibrary, true, nullptr);
        if (s != ShaderLibraryStatus::Ok) {
            return s;
        }
        s = readLibrary(reader, stream, apiTag, visit, user);
        reader.endContainer();
        if (s != ShaderLibraryStatus::Ok) {
            return s;
        }
    }
    return ShaderLibraryStatus::Ok;
}

} // namespace gfx
