#include "scn/mesh_gltf.h"

#include "gfx/render_system.h"
#include "gfx/resource_context.h"
#include "gfx/shader_registry.h"
#include "io/io_manager.h"
#include "math/mat4.h"
#include "scn/image_ktx.h"

#include <tiny_gltf.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <new>

namespace gfx {

namespace {

// The first four bytes of a binary glTF file.
inline constexpr char kGltfBinaryMagic[4] = {'g', 'l', 'T', 'F'};

// The most elements a sparse accessor without a buffer view may have: no buffer bounds its zeros.
inline constexpr std::uint64_t kGltfMaxZeroElements = std::uint64_t{1} << 24;

struct GltfFiles {
    std::filesystem::path folder;
    io::IOManager* ioManager;
};

// Only files inside the model's folder: no absolute paths, no way up.
bool gltfInsideFolder(const GltfFiles& files, const std::string& path, std::filesystem::path* out) {
    const std::filesystem::path wanted = std::filesystem::path(path).lexically_normal();
    const std::filesystem::path relative = wanted.lexically_relative(files.folder);
    if (relative.empty() || relative.is_absolute() || *relative.begin() == "..") {
        return false;
    }
    *out = wanted;
    return true;
}

bool gltfFileExists(const std::string& path, void* user) {
    std::filesystem::path inside;
    std::error_code error;
    return gltfInsideFolder(*static_cast<GltfFiles*>(user), path, &inside) &&
           std::filesystem::is_regular_file(inside, error);
}

std::string gltfExpandPath(const std::string& path, void*) {
    return path;
}

bool gltfReadFile(std::vector<unsigned char>* out, std::string* error, const std::string& path, void* user) {
    auto* files = static_cast<GltfFiles*>(user);
    std::filesystem::path inside;
    if (!gltfInsideFolder(*files, path, &inside)) {
        *error = "a file outside the model's folder: " + path;
        return false;
    }
    io::OpenFile file = files->ioManager->openFile(inside.c_str(), io::kIOFlagRead);
    if (file.file == nullptr) {
        *error = "cannot open " + path;
        return false;
    }
    std::fseek(file.file, 0, SEEK_END);
    const long size = std::ftell(file.file);
    std::fseek(file.file, 0, SEEK_SET);
    out->resize(size > 0 ? static_cast<std::size_t>(size) : 0);
    const std::size_t read = out->empty() ? 0 : std::fread(out->data(), 1, out->size(), file.file);
    files->ioManager->closeFile(&file);
    if (size < 0 || read != out->size()) {
        *error = "cannot read " + path;
        return false;
    }
    return true;
}

bool gltfWriteFile(std::string* error, const std::string&, const std::vector<unsigned char>&, void*) {
    *error = "writing is not supported";
    return false;
}

// Images keep their encoded bytes; the texture loader decodes them.
bool gltfKeepImageBytes(tinygltf::Image* image, const int, std::string*, std::string*, int, int,
                        const unsigned char* bytes, int size, void*) {
    image->image.assign(bytes, bytes + size);
    image->width = 0;
    image->height = 0;
    return true;
}

// count elements of element bytes each, stride bytes apart, from byteOffset into a buffer view: false when
// they do not lie inside the view and its buffer; *out is their start.
bool gltfLocate(const tinygltf::Model& model, int viewIndex, std::uint64_t byteOffset, std::uint64_t count,
                std::uint64_t element, std::uint64_t stride, const unsigned char** out) {
    if (viewIndex < 0 || static_cast<std::size_t>(viewIndex) >= model.bufferViews.size()) {
        return false;
    }
    const tinygltf::BufferView& view = model.bufferViews[static_cast<std::size_t>(viewIndex)];
    if (view.buffer < 0 || static_cast<std::size_t>(view.buffer) >= model.buffers.size()) {
        return false;
    }
    const std::vector<unsigned char>& buffer = model.buffers[static_cast<std::size_t>(view.buffer)].data;
    if (view.byteOffset > buffer.size() || view.byteLength > buffer.size() - view.byteOffset ||
        stride < element ||
        (count != 0 &&
         (byteOffset > view.byteLength || (count - 1) > (view.byteLength - byteOffset) / stride ||
          (count - 1) * stride + element > view.byteLength - byteOffset))) {
        return false;
    }
    *out = buffer.data() + view.byteOffset + (count != 0 ? byteOffset : 0);
    return true;
}

// One component as a float. Normalised integers map as glTF 2.0 defines it: unsigned ones onto 0 to 1,
// signed ones onto -1 to 1, the lowest value (-128, -32768) clamped to -1.
bool gltfFloatComponent(int componentType, bool normalized, const unsigned char* at, float* value) {
    switch (componentType) {
    case TINYGLTF_COMPONENT_TYPE_FLOAT:
        std::memcpy(value, at, 4);
        return true;
    case TINYGLTF_COMPONENT_TYPE_BYTE: {
        const auto v = static_cast<std::int8_t>(*at);
        *value = normalized ? std::max(v / 127.0f, -1.0f) : v;
        return true;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
        *value = normalized ? *at / 255.0f : *at;
        return true;
    case TINYGLTF_COMPONENT_TYPE_SHORT: {
        std::int16_t v;
        std::memcpy(&v, at, 2);
        *value = normalized ? std::max(v / 32767.0f, -1.0f) : v;
        return true;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
        std::uint16_t v;
        std::memcpy(&v, at, 2);
        *value = normalized ? v / 65535.0f : v;
        return true;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: {
        std::uint32_t v;
        std::memcpy(&v, at, 4);
        *value = static_cast<float>(v);
        return true;
    }
    default:
        return false;
    }
}

// One unsigned integer component (an index), read whole: floats lose precision above 2^24.
bool gltfIndexComponent(int componentType, bool, const unsigned char* at, std::uint32_t* value) {
    if (componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE &&
        componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT &&
        componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT) {
        return false;
    }
    *value = 0;
    std::memcpy(value, at,
                static_cast<std::size_t>(
                    tinygltf::GetComponentSizeInBytes(static_cast<std::uint32_t>(componentType))));
    return true;
}

// Reads count elements of components each into out, element i at out[i * components].
template<class T, class Read>
bool gltfReadRun(const unsigned char* base, std::uint64_t stride, std::uint64_t count, int components,
                 int componentType, bool normalized, std::uint64_t componentSize, Read read, T* out) {
    for (std::uint64_t i = 0; i < count; ++i) {
        for (int c = 0; c < components; ++c) {
            if (!read(componentType, normalized,
                      base + i * stride + static_cast<std::uint64_t>(c) * componentSize,
                      out + i * static_cast<std::uint64_t>(components) + static_cast<std::uint64_t>(c))) {
                return false;
            }
        }
    }
    return true;
}

// A sparse accessor's substitutions over the elements already read (from its buffer view, or zeros).
template<class T, class Read>
bool gltfApplySparse(const tinygltf::Model& model, const tinygltf::Accessor& accessor, int components,
                     std::uint64_t componentSize, Read read, std::vector<T>* out) {
    const auto& sparse = accessor.sparse;
    if (sparse.count < 0 || static_cast<std::uint64_t>(sparse.count) > accessor.count ||
        sparse.indices.byteOffset < 0 || sparse.values.byteOffset < 0) {
        return false;
    }
    const auto count = static_cast<std::uint64_t>(sparse.count);
    const int indexSize =
        tinygltf::GetComponentSizeInBytes(static_cast<std::uint32_t>(sparse.indices.componentType));
    const std::uint64_t element = componentSize * static_cast<std::uint64_t>(components);
    if (indexSize <= 0) {
        return false;
    }
    const unsigned char* indexBase = nullptr;
    const unsigned char* valueBase = nullptr;
    if (count == 0) {
        return true;
    }
    if (!gltfLocate(model, sparse.indices.bufferView, static_cast<std::uint64_t>(sparse.indices.byteOffset),
                    count, static_cast<std::uint64_t>(indexSize), static_cast<std::uint64_t>(indexSize),
                    &indexBase) ||
        !gltfLocate(model, sparse.values.bufferView, static_cast<std::uint64_t>(sparse.values.byteOffset),
                    count, element, element, &valueBase)) {
        return false;
    }
    for (std::uint64_t k = 0; k < count; ++k) {
        std::uint32_t index = 0;
        if (!gltfIndexComponent(sparse.indices.componentType, false, indexBase + k * indexSize, &index) ||
            index >= accessor.count ||
            !gltfReadRun(valueBase + k * element, element, 1, components, accessor.componentType,
                         accessor.normalized, componentSize, read,
                         out->data() + static_cast<std::uint64_t>(index) * components)) {
            return false;
        }
    }
    return true;
}

// The elements of an accessor, checked against its buffer view and buffer: the view's elements, or zeros for
// a sparse accessor without a view, then the sparse substitutions.
template<class T, class Read>
bool gltfReadAccessor(const tinygltf::Model& model, int accessorIndex, int components, Read read,
                      std::vector<T>* out) {
    if (accessorIndex < 0 || static_cast<std::size_t>(accessorIndex) >= model.accessors.size()) {
        return false;
    }
    const tinygltf::Accessor& accessor = model.accessors[static_cast<std::size_t>(accessorIndex)];
    const int stored = tinygltf::GetNumComponentsInType(static_cast<std::uint32_t>(accessor.type));
    const int componentSize =
        tinygltf::GetComponentSizeInBytes(static_cast<std::uint32_t>(accessor.componentType));
    if (stored != components || componentSize <= 0 ||
        (accessor.bufferView < 0 && (!accessor.sparse.isSparse || accessor.count > kGltfMaxZeroElements))) {
        return false;
    }
    const auto size = static_cast<std::uint64_t>(componentSize);
    const std::uint64_t element = size * static_cast<std::uint64_t>(components);
    const std::uint64_t count = accessor.count;
    // The count is checked against the buffer view before anything is sized by it: a damaged count must
    // not ask for gigabytes.
    const unsigned char* base = nullptr;
    std::uint64_t stride = element;
    if (accessor.bufferView >= 0) {
        const tinygltf::BufferView* view =
            static_cast<std::size_t>(accessor.bufferView) < model.bufferViews.size()
                ? &model.bufferViews[static_cast<std::size_t>(accessor.bufferView)]
                : nullptr;
        stride = view != nullptr && view->byteStride != 0 ? view->byteStride : element;
        if (!gltfLocate(model, accessor.bufferView, accessor.byteOffset, count, element, stride, &base)) {
            return false;
        }
    }
    out->assign(count * static_cast<std::uint64_t>(components), T{});
    if (base != nullptr && !gltfReadRun(base, stride, count, components, accessor.componentType,
                                        accessor.normalized, size, read, out->data())) {
        return false;
    }
    return !accessor.sparse.isSparse || gltfApplySparse(model, accessor, components, size, read, out);
}

bool gltfReadFloats(const tinygltf::Model& model, int accessorIndex, int components,
                    std::vector<float>* out) {
    return gltfReadAccessor(model, accessorIndex, components, gltfFloatComponent, out);
}

bool gltfReadIndices(const tinygltf::Model& model, int accessorIndex, std::vector<std::uint32_t>* out) {
    return gltfReadAccessor(model, accessorIndex, 1, gltfIndexComponent, out);
}

math::vec3 gltfToZUp(float x, float y, float z) {
    return {x, -z, y};
}

ResourceHandle gltfFlatTexture(ResourceContext* context, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    std::vector<std::uint8_t> pixels(16 * 16 * 4);
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = r;
        pixels[i + 1] = g;
        pixels[i + 2] = b;
        pixels[i + 3] = 255;
    }
    ImageDescriptor desc;
    desc.desc.format = ERHIFormat::RGBA8_UNORM;
    desc.desc.width = 16;
    desc.desc.height = 16;
    RHISubresourceData data;
    data.data = pixels.data();
    data.rowPitch = 64;
    data.byteSize = pixels.size();
    data.slicePitch = pixels.size();
    return rsCreateImage(context, desc, &data, 1);
}

struct GltfGeometry {
    std::vector<math::vec3> positions, normals;
    std::vector<math::vec2> texcoords0, texcoords1;
    std::vector<std::array<std::uint8_t, 4>> joints;
    std::vector<std::array<float, 4>> weights;
    bool skinned = false; // some primitive carries joints and weights
    // Some primitive names no material (or none the file has): it takes the glTF default material, added
    // after the file's own.
    bool defaultMaterial = false;
    std::vector<std::uint32_t> indices;
    std::vector<MeshSubmesh> submeshes;
};

// The joints a mesh's JOINTS_0 values may name: those of the skins the nodes drawing it use (the fewest of
// them), else those of the first skin, which the renderer binds to a mesh no node skins. The joint matrices
// of an instance end there; a value past them would read beyond.
std::size_t gltfJointLimit(const tinygltf::Model& model, std::size_t meshIndex) {
    std::size_t limit = static_cast<std::size_t>(scn::kSkeletonMaxJoints);
    bool skinned = false;
    for (const tinygltf::Node& node : model.nodes) {
        if (node.mesh >= 0 && static_cast<std::size_t>(node.mesh) == meshIndex && node.skin >= 0 &&
            static_cast<std::size_t>(node.skin) < model.skins.size()) {
            limit = std::min(limit, model.skins[static_cast<std::size_t>(node.skin)].joints.size());
            skinned = true;
        }
    }
    if (!skinned && !model.skins.empty()) {
        limit = std::min(limit, model.skins[0].joints.size());
    }
    return limit;
}

const char* gltfReadGeometry(const tinygltf::Model& model, GltfGeometry& out) {
    for (std::size_t meshIndex = 0; meshIndex < model.meshes.size(); ++meshIndex) {
        const tinygltf::Mesh& mesh = model.meshes[meshIndex];
        const std::size_t jointLimit = gltfJointLimit(model, meshIndex);
        for (const tinygltf::Primitive& primitive : mesh.primitives) {
            MeshSubmesh submesh{};
            const bool named = primitive.material >= 0 &&
                               static_cast<std::size_t>(primitive.material) < model.materials.size();
            submesh.materialIndex = static_cast<std::uint32_t>(
                named ? static_cast<std::size_t>(primitive.material) : model.materials.size());
            out.defaultMaterial = out.defaultMaterial || !named;
            submesh.firstIndex = static_cast<std::uint32_t>(out.indices.size());
            const auto position = primitive.attributes.find("POSITION");
            if (position == primitive.attributes.end()) {
                out.submeshes.push_back(submesh);
                continue;
            }
            std::vector<float> values;
            if (!gltfReadFloats(model, position->second, 3, &values)) {
                return "a position accessor lies outside its buffer";
            }
            const auto base = static_cast<std::uint32_t>(out.positions.size());
            const auto count = static_cast<std::uint32_t>(values.size() / 3);
            math::aabb box{{FLT_MAX, FLT_MAX, FLT_MAX}, {-FLT_MAX, -FLT_MAX, -FLT_MAX}};
            for (std::uint32_t i = 0; i < count; ++i) {
                const math::vec3 p = gltfToZUp(values[i * 3], values[i * 3 + 1], values[i * 3 + 2]);
                out.positions.push_back(p);
                box.min = {std::min(box.min.x, p.x), std::min(box.min.y, p.y), std::min(box.min.z, p.z)};
                box.max = {std::max(box.max.x, p.x), std::max(box.max.y, p.y), std::max(box.max.z, p.z)};
            }
            submesh.bounds = count == 0 ? math::aabb{} : box;
            // Streams a primitive lacks are filled so that every stream stays parallel to the positions.
            const auto normal = primitive.attributes.find("NORMAL");
            if (normal != primitive.attributes.end()) {
                if (!gltfReadFloats(model, normal->second, 3, &values) || values.size() / 3 != count) {
                    return "a normal accessor does not match its positions or lies outside its buffer";
                }
                for (std::uint32_t i = 0; i < count; ++i) {
                    out.normals.push_back(gltfToZUp(values[i * 3], values[i * 3 + 1], values[i * 3 + 2]));
                }
            } else {
                out.normals.resize(out.positions.size(), math::vec3{0, 0, 1});
            }
            const char* sets[2] = {"TEXCOORD_0", "TEXCOORD_1"};
            std::vector<math::vec2>* targets[2] = {&out.texcoords0, &out.texcoords1};
            for (int s = 0; s < 2; ++s) {
                const auto texcoord = primitive.attributes.find(sets[s]);
                if (texcoord != primitive.attributes.end()) {
                    if (!gltfReadFloats(model, texcoord->second, 2, &values) || values.size() / 2 != count) {
                        return "a texture coordinate accessor does not match its positions or lies outside "
                               "its buffer";
                    }
                    for (std::uint32_t i = 0; i < count; ++i) {
                        targets[s]->push_back({values[i * 2], values[i * 2 + 1]});
                    }
                } else {
                    targets[s]->resize(out.positions.size(), math::vec2{0, 0});
                }
            }
            const auto joints = primitive.attributes.find("JOINTS_0");
            const auto weights = primitive.attributes.find("WEIGHTS_0");
            if (joints != primitive.attributes.end() && weights != primitive.attributes.end()) {
                std::vector<float> jointValues;
                if (!gltfReadFloats(model, joints->second, 4, &jointValues) ||
                    jointValues.size() / 4 != count || !gltfReadFloats(model, weights->second, 4, &values) ||
                    values.size() / 4 != count) {
                    return "a joint or weight accessor does not match its positions or lies outside its "
                           "buffer";
                }
                for (std::uint32_t i = 0; i < count; ++i) {
                    std::array<std::uint8_t, 4> joint{};
                    std::array<float, 4> weight{};
                    for (std::uint32_t c = 0; c < 4; ++c) {
                        const float value = jointValues[i * 4 + c];
                        if (!(value >= 0 && value < 4294967296.0f)) {
                            return "a joint index is not an unsigned integer";
                        }
                        // Even a joint of weight 0 is an index the skinning shader reads with.
                        if (!(value < static_cast<float>(jointLimit))) {
                            return "a joint index names a joint past its skin's joints";
                        }
                        joint[c] = static_cast<std::uint8_t>(value);
                        weight[c] = values[i * 4 + c];
                    }
                    out.joints.push_back(joint);
                    out.weights.push_back(weight);
                }
                out.skinned = true;
            } else {
                out.joints.resize(out.positions.size(), std::array<std::uint8_t, 4>{});
                out.weights.resize(out.positions.size(), std::array<float, 4>{1, 0, 0, 0});
            }
            std::vector<std::uint32_t> indices;
            if (primitive.indices >= 0) {
                if (!gltfReadIndices(model, primitive.indices, &indices)) {
                    return "an index accessor lies outside its buffer";
                }
            } else {
                // Without indices the vertices are the triangle list itself.
                for (std::uint32_t i = 0; i + 2 < count; i += 3) {
                    indices.insert(indices.end(), {i, i + 1, i + 2});
                }
            }
            for (const std::uint32_t index : indices) {
                if (index >= count) {
                    return "an index names a vertex past its primitive's vertices";
                }
                out.indices.push_back(index + base);
            }
            submesh.indexCount = static_cast<std::uint32_t>(indices.size());
            out.submeshes.push_back(submesh);
        }
    }
    if (!out.skinned) {
        out.joints.clear();
        out.weights.clear();
    }
    return out.positions.empty() ? "the model has no positions" : nullptr;
}

// M in glTF's Y-up frame as U · M · U⁻¹ in the Z-up frame, U mapping (x, y, z) to (x, -z, y).
math::mat4 gltfMatrixToZUp(const math::mat4& m) {
    math::mat4 u{};
    u.m[0] = 1;
    u.m[6] = 1;
    u.m[9] = -1;
    u.m[15] = 1;
    math::mat4 inverse;
    math::mat4Transpose(inverse, u);
    math::mat4 left;
    math::mat4Multiply(left, u, m);
    math::mat4 out;
    math::mat4Multiply(out, left, inverse);
    return out;
}

math::mat4 gltfNodeLocal(const tinygltf::Node& node) {
    math::mat4 out;
    if (node.matrix.size() == 16) {
        for (int i = 0; i < 16; ++i) {
            out.m[i] = static_cast<float>(node.matrix[static_cast<std::size_t>(i)]);
        }
        return out;
    }
    math::quat rotation{0, 0, 0, 1};
    if (node.rotation.size() == 4) {
        rotation = {static_cast<float>(node.rotation[0]), static_cast<float>(node.rotation[1]),
                    static_cast<float>(node.rotation[2]), static_cast<float>(node.rotation[3])};
    }
    math::mat4FromQuat(out, rotation);
    if (node.scale.size() == 3) {
        for (int column = 0; column < 3; ++column) {
            for (int row = 0; row < 3; ++row) {
                out.m[column * 4 + row] *= static_cast<float>(node.scale[static_cast<std::size_t>(column)]);
            }
        }
    }
    if (node.translation.size() == 3) {
        math::mat4SetTranslation(out, {static_cast<float>(node.translation[0]),
                                       static_cast<float>(node.translation[1]),
                                       static_cast<float>(node.translation[2])});
    }
    return out;
}

// Each node's parent (-1 for roots) and world transform; a child link out of range, a node with two parents
// or a cycle fails.
struct GltfNodeTree {
    std::vector<int> parents;
    std::vector<math::mat4> locals, worlds;
};

const char* gltfReadNodeTree(const tinygltf::Model& model, GltfNodeTree& out) {
    const std::size_t count = model.nodes.size();
    out.parents.assign(count, -1);
    for (std::size_t n = 0; n < count; ++n) {
        for (const int child : model.nodes[n].children) {
            if (child < 0 || static_cast<std::size_t>(child) >= count ||
                out.parents[static_cast<std::size_t>(child)] != -1 || static_cast<std::size_t>(child) == n) {
                return "a node names a child that does not exist or already has a parent";
            }
            out.parents[static_cast<std::size_t>(child)] = static_cast<int>(n);
        }
    }
    out.locals.resize(count);
    out.worlds.resize(count);
    for (std::size_t n = 0; n < count; ++n) {
        out.locals[n] = gltfNodeLocal(model.nodes[n]);
    }
    // Parents before children, from each root down: every world transform is its parent's times its own, so
    // a deep chain costs one product a node. A node no root reaches hangs on a cycle.
    std::vector<std::size_t> stack;
    std::size_t reachedCount = 0;
    for (std::size_t root = 0; root < count; ++root) {
        if (out.parents[root] != -1) {
            continue;
        }
        out.worlds[root] = out.locals[root];
        stack.push_back(root);
        while (!stack.empty()) {
            const std::size_t n = stack.back();
            stack.pop_back();
            ++reachedCount;
            for (const int child : model.nodes[n].children) {
                const auto c = static_cast<std::size_t>(child);
                math::mat4Multiply(out.worlds[c], out.worlds[n], out.locals[c]);
                stack.push_back(c);
            }
        }
    }
    if (reachedCount != count) {
        return "the node hierarchy has a cycle";
    }
    return nullptr;
}

struct GltfSkin {
    std::vector<int> jointNodes; // the skeleton's joint list: roots, each followed by its subtree
    std::vector<int> skinNodes;  // the skin's joints in file order
    std::vector<math::mat4> inverseBinds;
    math::mat4 rootFrame;
};

int gltfPositionIn(const std::vector<int>& list, int node) {
    const auto found = std::find(list.begin(), list.end(), node);
    return found == list.end() ? -1 : static_cast<int>(found - list.begin());
}

const char* gltfReadSkins(const tinygltf::Model& model, const GltfNodeTree& tree,
                          std::vector<GltfSkin>& out) {
    for (const tinygltf::Skin& skin : model.skins) {
        GltfSkin result;
        math::mat4Diagonal(result.rootFrame, 1.0f);
        if (skin.joints.size() > static_cast<std::size_t>(scn::kSkeletonMaxJoints)) {
            return "a skin's joint list is longer than 255 joints";
        }
        for (const int joint : skin.joints) {
            if (joint < 0 || static_cast<std::size_t>(joint) >= model.nodes.size()) {
                return "a skin names a joint that does not exist";
            }
            result.skinNodes.push_back(joint);
        }
        bool firstRoot = true;
        for (const int joint : result.skinNodes) {
            const int parent = tree.parents[static_cast<std::size_t>(joint)];
            if (parent >= 0 && gltfPositionIn(result.skinNodes, parent) >= 0) {
                continue;
            }
            if (firstRoot && parent >= 0) {
                result.rootFrame = tree.worlds[static_cast<std::size_t>(parent)];
            }
            firstRoot = false;
            std::vector<int> stack{joint};
            while (!stack.empty()) {
                const int node = stack.back();
                stack.pop_back();
                if (result.jointNodes.size() >= static_cast<std::size_t>(scn::kSkeletonMaxJoints)) {
                    return "a skin's joint list is longer than 255 joints";
                }
                result.jointNodes.push_back(node);
                const std::vector<int>& children = model.nodes[static_cast<std::size_t>(node)].children;
                stack.insert(stack.end(), children.rbegin(), children.rend());
            }
        }
        std::vector<float> values;
        if (skin.inverseBindMatrices >= 0) {
            if (!gltfReadFloats(model, skin.inverseBindMatrices, 16, &values) ||
                values.size() / 16 < result.skinNodes.size()) {
                return "a skin's inverse bind matrices do not match its joints or lie outside their buffer";
            }
        }
        for (std::size_t j = 0; j < result.skinNodes.size(); ++j) {
            math::mat4 bind;
            math::mat4Diagonal(bind, 1.0f);
            if (!values.empty()) {
                std::memcpy(bind.m, values.data() + j * 16, sizeof bind.m);
            }
            result.inverseBinds.push_back(gltfMatrixToZUp(bind));
        }
        out.push_back(std::move(result));
    }
    return nullptr;
}

struct GltfClip {
    std::string name;
    float duration = 0;
    std::int32_t frameCount = 0;
    std::vector<scn::AnimationChannel> channels;
    std::vector<std::vector<float>> values;
};

inline constexpr float kGltfFrameInterval = 1.0f / 30.0f;
inline constexpr double kGltfMaxDuration = 3600.0; // an hour of frames; anything longer is a damaged file

// One channel resampled at 30 frames a second from its keys, converted to Z-up.
void gltfResample(const std::vector<float>& times, const std::vector<float>& keys, int components,
                  const scn::AnimationChannel& channel, std::int32_t frameCount, std::vector<float>& out) {
    out.assign(static_cast<std::size_t>(frameCount) * channel.stride, 0.0f);
    if (times.empty()) {
        return;
    }
    // Frames go forward in time, so the key before each frame only moves forward: one pass over the keys.
    std::size_t k0 = 0;
    for (std::int32_t f = 0; f < frameCount; ++f) {
        const float t = static_cast<float>(f) / 30.0f;
        while (k0 + 1 < times.size() && times[k0 + 1] <= t) {
            ++k0;
        }
        const std::size_t k1 = t < times[0] ? 0 : std::min(k0 + 1, times.size() - 1);
        const float span = times[k1] - times[k0];
        const float blend = span > 0 ? std::clamp((t - times[k0]) / span, 0.0f, 1.0f) : 0.0f;
        const float* a = keys.data() + k0 * static_cast<std::size_t>(components);
        const float* b = keys.data() + k1 * static_cast<std::size_t>(components);
        float* frame = out.data() + static_cast<std::size_t>(f) * channel.stride;
        auto lerp = [blend](float x, float y) { return x + (y - x) * blend; };
        switch (channel.kind) {
        case scn::AnimationChannel::Rotation: {
            auto normalised = [](const float* q) {
                const float length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
                return length > 0 ? math::quat{q[0] / length, q[1] / length, q[2] / length, q[3] / length}
                                  : math::quat{0, 0, 0, 1};
            };
            const math::quat q = scn::quatSlerp(normalised(a), normalised(b), blend);
            frame[0] = q.x;
            frame[1] = -q.z;
            frame[2] = q.y;
            frame[3] = q.w;
            break;
        }
        case scn::AnimationChannel::Translation: {
            const math::vec3 p = gltfToZUp(lerp(a[0], b[0]), lerp(a[1], b[1]), lerp(a[2], b[2]));
            frame[0] = p.x;
            frame[1] = p.y;
            frame[2] = p.z;
            break;
        }
        default:
            for (std::uint16_t c = 0; c < channel.stride; ++c) {
                frame[c] = lerp(a[c], b[c]);
            }
            break;
        }
    }
}

const char* gltfReadAnimations(const tinygltf::Model& model, const std::vector<GltfSkin>& skins,
                               std::vector<GltfClip>& out) {
    const std::vector<int> joints = skins.empty() ? std::vector<int>{} : skins[0].jointNodes;
    for (const tinygltf::Animation& animation : model.animations) {
        GltfClip clip;
        clip.name = animation.name;
        double duration = 0;
        for (const tinygltf::AnimationSampler& sampler : animation.samplers) {
            if (sampler.input >= 0 && static_cast<std::size_t>(sampler.input) < model.accessors.size()) {
                const auto& maxValues = model.accessors[static_cast<std::size_t>(sampler.input)].maxValues;
                if (!maxValues.empty()) {
                    duration = std::max(duration, maxValues[0]);
                }
            }
        }
        if (!(duration <= kGltfMaxDuration)) {
            return "an animation is longer than an hour";
        }
        clip.duration = static_cast<float>(duration);
        clip.frameCount = static_cast<std::int32_t>(duration * 30.0);
        for (const tinygltf::AnimationChannel& source : animation.channels) {
            if (source.sampler < 0 || static_cast<std::size_t>(source.sampler) >= animation.samplers.size()) {
                return "an animation channel names a sampler that does not exist";
            }
            const tinygltf::AnimationSampler& sampler =
                animation.samplers[static_cast<std::size_t>(source.sampler)];
            if (sampler.output < 0 || static_cast<std::size_t>(sampler.output) >= model.accessors.size()) {
                return "an animation sampler names an accessor that does not exist";
            }
            const int components = tinygltf::GetNumComponentsInType(
                static_cast<std::uint32_t>(model.accessors[static_cast<std::size_t>(sampler.output)].type));
            scn::AnimationChannel channel{};
            const std::string& path = source.target_path;
            channel.kind = path == "translation" ? scn::AnimationChannel::Translation
                           : path == "rotation"  ? scn::AnimationChannel::Rotation
                           : path == "scale"     ? scn::AnimationChannel::Scale
                           : path == "weights"   ? 4
                                                 : 0;
            channel.stride = static_cast<std::uint16_t>(channel.kind == scn::AnimationChannel::Rotation ? 4
                                                        : channel.kind == scn::AnimationChannel::Scale
                                                            ? 1
                                                            : std::max(components, 1));
            // A target outside the first skin's joints gets -1, which sampling skips.
            channel.joint = gltfPositionIn(joints, source.target_node);
            const int needed = channel.kind == scn::AnimationChannel::Rotation      ? 4
                               : channel.kind == scn::AnimationChannel::Translation ? 3
                                                                                    : channel.stride;
            std::vector<float> times;
            std::vector<float> keys;
            if (components < needed || !gltfReadFloats(model, sampler.input, 1, &times) ||
                !gltfReadFloats(model, sampler.output, components, &keys) ||
                keys.size() / static_cast<std::size_t>(components) < times.size()) {
                return "an animation's keys do not match their times or lie outside their buffer";
            }
            std::vector<float> values;
            gltfResample(times, keys, components, channel, clip.frameCount, values);
            clip.channels.push_back(channel);
            clip.values.push_back(std::move(values));
        }
        out.push_back(std::move(clip));
    }
    return nullptr;
}

// Clips and skeletons in the animation context; clips without frames (shorter than one frame) are left out.
void gltfCreateAnimations(scn::AnimationContext* context, const std::vector<GltfClip>& clips,
                          const std::vector<GltfSkin>& skins, const tinygltf::Model& model,
                          const GltfNodeTree& tree, GltfImportResult& result) {
    for (const GltfClip& clip : clips) {
        const scn::AnimationClipDesc desc{clip.name.c_str(),
                                          clip.duration,
                                          kGltfFrameInterval,
                                          clip.frameCount,
                                          static_cast<std::int32_t>(clip.channels.size()),
                                          clip.channels.data()};
        scn::AnimationClip* created = scn::createAnimationClip(context, desc);
        if (created == nullptr) {
            continue;
        }
        for (std::size_t c = 0; c < clip.channels.size(); ++c) {
            float* values = scn::getClipTrackValues(created, static_cast<std::int32_t>(c));
            if (values != nullptr) {
                std::memcpy(values, clip.values[c].data(), clip.values[c].size() * sizeof(float));
            }
        }
        result.animations.push_back(created);
    }
    for (const GltfSkin& skin : skins) {
        scn::Skeleton* skeleton =
            scn::createSkeleton(context, static_cast<std::int32_t>(skin.skinNodes.size()),
                                static_cast<std::int32_t>(skin.jointNodes.size()));
        if (skeleton == nullptr) {
            continue;
        }
        const scn::SkeletonData data = scn::getSkeletonData(skeleton);
        for (std::size_t j = 0; j < skin.skinNodes.size(); ++j) {
            data.inverseBindMatrices[j] = skin.inverseBinds[j];
            data.jointIndices[j] = gltfPositionIn(skin.jointNodes, skin.skinNodes[j]);
            const std::string& name = model.nodes[static_cast<std::size_t>(skin.skinNodes[j])].name;
            std::memset(data.jointNames[j], 0, 32);
            std::memcpy(data.jointNames[j], name.data(), std::min<std::size_t>(name.size(), 31));
        }
        for (std::size_t j = 0; j < skin.jointNodes.size(); ++j) {
            const auto node = static_cast<std::size_t>(skin.jointNodes[j]);
            data.localRestMatrices[j] = gltfMatrixToZUp(tree.locals[node]);
            data.globalRestMatrices[j] = gltfMatrixToZUp(tree.worlds[node]);
            const int parent = gltfPositionIn(skin.jointNodes, tree.parents[node]);
            data.parents[j] = parent < 0 ? scn::kSkeletonNoParent : static_cast<std::uint8_t>(parent);
        }
        result.skeletons.push_back(skeleton);
    }
}

// Everything the import takes from the parsed file, checked; the first fault's description or null.
const char* gltfReadModel(const tinygltf::Model& model, GltfGeometry& geometry, GltfNodeTree& tree,
                          std::vector<GltfSkin>& skins, std::vector<GltfClip>& clips) {
    const char* error = gltfReadGeometry(model, geometry);
    if (error == nullptr) {
        error = gltfReadNodeTree(model, tree);
    }
    if (error == nullptr) {
        error = gltfReadSkins(model, tree, skins);
    }
    if (error == nullptr) {
        error = gltfReadAnimations(model, skins, clips);
    }
    return error;
}

std::uint32_t gltfWrap(int mode) {
    return mode == 10497 ? 1u : (mode == 33648 ? 2u : 0u);
}

// The mip mode of a minification filter: nearest for the *_MIPMAP_NEAREST filters, linear for the
// *_MIPMAP_LINEAR filters, none (level 0 only) for the others.
std::uint32_t gltfMipMode(int minFilter) {
    if (minFilter == 9984 || minFilter == 9985) {
        return kRHIMipNearest;
    }
    return minFilter == 9986 || minFilter == 9987 ? kRHIMipLinear : kRHIMipNone;
}

} // namespace

namespace {

// The parsed file and everything the import takes from it, checked.
struct GltfContent {
    tinygltf::Model model;
    GltfGeometry geometry;
    GltfNodeTree tree;
    std::vector<GltfSkin> skins;
    std::vector<GltfClip> clips;
};

bool gltfNoFileExists(const std::string&, void*) {
    return false;
}

bool gltfNoFileRead(std::vector<unsigned char>*, std::string* error, const std::string& path, void*) {
    *error = "files beside the model are not read here: " + path;
    return false;
}

// Parses the file's bytes (text or binary, told by the magic) with the given file access and checks them;
// the fault's description, empty when the content is good.
std::string gltfLoad(const std::vector<unsigned char>& bytes, const std::string& folder,
                     const tinygltf::FsCallbacks& fs, GltfContent& out) {
    if (bytes.empty() || bytes.size() > UINT32_MAX) {
        return "the model file is empty or too large";
    }
    tinygltf::TinyGLTF loader;
    loader.SetFsCallbacks(fs);
    loader.SetImageLoader(gltfKeepImageBytes, nullptr);
    std::string error;
    std::string warning;
    const bool binary = bytes.size() >= sizeof kGltfBinaryMagic &&
                        std::memcmp(bytes.data(), kGltfBinaryMagic, sizeof kGltfBinaryMagic) == 0;
    const auto size = static_cast<unsigned int>(bytes.size());
    bool parsed = false;
    try {
        parsed = binary
                     ? loader.LoadBinaryFromMemory(&out.model, &error, &warning, bytes.data(), size, folder)
                     : loader.LoadASCIIFromString(&out.model, &error, &warning,
                                                  reinterpret_cast<const char*>(bytes.data()), size, folder);
    } catch (const std::exception& thrown) {
        // The parser throws on some damaged files (a buffer of length 0 before a binary chunk).
        return std::string("the model could not be read: ") + thrown.what();
    }
    if (!parsed) {
        return error.empty() ? "the model could not be read" : error;
    }
    const char* readError = nullptr;
    try {
        readError = gltfReadModel(out.model, out.geometry, out.tree, out.skins, out.clips);
    } catch (const std::bad_alloc&) {
        readError = "the model is too large to import";
    }
    return readError != nullptr ? readError : std::string();
}

} // namespace

std::string checkGltf(const std::uint8_t* data, std::size_t size) {
    const std::vector<unsigned char> bytes(data, data + size);
    GltfContent content;
    return gltfLoad(bytes, std::string(),
                    {gltfNoFileExists, gltfExpandPath, gltfNoFileRead, gltfWriteFile, nullptr}, content);
}

GltfImportResult importGltf(const char* path, MeshManager& meshManager,
                            scn::AnimationContext* animationContext, io::IOManager* ioManager) {
    GltfImportResult result;
    GltfFiles files{std::filesystem::path(path).lexically_normal().parent_path(), ioManager};
    const std::string text = path;
    std::vector<unsigned char> bytes;
    if (!gltfReadFile(&bytes, &result.error, text, &files)) {
        return result;
    }
    GltfContent content;
    result.error = gltfLoad(bytes, std::filesystem::path(text).parent_path().string(),
                            {gltfFileExists, gltfExpandPath, gltfReadFile, gltfWriteFile, &files}, content);
    if (!result.error.empty()) {
        return result;
    }
    const tinygltf::Model& model = content.model;
    GltfGeometry& geometry = content.geometry;
    const GltfNodeTree& tree = content.tree;
    const std::vector<GltfSkin>& skins = content.skins;
    const std::vector<GltfClip>& clips = content.clips;
    Mesh* mesh = nullptr;
    const MeshId id = meshManager.createMesh(sys::uuid_t{}, &mesh);
    if (id == 0) {
        result.error = "no free mesh record";
        return result;
    }
    result.meshIds.push_back(id);
    if (animationContext != nullptr) {
        gltfCreateAnimations(animationContext, clips, skins, model, tree, result);
    }
    math::mat4Diagonal(result.rootTransform, 1.0f);
    if (!skins.empty()) {
        result.rootTransform = gltfMatrixToZUp(skins[0].rootFrame);
    }
    ResourceContext* context = rsAcquireResourceContext();

    const struct {
        const void* data;
        std::uint64_t size;
        std::uint32_t stride;
    } streams[kMeshStreamCount] = {{geometry.positions.data(), geometry.positions.size() * 12, 12},
                                   {geometry.normals.data(), geometry.normals.size() * 12, 12},
                                   {geometry.texcoords0.data(), geometry.texcoords0.size() * 8, 8},
                                   {geometry.texcoords1.data(), geometry.texcoords1.size() * 8, 8},
                                   {geometry.joints.data(), geometry.joints.size() * 4, 4},
                                   {geometry.weights.data(), geometry.weights.size() * 16, 16}};
    std::vector<std::uint8_t> vertices;
    for (int s = 0; s < kMeshStreamCount; ++s) {
        mesh->streamOffset[s] = vertices.size();
        mesh->streamStride[s] = streams[s].size == 0 ? 0 : streams[s].stride;
        const auto* bytes = static_cast<const std::uint8_t*>(streams[s].data);
        vertices.insert(vertices.end(), bytes, bytes + streams[s].size);
    }
    BufferDescriptor vertexDesc;
    vertexDesc.usage = 1;
    vertexDesc.sizeInBytes = vertices.size();
    vertexDesc.initialData = vertices.data();
    mesh->vertexBuffer = rsCreateBuffer(context, vertexDesc);
    mesh->resources.push_back(mesh->vertexBuffer);
    if (!geometry.indices.empty()) {
        BufferDescriptor indexDesc;
        indexDesc.type = 1;
        indexDesc.usage = 1;
        indexDesc.stride = 4;
        indexDesc.sizeInBytes = geometry.indices.size() * 4;
        indexDesc.initialData = geometry.indices.data();
        mesh->indexBuffer = rsCreateBuffer(context, indexDesc);
        mesh->indexSize = 4;
        mesh->resources.push_back(mesh->indexBuffer);
    }

    std::vector<ResourceHandle> images;
    for (const tinygltf::Image& image : model.images) {
        images.push_back(image.image.empty() ? RENDER_RESOURCE_INVALID
                                             : loadTextureFromMemory(context, image.image.data(),
                                                                     image.image.size(), nullptr));
        mesh->resources.push_back(images.back());
    }
    const ResourceHandle white = gltfFlatTexture(context, 255, 255, 255);
    const ResourceHandle flatNormal = gltfFlatTexture(context, 128, 128, 255);
    mesh->resources.push_back(white);
    mesh->resources.push_back(flatNormal);
    std::vector<ResourceHandle> samplers;
    // The default sampler maps no mip levels (mip mode 0, the description's default).
    for (const tinygltf::Sampler& sampler : model.samplers) {
        RHISamplerDesc desc;
        desc.addressU = static_cast<ERHIAddressMode>(gltfWrap(sampler.wrapS));
        desc.addressV = static_cast<ERHIAddressMode>(gltfWrap(sampler.wrapT));
        desc.minFilter = sampler.minFilter == 9728 || sampler.minFilter == 9984 || sampler.minFilter == 9986
                             ? ERHIFilter::Point
                             : ERHIFilter::Linear;
        desc.magFilter = sampler.magFilter == 9728 ? ERHIFilter::Point : ERHIFilter::Linear;
        desc.mipFilter = gltfMipMode(sampler.minFilter);
        samplers.push_back(rsCreateSampler(context, desc));
        mesh->resources.push_back(samplers.back());
    }
    if (samplers.empty()) {
        RHISamplerDesc desc;
        desc.addressU = desc.addressV = desc.addressW = ERHIAddressMode::Wrap;
        desc.mipFilter = kRHIMipNone;
        samplers.push_back(rsCreateSampler(context, desc));
        mesh->resources.push_back(samplers.back());
    }
    auto textureOf = [&](int textureIndex, ResourceHandle fallback) {
        if (textureIndex < 0 || static_cast<std::size_t>(textureIndex) >= model.textures.size()) {
            return fallback;
        }
        const int source = model.textures[static_cast<std::size_t>(textureIndex)].source;
        return source >= 0 && static_cast<std::size_t>(source) < images.size()
                   ? images[static_cast<std::size_t>(source)]
                   : fallback;
    };
    const ResourceHandle shader =
        rsFindShaderByID(makeShaderID(model.skins.empty() ? "mesh/default" : "skinned/pbr_mr"));
    std::vector<tinygltf::Material> materials = model.materials;
    if (geometry.defaultMaterial) {
        // White, fully metallic and rough, without textures.
        materials.emplace_back();
    }
    for (const tinygltf::Material& material : materials) {
        const tinygltf::PbrMetallicRoughness& pbr = material.pbrMetallicRoughness;
        float block[12] = {1, 1, 1, 1, 0, 0, 0, 1, 1, 1, 0, 0};
        for (std::size_t i = 0; i < 4 && i < pbr.baseColorFactor.size(); ++i) {
            block[i] = static_cast<float>(pbr.baseColorFactor[i]);
        }
        for (std::size_t i = 0; i < 3 && i < material.emissiveFactor.size(); ++i) {
            block[4 + i] = static_cast<float>(material.emissiveFactor[i]);
        }
        block[8] = static_cast<float>(pbr.metallicFactor);
        block[9] = static_cast<float>(pbr.roughnessFactor);
        const auto offset = static_cast<std::uint32_t>(mesh->constantData.size());
        mesh->constantData.resize(offset + sizeof block);
        std::memcpy(mesh->constantData.data() + offset, block, sizeof block);
        mesh->constantRanges.push_back({offset, sizeof block});
        ResourceDescriptorDescription binding;
        binding.imageCount = 5;
        binding.images[0].image = textureOf(pbr.baseColorTexture.index, white);
        binding.images[1].image = textureOf(pbr.metallicRoughnessTexture.index, white);
        binding.images[2].image = textureOf(material.normalTexture.index, flatNormal);
        binding.images[3].image = textureOf(material.occlusionTexture.index, white);
        binding.images[4].image = textureOf(material.emissiveTexture.index, white);
        binding.samplerCount = 1;
        const int baseTexture = pbr.baseColorTexture.index;
        const int samplerIndex =
            baseTexture >= 0 && static_cast<std::size_t>(baseTexture) < model.textures.size()
                ? model.textures[static_cast<std::size_t>(baseTexture)].sampler
                : -1;
        binding.samplers[0] = samplerIndex >= 0 && static_cast<std::size_t>(samplerIndex) < samplers.size()
                                  ? samplers[static_cast<std::size_t>(samplerIndex)]
                                  : samplers[0];
        mesh->resourceDescriptors.push_back(rsCreateResourceDescriptor(context, binding));
        mesh->resources.push_back(mesh->resourceDescriptors.back());
        mesh->shaders.push_back(shader);
    }
    mesh->submeshes = geometry.submeshes;
    const bool committed = rsCommitResourceContext(context);
    if (!committed) {
        result.error = "the resource context could not be committed";
    }
    return result;
}

} // namespace gfx
