"""Writes the glTF models of the import tests into the folder given as the first argument.

quad.gltf: two primitives in one mesh: four vertices with the indices 0, 1, 2 (one vertex at (1, 2, 3),
normals (0, 1, 0)), and three vertices without indices; one material, no samplers.
escape.gltf: its buffer lies outside the model's folder. bad_index.gltf: an index past the vertices.
short_buffer.gltf: an accessor that runs past its buffer. samplers.gltf: quad.gltf with one sampler per
mip mode of the minification filters, unlit.gltf and bare.gltf: primitives without a material (see below). skinned.gltf, cycle.gltf and endless.gltf: see below.
huge_count.gltf, huge_texcoord.gltf, empty_buffer.glb, joint_past_skin.gltf, joint_far_past_skin.gltf: damaged
files that must be refused without a crash or a huge allocation (see below).
"""
import json
import os
import struct
import sys

out = sys.argv[1]
os.makedirs(out, exist_ok=True)


def floats(values):
    return struct.pack('<%df' % len(values), *values)


positions_a = [0, 0, 0, 1, 2, 3, 1, 0, 0, 0, 1, 0]
normals_a = [0, 1, 0] * 4
indices_a = struct.pack('<3H', 0, 1, 2) + b'\0\0'
positions_b = [0, 0, 1, 1, 0, 1, 0, 1, 1]
blob = floats(positions_a) + floats(normals_a) + indices_a + floats(positions_b)
views = [
    {"buffer": 0, "byteOffset": 0, "byteLength": 48},
    {"buffer": 0, "byteOffset": 48, "byteLength": 48},
    {"buffer": 0, "byteOffset": 96, "byteLength": 6},
    {"buffer": 0, "byteOffset": 104, "byteLength": 36},
]
accessors = [
    {"bufferView": 0, "componentType": 5126, "count": 4, "type": "VEC3", "min": [0, 0, 0], "max": [1, 2, 3]},
    {"bufferView": 1, "componentType": 5126, "count": 4, "type": "VEC3"},
    {"bufferView": 2, "componentType": 5123, "count": 3, "type": "SCALAR"},
    {"bufferView": 3, "componentType": 5126, "count": 3, "type": "VEC3", "min": [0, 0, 1], "max": [1, 1, 1]},
]


def model(buffer_uri, accessor_list, index_value=None):
    data = bytearray(blob)
    if index_value is not None:
        struct.pack_into('<H', data, 96, index_value)
    return {
        "asset": {"version": "2.0"},
        "buffers": [{"uri": buffer_uri, "byteLength": len(data)}],
        "bufferViews": views,
        "accessors": accessor_list,
        "materials": [{"pbrMetallicRoughness": {"baseColorFactor": [0.5, 0.25, 1, 1], "metallicFactor": 0.3,
                                                "roughnessFactor": 0.7}}],
        "meshes": [{"primitives": [
            {"attributes": {"POSITION": 0, "NORMAL": 1}, "indices": 2, "material": 0},
            {"attributes": {"POSITION": 3}, "material": 0},
        ]}],
    }, bytes(data)


def write(name, buffer_name, content, data):
    with open(os.path.join(out, name), 'w') as f:
        json.dump(content, f)
    target = os.path.normpath(os.path.join(out, buffer_name))
    os.makedirs(os.path.dirname(target), exist_ok=True)
    with open(target, 'wb') as f:
        f.write(data)


write('quad.gltf', 'quad.bin', *model('quad.bin', accessors))
write('escape.gltf', '../outside.bin', *model('../outside.bin', accessors))
write('bad_index.gltf', 'bad_index.bin', *model('bad_index.bin', accessors, index_value=9))
long_accessors = [dict(a) for a in accessors]
long_accessors[1]["count"] = 40
write('short_buffer.gltf', 'short_buffer.bin', *model('short_buffer.bin', long_accessors))

# unlit.gltf: the second primitive names no material; bare.gltf: the file has no materials at all.
unlit, unlit_data = model('unlit.bin', accessors)
del unlit["meshes"][0]["primitives"][1]["material"]
write('unlit.gltf', 'unlit.bin', unlit, unlit_data)
bare, bare_data = model('bare.bin', accessors)
del bare["materials"]
for primitive in bare["meshes"][0]["primitives"]:
    del primitive["material"]
write('bare.gltf', 'bare.bin', bare, bare_data)

# (minFilter, magFilter, wrapS, wrapT): no mipmaps and nearest; the two MIPMAP_NEAREST and the two MIPMAP_LINEAR
# filters; wrapping repeat, mirrored repeat and clamp.
sampler_cases = [(9728, 9728, 10497, 33071), (9984, 9729, 33648, 10497), (9985, 9729, 33071, 33071),
                 (9986, 9728, 10497, 10497), (9987, 9729, 33648, 33648)]
