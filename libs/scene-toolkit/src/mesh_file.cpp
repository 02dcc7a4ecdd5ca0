#include "scn/mesh_file.h"

#include "io/stream.h"
#include "io/tagged_archiver.h"
#include "io/tagged_unarchiver.h"
#include "scn/mesh_intersector.h"
#include "utils/four_cc.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace gfx {

namespace {

constexpr std::uint32_t kMeshFileMagic = utils::fourCC("mshf");
constexpr std::uint32_t kMeshFileTagIntersector = utils::fourCC("mbvh");
constexpr std::uint32_t kMeshFileTagMaterials = utils::fourCC("mtll");
constexpr std::uint32_t kMeshFileTagBasicMaterial = utils::fourCC("basc");
constexpr std::uint32_t kMeshFileTagIndices = utils::fourCC("idat");
constexpr std::uint32_t kMeshFileTagVertices = utils::fourCC("vdat");
constexpr std::uint32_t kMeshFileTagStreamDescs = utils::fourCC("vdsc");
constexpr std::uint32_t kMeshFileTagStreamBytes = utils::fourCC("vdel");
constexpr std::uint32_t kMeshFileTagPosition = utils::fourCC("pos_");
constexpr std::uint32_t kMeshFileTagNormal = utils::fourCC("nrm_");
constexpr std::uint32_t kMeshFileTagTexcoord = utils::fourCC("tniq");
constexpr std::uint32_t kMeshFileTagSubmeshes = utils::fourCC("mesh");
constexpr std::uint32_t kMeshFileStreamDescSize = 28;
constexpr std::uint32_t kMeshFileSubmeshSize = 56;
constexpr std::uint32_t kMeshFileBasicMaterialSize = 56;

template<class T>
T meshFileLoad(const std::uint8_t* bytes) {
    T value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

template<class T>
void meshFileStore(std::vector<std::uint8_t>& out, const T& value) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&value);
    out.insert(out.end(), bytes, bytes + sizeof value);
}

// A record's payload inside the parsed bytes; null when absent. Compressed records are not used in mesh
// files.
const std::uint8_t* meshFileMap(io::TaggedUnarchiver& in, std::uint32_t tag, std::uint32_t* size,
                                std::uint32_t* extra, const char** error) {
    std::uint8_t type = 0;
    const void* pointer = in.mapRecord(tag, size, &type, extra);
    if (pointer == nullptr && in.damaged()) {
        *error = "a record runs past the end of its container";
    }
    if (pointer != nullptr && (type & io::kArchiveCompressedBit) != 0) {
        *error = "a compressed record";
        return nullptr;
    }
    return static_cast<const std::uint8_t*>(pointer);
}

const char* meshFileParseMaterials(const std::uint8_t* bytes, std::uint32_t size, MeshFileContent& out) {
    if (size < 4) {
        return "the material list has no count";
    }
    const auto count = meshFileLoad<std::uint32_t>(bytes);
    std::uint64_t cursor = 4;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (cursor + 8 > size) {
            return "a material entry runs past the material list";
        }
        const auto tag = meshFileLoad<std::uint32_t>(bytes + cursor);
        const auto entrySize = meshFileLoad<std::uint32_t>(bytes + cursor + 4);
        // An entry shorter than its own header would never move the cursor on.
        if (entrySize < 8 || cursor + entrySize > size) {
            return "a material entry has a size outside the material list";
        }
        if (tag == kMeshFileTagBasicMaterial) {
            if (entrySize < kMeshFileBasicMaterialSize) {
                return "a basic material entry is too short";
            }
            const std::uint8_t* entry = bytes + cursor;
            MeshFileMaterial material{};
            std::memcpy(material.shader.bytes, entry + 12, 16);
            const auto* colour = entry + 28;
            const float alpha = meshFileLoad<float>(entry + 52);
            const float constants[11] = {meshFileLoad<float>(colour),
                                         meshFileLoad<float>(colour + 4),
                                         meshFileLoad<float>(colour + 8),
                                         alpha,
                                         meshFileLoad<float>(colour + 12),
                                         meshFileLoad<float>(colour + 16),
                                         meshFileLoad<float>(colour + 20),
                                         1.0f,
                                         0.0f,
                                         1.0f,
                                         0.0f};
            std::memcpy(material.constants, constants, sizeof constants);
            out.materials.push_back(material);
        }
        cursor += entrySize;
    }
    return nullptr;
}

