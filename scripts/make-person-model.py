"""Writes the calibration's verification person, a binary glTF model, to the path given as the first argument
(products/calibration/data/calibration-toolkit/models/human/scene.glb).

A person 1.8 m tall standing on y = 0 (glTF is y-up), facing +z: legs, body and head as three boxes with
face normals. Two joints: "hips" at 0.9 m (the legs follow it) and "chest" 0.35 m above it (the body and
the head). Two animations: "idle" (2 s, the chest sways 3 degrees to either side) and "walk" (1 s, the hips
turn 10 degrees to either side)."""
import json
import math
import struct
import sys


def box(x0, x1, y0, y1, z0, z1, joint):
    faces = [  # normal, four corners counter-clockwise seen from outside
        ((1, 0, 0), [(x1, y0, z0), (x1, y1, z0), (x1, y1, z1), (x1, y0, z1)]),
        ((-1, 0, 0), [(x0, y0, z1), (x0, y1, z1), (x0, y1, z0), (x0, y0, z0)]),
        ((0, 1, 0), [(x0, y1, z0), (x0, y1, z1), (x1, y1, z1), (x1, y1, z0)]),
        ((0, -1, 0), [(x0, y0, z1), (x0, y0, z0), (x1, y0, z0), (x1, y0, z1)]),
        ((0, 0, 1), [(x0, y0, z1), (x1, y0, z1), (x1, y1, z1), (x0, y1, z1)]),
        ((0, 0, -1), [(x1, y0, z0), (x0, y0, z0), (x0, y1, z0), (x1, y1, z0)]),
    ]
    return [(corner, normal, joint) for normal, corners in faces for corner in corners]


vertices = (box(-0.18, 0.18, 0.0, 0.9, -0.12, 0.12, 0) + box(-0.22, 0.22, 0.9, 1.5, -0.13, 0.13, 1) +
            box(-0.1, 0.1, 1.52, 1.8, -0.1, 0.1, 1))
indices = []
for quad in range(len(vertices) // 4):
    a = 4 * quad
    indices += [a, a + 1, a + 2, a, a + 2, a + 3]


def floats(values):
    return struct.pack('<%df' % len(values), *values)


def quat_about(axis, degrees):
    half = math.radians(degrees) / 2
    s = math.sin(half)
    return [axis[0] * s, axis[1] * s, axis[2] * s, math.cos(half)]


positions = [c for v in vertices for c in v[0]]
normals = [c for v in vertices for c in v[1]]
joints = b''.join(struct.pack('<4B', v[2], 0, 0, 0) for v in vertices)
weights = [w for _ in vertices for w in (1, 0, 0, 0)]
inverse_binds = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -0.9, 0, 1,
                 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -1.25, 0, 1]
idle_times = [0, 1, 2]
idle_rotations = quat_about((0, 0, 1), -3) + quat_about((0, 0, 1), 3) + quat_about((0, 0, 1), -3)
walk_times = [0, 0.5, 1]
walk_rotations = quat_about((0, 1, 0), -10) + quat_about((0, 1, 0), 10) + quat_about((0, 1, 0), -10)
chunks = [
    (floats(positions), 5126, "VEC3", len(vertices)),
    (floats(normals), 5126, "VEC3", len(vertices)),
    (joints, 5121, "VEC4", len(vertices)),
    (floats(weights), 5126, "VEC4", len(vertices)),
    (struct.pack('<%dH' % len(indices), *indices), 5123, "SCALAR", len(indices)),
    (floats(inverse_binds), 5126, "MAT4", 2),
    (floats(idle_times), 5126, "SCALAR", 3),
    (floats(idle_rotations), 5126, "VEC4", 3),
    (floats(walk_times), 5126, "SCALAR", 3),
    (floats(walk_rotations), 5126, "VEC4", 3),
]
blob = b''
views = []
accessors = []
for data, component, kind, count in chunks:
    views.append({"buffer": 0, "byteOffset": len(blob), "byteLength": len(data)})
    accessor = {"bufferView": len(views) - 1, "componentType": component, "count": count, "type": kind}
    if len(accessors) == 0:
        accessor["min"] = [min(positions[i::3]) for i in range(3)]
        accessor["max"] = [max(positions[i::3]) for i in range(3)]
    if kind == "SCALAR" and component == 5126:
        values = struct.unpack('<%df' % count, data)
        accessor["min"] = [min(values)]
        accessor["max"] = [max(values)]
    accessors.append(accessor)
    blob += data + b'\0' * (-len(data) % 4)

model = {
    "asset": {"version": "2.0", "generator": "make-person-model.py"},
    "buffers": [{"byteLength": len(blob)}],
    "bufferViews": views,
    "accessors": accessors,
    "nodes": [
        {"name": "hips", "translation": [0, 0.9, 0], "children": [1]},
        {"name": "chest", "translation": [0, 0.35, 0]},
        {"name": "person", "mesh": 0, "skin": 0},
    ],
    "materials": [{"pbrMetallicRoughness": {"baseColorFactor": [0.95, 0.55, 0.1, 1], "metallicFactor": 0,
                                            "roughnessFactor": 0.8}}],
    "meshes": [{"name": "person", "primitives": [
        {"attributes": {"POSITION": 0, "NORMAL": 1, "JOINTS_0": 2, "WEIGHTS_0": 3}, "indices": 4, "material": 0}]}],
    "skins": [{"joints": [0, 1], "inverseBindMatrices": 5, "skeleton": 0}],
    "animations": [
        {"name": "idle", "samplers": [{"input": 6, "output": 7}],
         "channels": [{"sampler": 0, "target": {"node": 1, "path": "rotation"}}]},
        {"name": "walk", "samplers": [{"input": 8, "output": 9}],
         "channels": [{"sampler": 0, "target": {"node": 0, "path": "rotation"}}]},
    ],
    "scenes": [{"nodes": [0, 2]}],
    "scene": 0,
}
text = json.dumps(model, separators=(',', ':')).encode()
text += b' ' * (-len(text) % 4)
length = 12 + 8 + len(text) + 8 + len(blob)
with open(sys.argv[1], 'wb') as f:
    f.write(struct.pack('<4sII', b'glTF', 2, length))
    f.write(struct.pack('<I4s', len(text), b'JSON') + text)
    f.write(struct.pack('<I4s', len(blob), b'BIN\0') + blob)