sampler_model, sampler_data = model('samplers.bin', accessors)
sampler_model["samplers"] = [{"minFilter": a, "magFilter": b, "wrapS": c, "wrapT": d} for a, b, c, d in sampler_cases]
write('samplers.gltf', 'samplers.bin', sampler_model, sampler_data)


def skinned_model():
    """Two joints, hip (at y = 1) and knee (y = 1 above the hip), an orange triangle bound to them and one animation of
    1 s: the hip turns 90 degrees about y, the knee moves from (0, 0, 0) to (2, 0, 0) and its scale keys are
    all (2, 3, 4)."""
    half = 0.5 ** 0.5
    positions = [0, 0, 0, 1, 0, 0, 0, 1, 0]
    joints = struct.pack('<12B', 0, 1, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0)
    weights = [0.5, 0.5, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0]
    inverse_binds = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -1, 0, 1,
                     1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -2, 0, 1]
    times = [0, 1]
    rotations = [0, 0, 0, 1, 0, half, 0, half]
    translations = [0, 0, 0, 2, 0, 0]
    scales = [2, 3, 4, 2, 3, 4]
    chunks = [floats(positions), joints, floats(weights), floats(inverse_binds), floats(times), floats(rotations),
             floats(translations), floats(scales)]
    kinds = [(5126, "VEC3", 3), (5121, "VEC4", 3), (5126, "VEC4", 3), (5126, "MAT4", 2), (5126, "SCALAR", 2),
             (5126, "VEC4", 2), (5126, "VEC3", 2), (5126, "VEC3", 2)]
    data = b''
    views = []
    accessor_list = []
    for chunk, (component, kind, count) in zip(chunks, kinds):
        views.append({"buffer": 0, "byteOffset": len(data), "byteLength": len(chunk)})
        accessor = {"bufferView": len(views) - 1, "componentType": component, "count": count, "type": kind}
        if kind == "SCALAR":
            accessor["min"] = [0]
            accessor["max"] = [1]
        accessor_list.append(accessor)
        data += chunk + b'\0' * (-len(chunk) % 4)
    return {
        "asset": {"version": "2.0"},
        "buffers": [{"uri": "skinned.bin", "byteLength": len(data)}],
        "bufferViews": views,
        "accessors": accessor_list,
        "nodes": [
            {"name": "hip", "translation": [0, 1, 0], "children": [1]},
            {"name": "knee", "translation": [0, 1, 0]},
            {"name": "body", "mesh": 0, "skin": 0},
        ],
        "materials": [{"pbrMetallicRoughness": {"baseColorFactor": [1, 0.6, 0.1, 1]}}],
        "meshes": [{"primitives": [{"attributes": {"POSITION": 0, "JOINTS_0": 1, "WEIGHTS_0": 2}, "material": 0}]}],
        "skins": [{"joints": [0, 1], "inverseBindMatrices": 3}],
        "animations": [{"name": "walk", "samplers": [
            {"input": 4, "output": 5}, {"input": 4, "output": 6}, {"input": 4, "output": 7}], "channels": [
            {"sampler": 0, "target": {"node": 0, "path": "rotation"}},
            {"sampler": 1, "target": {"node": 1, "path": "translation"}},
            {"sampler": 2, "target": {"node": 1, "path": "scale"}},
        ]}],
        "scenes": [{"nodes": [0, 2]}],
    }, data


skinned, skinned_data = skinned_model()
write('skinned.gltf', 'skinned.bin', skinned, skinned_data)
# cycle.gltf: the hip and the knee are each other's child.
cycle = json.loads(json.dumps(skinned))
cycle["nodes"][1]["children"] = [0]
write('cycle.gltf', 'cycle.bin', cycle, skinned_data)
# endless.gltf: an animation whose last key claims to lie a year ahead.
endless = json.loads(json.dumps(skinned))
endless["accessors"][4]["max"] = [3.2e7]
write('endless.gltf', 'endless.bin', endless, skinned_data)


def with_rotation_keys(component, scale):
    """skinned.gltf with its rotation keys normalised signed integers: the hip turns from 0 to -90 degrees."""
    half = 0.5 ** 0.5
    keys = [round(v * scale) for v in (0, 0, 0, 1, 0, -half, 0, half)]
    packed = struct.pack('<8' + ('h' if component == 5122 else 'b'), *keys)
    content = json.loads(json.dumps(skinned))
    data = skinned_data + packed + b'\0' * (-len(packed) % 4)
    content["bufferViews"].append({"buffer": 0, "byteOffset": len(skinned_data), "byteLength": len(packed)})
    content["accessors"][5].update(
        {"bufferView": len(content["bufferViews"]) - 1, "componentType": component, "normalized": True})
    content["buffers"][0]["byteLength"] = len(data)
    return content, data