const char* meshFileParseStreams(io::TaggedUnarchiver& in, MeshFileContent& out) {
    const char* error = nullptr;
    std::uint32_t descSize = 0;
    std::uint32_t descCount = 0;
    std::uint32_t bytesSize = 0;
    std::uint32_t unused = 0;
    const std::uint8_t* descs = meshFileMap(in, kMeshFileTagStreamDescs, &descSize, &descCount, &error);
    const std::uint8_t* streamBytes = meshFileMap(in, kMeshFileTagStreamBytes, &bytesSize, &unused, &error);
    if (error != nullptr) {
        return error;
    }
    if (descs == nullptr || streamBytes == nullptr) {
        return nullptr; // no vertex data
    }
    if (static_cast<std::uint64_t>(descCount) * kMeshFileStreamDescSize > descSize) {
        return "the stream descriptors run past their record";
    }
    for (std::uint32_t i = 0; i < descCount; ++i) {
        const std::uint8_t* desc = descs + static_cast<std::uint64_t>(i) * kMeshFileStreamDescSize;
        const auto tag = meshFileLoad<std::uint32_t>(desc + 4);
        const auto stride = meshFileLoad<std::uint32_t>(desc + 8);
        const auto offset = meshFileLoad<std::uint64_t>(desc + 12);
        const auto size = meshFileLoad<std::uint64_t>(desc + 20);
        MeshFileStream* stream = tag == kMeshFileTagPosition   ? &out.position
                                 : tag == kMeshFileTagNormal   ? &out.normal
                                 : tag == kMeshFileTagTexcoord ? &out.texcoord
                                                               : nullptr;
        if (stream == nullptr) {
            continue;
        }
        if (offset > bytesSize || size > bytesSize - offset) {
            return "a vertex stream lies outside the stream bytes";
        }
        const std::uint32_t minStride = tag == kMeshFileTagTexcoord ? 8 : 12;
        if (stride < minStride || size > 0xFFFFFFFFu) {
            return "a vertex stream has a stride too small for its elements";
        }
        *stream = MeshFileStream{streamBytes + offset, size, stride};
    }
    if (out.position.data == nullptr) {
        out.position = out.normal = out.texcoord = MeshFileStream{};
        return nullptr; // drawn as nothing without positions
    }
    out.vertexCount = static_cast<std::uint32_t>(out.position.size / out.position.stride);
    const MeshFileStream* others[2] = {&out.normal, &out.texcoord};
    for (const MeshFileStream* stream : others) {
        if (stream->data != nullptr && stream->size / stream->stride < out.vertexCount) {
            return "a vertex stream holds fewer vertices than the positions";
        }
    }
    return nullptr;
}

std::uint32_t meshFileIndexAt(const MeshFileContent& content, std::uint64_t i) {
    const std::uint8_t* at = content.indices + i * content.indexSize;
    switch (content.indexSize) {
    case 1:
        return *at;
    case 2:
        return meshFileLoad<std::uint16_t>(at);
    default:
        return meshFileLoad<std::uint32_t>(at);
    }
}

} // namespace

