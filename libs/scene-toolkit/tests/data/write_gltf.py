"""Writes the glTF models of the import tests into the folder given as the first argument.

quad.gltf: two primitives in one mesh: four vertices with the indices 0, 1, 2 (one vertex at (1, 2, 3),
normals (0, 1, 0)), and three vertices without indices; one material, no samplers.
escape.gltf: its buffer lies outside the model's folder. bad_index.gltf: an index past the vertices.
short_buffer.gltf: an accessor that runs past its buffer.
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