# skinned_short.gltf, skinned_byte.gltf: the rotation keys as normalised SHORT and BYTE.
for name, component, scale in (('skinned_short', 5122, 32767), ('skinned_byte', 5120, 127)):
    content, data = with_rotation_keys(component, scale)
    content["buffers"][0]["uri"] = name + '.bin'
    write(name + '.gltf', name + '.bin', content, data)


def sparse_model():
    """quad.gltf with two sparse accessors: the third vertex of the second primitive replaced by (5, 6, 7), and
    normals without a buffer view (zeros) whose first element is replaced by (0, 0, 1)."""
    content, data = model('sparse.bin', [dict(a) for a in accessors])
    data = bytearray(data)
    chunks = [struct.pack('<B', 2), floats([5, 6, 7]), struct.pack('<B', 0), floats([0, 0, 1])]
    first_view = len(views)
    content["bufferViews"] = list(views)
    for chunk in chunks:
        content["bufferViews"].append({"buffer": 0, "byteOffset": len(data), "byteLength": len(chunk)})
        data += chunk + b'\0' * (-len(chunk) % 4)
    content["accessors"][3]["sparse"] = {
        "count": 1, "indices": {"bufferView": first_view, "componentType": 5121},
        "values": {"bufferView": first_view + 1}}
    content["accessors"][3]["max"] = [5, 6, 7]
    del content["accessors"][1]["bufferView"]
    content["accessors"][1]["sparse"] = {
        "count": 1, "indices": {"bufferView": first_view + 2, "componentType": 5121},
        "values": {"bufferView": first_view + 3}}
    content["buffers"][0]["byteLength"] = len(data)
    return content, bytes(data)


write('sparse.gltf', 'sparse.bin', *sparse_model())


def glb(content, data):
    """The binary form: the JSON chunk and the buffer as the BIN chunk."""
    content = json.loads(json.dumps(content))
    del content["buffers"][0]["uri"]
    text = json.dumps(content).encode()
    text += b' ' * (-len(text) % 4)
    data = data + b'\0' * (-len(data) % 4)
    chunks = struct.pack('<2I', len(text), 0x4E4F534A) + text + struct.pack('<2I', len(data), 0x004E4942) + data
    return b'glTF' + struct.pack('<2I', 2, 12 + len(chunks)) + chunks


# QUAD.GLB: quad.gltf in the binary form under an upper-case name; text.glb: the text form under a binary name.
with open(os.path.join(out, 'QUAD.GLB'), 'wb') as f:
    f.write(glb(*model('quad.bin', accessors)))
write('text.glb', 'text.bin', *model('text.bin', accessors))


# huge_count.gltf: a position accessor claiming 4,000,000,000 elements of its 48-byte view.
huge_count = [dict(a) for a in accessors]
huge_count[0]["count"] = 4000000000
write('huge_count.gltf', 'huge_count.bin', *model('huge_count.bin', huge_count))
# huge_texcoord.gltf: texture coordinates claiming 2^31 elements.
huge_texcoord, huge_texcoord_data = model('huge_texcoord.bin', [dict(a) for a in accessors])
huge_texcoord["accessors"].append({"bufferView": 0, "componentType": 5126, "count": 2 ** 31, "type": "VEC2"})
huge_texcoord["meshes"][0]["primitives"][0]["attributes"]["TEXCOORD_0"] = len(huge_texcoord["accessors"]) - 1
write('huge_texcoord.gltf', 'huge_texcoord.bin', huge_texcoord, huge_texcoord_data)
# empty_buffer.glb: the binary form whose buffer says byteLength 0 while its BIN chunk follows.
empty_content, empty_data = model('quad.bin', accessors)
empty_content["buffers"][0]["byteLength"] = 0
with open(os.path.join(out, 'empty_buffer.glb'), 'wb') as f:
    f.write(glb(empty_content, empty_data))
# joint_past_skin.gltf and joint_far_past_skin.gltf: a vertex bound to joint 2 and joint 200 of the two-joint skin.
for name, joint in (('joint_past_skin', 2), ('joint_far_past_skin', 200)):
    content = json.loads(json.dumps(skinned))
    content["buffers"][0]["uri"] = name + '.bin'
    data = bytearray(skinned_data)
    data[content["bufferViews"][1]["byteOffset"] + 4] = joint
    write(name + '.gltf', name + '.bin', content, bytes(data))