std::vector<math::vec3> meshVertexNormals(const MeshFileContent& content) {
    std::vector<math::vec3> normals(content.vertexCount, math::vec3{0, 0, 0});
    auto position = [&](std::uint32_t v) {
        float xyz[3];
        std::memcpy(xyz, content.position.data + static_cast<std::uint64_t>(v) * content.position.stride,
                    sizeof xyz);
        return math::vec3{xyz[0], xyz[1], xyz[2]};
    };
    const std::uint64_t triangles = content.indices != nullptr ? content.indexCount / 3 : 0;
    for (std::uint64_t t = 0; t < triangles; ++t) {
        std::uint32_t corner[3];
        for (int c = 0; c < 3; ++c) {
            corner[c] = meshFileIndexAt(content, t * 3 + static_cast<std::uint64_t>(c));
        }
        if (corner[0] >= content.vertexCount || corner[1] >= content.vertexCount ||
            corner[2] >= content.vertexCount) {
            continue;
        }
        const math::vec3 a = position(corner[0]);
        const math::vec3 b = position(corner[1]);
        const math::vec3 c = position(corner[2]);
        const math::vec3 ab{b.x - a.x, b.y - a.y, b.z - a.z};
        const math::vec3 ac{c.x - a.x, c.y - a.y, c.z - a.z};
        // The cross product's length is twice the area: larger triangles weigh more.
        const math::vec3 face{ab.y * ac.z - ab.z * ac.y, ab.z * ac.x - ab.x * ac.z,
                              ab.x * ac.y - ab.y * ac.x};
        for (const std::uint32_t v : corner) {
            normals[v] = {normals[v].x + face.x, normals[v].y + face.y, normals[v].z + face.z};
        }
    }
    for (math::vec3& n : normals) {
        const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        n = length > 0.0f && std::isfinite(length) ? math::vec3{n.x / length, n.y / length, n.z / length}
                                                   : math::vec3{0, 0, 1};
    }
    return normals;
}

bool readMeshFileHeader(const void* data, std::uint64_t size, MeshFileHeader* out) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    if (size <= kMeshFileHeaderSize || meshFileLoad<std::uint32_t>(bytes) != kMeshFileMagic) {
        return false;
    }
    out->version = meshFileLoad<std::uint32_t>(bytes + 4);
    std::memcpy(&out->uuid, bytes + 8, 16);
    out->payloadSize = meshFileLoad<std::uint64_t>(bytes + 24);
    out->payloadOffset = meshFileLoad<std::uint64_t>(bytes + 32);
    return true;
}

const char* parseMeshFile(const void* data, std::uint64_t size, MeshFileContent& out) {
    out = MeshFileContent{};
    if (!readMeshFileHeader(data, size, &out.header)) {
        return "not a mesh file";
    }
    if (out.header.payloadOffset > size || out.header.payloadSize > size - out.header.payloadOffset) {
        return "the payload lies outside the file";
    }
    auto* payload =
        const_cast<std::uint8_t*>(static_cast<const std::uint8_t*>(data)) + out.header.payloadOffset;
    io::BufferRWStream stream(payload, out.header.payloadSize);
    io::TaggedUnarchiver in(&stream);
    const char* error = nullptr;
    std::uint32_t recordSize = 0;
    std::uint32_t extra = 0;

    out.intersector = meshFileMap(in, kMeshFileTagIntersector, &recordSize, &extra, &error);
    out.intersectorSize = out.intersector == nullptr ? 0 : recordSize;

    const std::uint8_t* materials = meshFileMap(in, kMeshFileTagMaterials, &recordSize, &extra, &error);
    if (error == nullptr && materials != nullptr) {
        error = meshFileParseMaterials(materials, recordSize, out);
    }

    const std::uint8_t* indices =
        error == nullptr ? meshFileMap(in, kMeshFileTagIndices, &recordSize, &extra, &error) : nullptr;
    if (error == nullptr && indices != nullptr) {
        if (recordSize < 5) {
            return "the index record has no count";
        }
        out.indexCount = meshFileLoad<std::uint32_t>(indices);
        out.indexSize = indices[4];
        if (out.indexSize != 1 && out.indexSize != 2 && out.indexSize != 4) {
            return "the index size is not 1, 2 or 4 bytes";
        }
        if (static_cast<std::uint64_t>(out.indexCount) * out.indexSize > recordSize - 5u) {
            return "the indices run past their record";
        }
        out.indices = indices + 5;
    }
    if (error != nullptr) {
        return error;
    }

    std::uint32_t containerEntries = 0;
    if (in.beginContainer(kMeshFileTagVertices, &containerEntries)) {
        error = meshFileParseStreams(in, out);
        in.endContainer();
        if (error != nullptr) {
            return error;
        }
    } else if (in.damaged()) {
        return "the vertex container runs past the payload";
    }
    // Every index names a vertex; without vertices the submeshes draw nothing and the indices are not used.
    if (out.vertexCount != 0) {
        for (std::uint64_t i = 0; i < out.indexCount; ++i) {
            if (meshFileIndexAt(out, i) >= out.vertexCount) {
                return "an index names a vertex past the vertex streams";
            }
        }
    }

    std::uint32_t submeshCount = 0;
    const std::uint8_t* submeshes =
        meshFileMap(in, kMeshFileTagSubmeshes, &recordSize, &submeshCount, &error);
    if (error != nullptr) {
        return error;
    }
    if (submeshes != nullptr) {
        if (static_cast<std::uint64_t>(submeshCount) * kMeshFileSubmeshSize > recordSize) {
            return "the submesh table runs past its record";
        }
        for (std::uint32_t i = 0; i < submeshCount; ++i) {
            const std::uint8_t* entry = submeshes + static_cast<std::uint64_t>(i) * kMeshFileSubmeshSize;
            MeshFileSubmesh submesh;
            submesh.materialIndex = meshFileLoad<std::uint32_t>(entry);
            submesh.firstIndex = meshFileLoad<std::uint32_t>(entry + 24);
            submesh.indexCount = meshFileLoad<std::uint32_t>(entry + 28);
            if (static_cast<std::uint64_t>(submesh.firstIndex) + submesh.indexCount > out.indexCount) {
                return "a submesh's index range runs past the indices";
            }
            if (!out.materials.empty() && submesh.materialIndex >= out.materials.size()) {
                return "a submesh names a material past the material list";
            }
            float centre[3];
            float half[3];
            std::memcpy(centre, entry + 32, sizeof centre);
            std::memcpy(half, entry + 44, sizeof half);
            submesh.bounds = {{centre[0] - half[0], centre[1] - half[1], centre[2] - half[2]},
                              {centre[0] + half[0], centre[1] + half[1], centre[2] + half[2]}};
            out.submeshes.push_back(submesh);
        }
    }
    return nullptr;
}

