// The path flattener, the stroker and the polygon tessellator over arbitrary numbers: every mesh they make
// must index only its own vertices, and no input may crash, hang or overrun a buffer.
#include "vg/allocator.h"
#include "vg/path.h"
#include "vg/stroker.h"
#include "vg/tessellator.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void checkMesh(const vg::Mesh& mesh) {
    for (std::uint32_t i = 0; i < mesh.m_NumIndices; ++i) {
        require(mesh.m_IndexBuffer[i] < mesh.m_NumVertices);
    }
}

struct Input {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos = 0;
    bool more() const { return pos < size; }
    std::uint8_t byte() { return pos < size ? data[pos++] : 0; }
    float number() {
        float f = 0;
        if (pos + 4 <= size) {
            std::memcpy(&f, data + pos, 4);
            pos += 4;
        }
        return f;
    }
};

// Builds a path from the input: an operation byte, then its numbers.
void buildPath(vg::Path& path, Input& in) {
    for (int ops = 0; ops < 64 && in.more(); ++ops) {
        switch (in.byte() % 10) {
        case 0:
            path.moveTo(in.number(), in.number());
            break;
        case 1:
            path.lineTo(in.number(), in.number());
            break;
        case 2:
            path.cubicTo(in.number(), in.number(), in.number(), in.number(), in.number(), in.number());
            break;
        case 3:
            path.quadraticTo(in.number(), in.number(), in.number(), in.number());
            break;
        case 4:
            path.arc(in.number(), in.number(), in.number(), in.number(), in.number(), in.byte() & 1);
            break;
        case 5:
            path.arcTo(in.number(), in.number(), in.number(), in.number(), in.number());
            break;
        case 6:
            path.roundedRect(in.number(), in.number(), in.number(), in.number(), in.number());
            break;
        case 7:
            path.ellipse(in.number(), in.number(), in.number(), in.number());
            break;
        case 8:
            path.roundedRectVarying(in.number(), in.number(), in.number(), in.number(), in.number(),
                                    in.number(), in.number(), in.number());
            break;
        default:
            path.closePath();
            break;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in{data, size};
    vg::Path* path = vg::createPath(vg::defaultAllocator());
    vg::Stroker* stroker = vg::createStroker(vg::defaultAllocator());
    const float scale = 0.5f + float(in.byte() % 8);
    path->reset(scale, 0.25f);
    stroker->reset(scale, 0.25f, 1.0f);
    buildPath(*path, in);
    const std::uint32_t flags = in.byte();
    const float width = float(in.byte()) * 0.25f;
    for (std::uint32_t s = 0; s < path->getNumSubPaths(); ++s) {
        const vg::SubPath& sp = path->getSubPaths()[s];
        const float* pts = path->getVertices() + sp.firstVertex * 2;
        require(sp.firstVertex + sp.numVertices <= path->getNumVertices());
        vg::Mesh mesh;
        if (sp.numVertices >= 2) {
            vg::strokePolyline(stroker, &mesh, pts, sp.numVertices, sp.isClosed, width, flags & 3,
                               (flags >> 2) & 3);
            checkMesh(mesh);
            vg::strokePolylineAA(stroker, &mesh, pts, sp.numVertices, sp.isClosed, 0xffffffff, width + 2.0f,
                                 flags & 3, (flags >> 2) & 3);
            checkMesh(mesh);
            vg::strokePolylineAAThin(stroker, &mesh, pts, sp.numVertices, sp.isClosed, 0xffffffff, flags & 3,
                                     (flags >> 2) & 3);
            checkMesh(mesh);
        }
        if (sp.numVertices >= 3 && sp.numVertices < 2000) {
            if (stroker->fillConcaveAA(&mesh, pts, sp.numVertices, 0xffffffff)) {
                checkMesh(mesh);
            }
            stroker->fillConvexAA(&mesh, pts, sp.numVertices, 0xffffffff);
            checkMesh(mesh);
        }
    }
    // All sub-paths as contours of one tessellation under the rule the input names.
    vg::Tessellator* tess = vg::Tessellator::create(nullptr);
    for (std::uint32_t s = 0; s < path->getNumSubPaths() && path->getNumVertices() < 2000; ++s) {
        const vg::SubPath& sp = path->getSubPaths()[s];
        tess->addContour(2, path->getVertices() + sp.firstVertex * 2, 8, int(sp.numVertices));
    }
    // Output kind and polygon size from the input as well; every element names existing vertices (or
    // neighbour faces) or is unused.
    const auto type = vg::ElementType((flags >> 4) % 3);
    const int polySize = 3 + int((flags >> 6) & 3) * 2;
    if (tess->tessellate(vg::WindingRule(flags % 5), type, polySize, 2, nullptr)) {
        const std::uint16_t* el = tess->getElements();
        const int count = tess->getElementCount();
        if (type == vg::ElementType::BoundaryContours) {
            for (int i = 0; i < count; ++i) {
                require(el[i * 2] + el[i * 2 + 1] <= tess->getVertexCount());
            }
        } else {
            const int stride = type == vg::ElementType::ConnectedPolygons ? polySize * 2 : polySize;
            for (int i = 0; i < count; ++i) {
                for (int k = 0; k < polySize; ++k) {
                    const std::uint16_t v = el[i * stride + k];
                    require(v == vg::kTessUndef ? k >= 3 : v < tess->getVertexCount());
                    if (stride > polySize) {
                        const std::uint16_t f = el[i * stride + polySize + k];
                        require(f == vg::kTessUndef || f < count);
                    }
                }
            }
        }
    }
    vg::Tessellator::destroy(tess);
    vg::destroyStroker(stroker);
    vg::destroyPath(path);
    return 0;
}