std::vector<std::uint8_t> writeMeshFile(const MeshFileSource& source) {
    io::DynamicBufferRWStream stream(nullptr, 65536, 1 << 20);
    io::TaggedArchiver archiver(&stream);
    if (source.withIntersector && !source.indices.empty()) {
        MeshIntersector intersector;
        meshIntersectorBuild(intersector, source.positions.data(),
                             static_cast<std::uint32_t>(source.positions.size()), source.indices.data(),
                             static_cast<std::uint32_t>(source.indices.size()));
        std::vector<std::uint8_t> bytes;
        meshIntersectorWrite(intersector, bytes);
        archiver.writeData(kMeshFileTagIntersector, bytes.data(), static_cast<std::uint32_t>(bytes.size()),
                           io::kArchiveRaw);
    }
    if (!source.materials.empty()) {
        std::vector<std::uint8_t> list;
        meshFileStore(list, static_cast<std::uint32_t>(source.materials.size()));
        for (const MeshFileSource::Material& material : source.materials) {
            meshFileStore(list, kMeshFileTagBasicMaterial);
            meshFileStore(list, kMeshFileBasicMaterialSize);
            meshFileStore(list, std::uint32_t{0});
            ShaderID shader;
            makeShaderID(shader, material.shader.c_str());
            list.insert(list.end(), shader.bytes, shader.bytes + 16);
            for (const float c : material.colour) {
                meshFileStore(list, c);
            }
            for (const float c : material.secondColour) {
                meshFileStore(list, c);
            }
            meshFileStore(list, material.alpha);
        }
        archiver.writeData(kMeshFileTagMaterials, list.data(), static_cast<std::uint32_t>(list.size()),
                           io::kArchiveRaw);
    }
    if (!source.indices.empty()) {
        std::vector<std::uint8_t> record;
        meshFileStore(record, static_cast<std::uint32_t>(source.indices.size()));
        record.push_back(static_cast<std::uint8_t>(source.bytesPerIndex));
        for (const std::uint32_t index : source.indices) {
            if (source.bytesPerIndex == 2) {
                meshFileStore(record, static_cast<std::uint16_t>(index));
            } else {
                meshFileStore(record, index);
            }
        }
        archiver.writeData(kMeshFileTagIndices, record.data(), static_cast<std::uint32_t>(record.size()),
                           io::kArchiveRaw);
    }
    if (!source.positions.empty()) {
        std::vector<std::uint8_t> descs;
        std::vector<std::uint8_t> bytes;
        auto addStream = [&](std::uint32_t tag, const void* data, std::uint64_t size, std::uint32_t stride) {
            meshFileStore(descs, std::uint32_t{0});
            meshFileStore(descs, tag);
            meshFileStore(descs, stride);
            meshFileStore(descs, static_cast<std::uint64_t>(bytes.size()));
            meshFileStore(descs, size);
            const auto* raw = static_cast<const std::uint8_t*>(data);
            bytes.insert(bytes.end(), raw, raw + size);
        };
        std::uint32_t count = 0;
        addStream(kMeshFileTagPosition, source.positions.data(), source.positions.size() * 12, 12);
        ++count;
        std::vector<math::vec3> normals = source.normals;
        normals.resize(source.positions.size(), math::vec3{0, 0, 1});
        addStream(kMeshFileTagNormal, normals.data(), normals.size() * 12, 12);
        ++count;
        if (!source.texcoords.empty()) {
            addStream(kMeshFileTagTexcoord, source.texcoords.data(), source.texcoords.size() * 8, 8);
            ++count;
        }
        archiver.beginContainer(kMeshFileTagVertices, 1);
        archiver.writeDataWithExtra(kMeshFileTagStreamDescs, count, descs.data(),
                                    static_cast<std::uint32_t>(descs.size()), io::kArchiveRaw);
        archiver.writeData(kMeshFileTagStreamBytes, bytes.data(), static_cast<std::uint32_t>(bytes.size()),
                           io::kArchiveRaw);
        archiver.endContainer();
    }
    std::vector<MeshFileSource::Submesh> submeshes = source.submeshes;
    if (submeshes.empty() && !source.indices.empty()) {
        submeshes.push_back({0, 0, static_cast<std::uint32_t>(source.indices.size())});
    }
    if (!submeshes.empty()) {
        std::vector<std::uint8_t> table;
        for (const MeshFileSource::Submesh& submesh : submeshes) {
            float min[3] = {std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
                            std::numeric_limits<float>::max()};
            float max[3] = {-min[0], -min[1], -min[2]};
            for (std::uint32_t i = submesh.firstIndex; i < submesh.firstIndex + submesh.indexCount; ++i) {
                const math::vec3& p = source.positions[source.indices[i]];
                const float v[3] = {p.x, p.y, p.z};
                for (int a = 0; a < 3; ++a) {
                    min[a] = std::min(min[a], v[a]);
                    max[a] = std::max(max[a], v[a]);
                }
            }
            meshFileStore(table, submesh.materialIndex);
            table.insert(table.end(), 20, 0);
            meshFileStore(table, submesh.firstIndex);
            meshFileStore(table, submesh.indexCount);
            for (int a = 0; a < 3; ++a) {
                meshFileStore(table, (min[a] + max[a]) / 2);
            }
            for (int a = 0; a < 3; ++a) {
                meshFileStore(table, (max[a] - min[a]) / 2);
            }
        }
        archiver.writeDataWithExtra(kMeshFileTagSubmeshes, static_cast<std::uint32_t>(submeshes.size()),
                                    table.data(), static_cast<std::uint32_t>(table.size()), io::kArchiveRaw);
    }
    const std::uint64_t payloadSize = stream.tell();
    std::vector<std::uint8_t> file;
    meshFileStore(file, kMeshFileMagic);
    meshFileStore(file, source.version);
    meshFileStore(file, source.uuid);
    meshFileStore(file, payloadSize);
    meshFileStore(file, static_cast<std::uint64_t>(kMeshFileHeaderSize));
    file.resize(kMeshFileHeaderSize + payloadSize);
    stream.seek(0, io::kSeekSet);
    stream.read(file.data() + kMeshFileHeaderSize, payloadSize);
    return file;
}

} // namespace gfx
