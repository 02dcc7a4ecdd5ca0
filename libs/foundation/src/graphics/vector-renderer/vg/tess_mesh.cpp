#include "tess_mesh.h"

#include <algorithm>

namespace vg::tess {

namespace {

// Exchanges the Onext rings of a and b (and with them the Lnext loops): two rings become one, or one ring
// becomes two when a and b already share it.
void tessMeshExchange(HalfEdge* a, HalfEdge* b) {
    HalfEdge* aOnext = a->onext;
    HalfEdge* bOnext = b->onext;
    aOnext->sym->lnext = b;
    bOnext->sym->lnext = a;
    a->onext = bOnext;
    b->onext = aOnext;
}

std::uint32_t tessMeshBucket(std::uint32_t requested, std::uint32_t fallback) {
    return std::clamp(requested == 0 ? fallback : requested, 16u, 4096u);
}

} // namespace

void* TessMemory::tryAllocate(std::uint64_t bytes) const {
    if (bytes == 0 || bytes > 0xffffffffu) {
        return nullptr;
    }
    return m_Table.memalloc(m_Table.userData, static_cast<unsigned int>(bytes));
}

void* TessMemory::allocate(std::uint64_t bytes) const {
    void* p = tryAllocate(bytes);
    if (p == nullptr) {
        throw TessAbort{};
    }
    return p;
}

void* TessMemory::tryReallocate(void* ptr, std::uint64_t bytes) const {
    if (m_Table.memrealloc == nullptr || bytes == 0 || bytes > 0xffffffffu) {
        return nullptr;
    }
    return m_Table.memrealloc(m_Table.userData, ptr, static_cast<unsigned int>(bytes));
}

void TessMemory::release(void* ptr) const {
    if (ptr != nullptr) {
        m_Table.memfree(m_Table.userData, ptr);
    }
}

BucketPool::BucketPool(const TessMemory& memory, std::uint32_t itemSize, std::uint32_t itemsPerBucket)
    : m_Memory(memory), m_ItemSize(std::max<std::uint32_t>((itemSize + 7u) & ~7u, 8u)),
      m_ItemsPerBucket(itemsPerBucket) {}

BucketPool::~BucketPool() {
    while (m_Buckets != nullptr) {
        Bucket* next = m_Buckets->next;
        m_Memory.release(m_Buckets);
        m_Buckets = next;
    }
}

void* BucketPool::take() {
    if (m_Free != nullptr) {
        FreeItem* item = m_Free;
        m_Free = item->next;
        return item;
    }
    // Fresh items come from the newest bucket in order; only returned ones go through the free list.
    if (m_Fresh == m_FreshEnd) {
        auto* bucket = static_cast<Bucket*>(
            m_Memory.allocate(sizeof(Bucket) + static_cast<std::uint64_t>(m_ItemSize) * m_ItemsPerBucket));
        bucket->next = m_Buckets;
        m_Buckets = bucket;
        m_Fresh = reinterpret_cast<unsigned char*>(bucket + 1);
        m_FreshEnd = m_Fresh + static_cast<std::size_t>(m_ItemSize) * m_ItemsPerBucket;
    }
    void* item = m_Fresh;
    m_Fresh += m_ItemSize;
    return item;
}

void BucketPool::give(void* item) {
    auto* f = static_cast<FreeItem*>(item);
    f->next = m_Free;
    m_Free = f;
}

Mesh::Mesh(const TessAlloc& table)
    : m_Memory(table), m_Edges(m_Memory, sizeof(EdgePair), tessMeshBucket(table.meshEdgeBucketSize, 512)),
      m_Vertices(m_Memory, sizeof(Vertex), tessMeshBucket(table.meshVertexBucketSize, 512)),
      m_Faces(m_Memory, sizeof(Face), tessMeshBucket(table.meshFaceBucketSize, 256)) {
    m_VHead.next = m_VHead.prev = &m_VHead;
    m_FHead.next = m_FHead.prev = &m_FHead;
    m_EHead.next = &m_EHead;
    m_EHead.sym = &m_EHeadSym;
    m_EHeadSym.next = &m_EHeadSym;
    m_EHeadSym.sym = &m_EHead;
}

HalfEdge* Mesh::makeEdgePair(HalfEdge* eNext) {
    auto* pair = static_cast<EdgePair*>(m_Edges.take());
    HalfEdge* e = &pair->e;
    HalfEdge* eSym = &pair->eSym;
    // Keep eNext the first half of its pair, so that the list runs over first halves.
    if (eNext->sym < eNext) {
        eNext = eNext->sym;
    }
    HalfEdge* ePrev = eNext->sym->next;
    eSym->next = ePrev;
    ePrev->sym->next = e;
    e->next = eNext;
    eNext->sym->next = eSym;

    e->sym = eSym;
    e->onext = e;
    e->lnext = eSym;
    e->org = nullptr;
    e->lface = nullptr;
    e->activeRegion = nullptr;
    e->winding = 0;
    eSym->sym = e;
    eSym->onext = eSym;
    eSym->lnext = e;
    eSym->org = nullptr;
    eSym->lface = nullptr;
    eSym->activeRegion = nullptr;
    eSym->winding = 0;
    return e;
}

void Mesh::makeVertex(HalfEdge* eOrig, Vertex* vNext) {
    auto* v = static_cast<Vertex*>(m_Vertices.take());
    Vertex* vPrev = vNext->prev;
    v->prev = vPrev;
    vPrev->next = v;
    v->next = vNext;
    vNext->prev = v;
    v->anEdge = eOrig;
    v->coords[0] = v->coords[1] = v->coords[2] = 0.0f;
    v->s = v->t = 0.0f;
    v->pqHandle = 0;
    v->outIndex = kTessUndef;
    v->inIndex = kTessUndef;
    HalfEdge* e = eOrig;
    do {
        e->org = v;
        e = e->onext;
    } while (e != eOrig);
    ++m_VertexCount;
}

void Mesh::makeFace(HalfEdge* eOrig, Face* fNext) {
    auto* f = static_cast<Face*>(m_Faces.take());
    Face* fPrev = fNext->prev;
    f->prev = fPrev;
    fPrev->next = f;
    f->next = fNext;
    fNext->prev = f;
    f->anEdge = eOrig;
    f->trail = nullptr;
    f->outIndex = kTessUndef;
    f->marked = 0;
    // A face split off another starts with that face's inside flag.
    f->inside = fNext->inside;
    HalfEdge* e = eOrig;
    do {
        e->lface = f;
        e = e->lnext;
    } while (e != eOrig);
}

void Mesh::killEdge(HalfEdge* eDel) {
    if (eDel->sym < eDel) {
        eDel = eDel->sym;
    }
    HalfEdge* eNext = eDel->next;
    HalfEdge* ePrev = eDel->sym->next;
    eNext->sym->next = ePrev;
    ePrev->sym->next = eNext;
    m_Edges.give(eDel);
}

void Mesh::killVertex(Vertex* vDel, Vertex* newOrg) {
    HalfEdge* eStart = vDel->anEdge;
    HalfEdge* e = eStart;
    do {
        e->org = newOrg;
        e = e->onext;
    } while (e != eStart);
    vDel->prev->next = vDel->next;
    vDel->next->prev = vDel->prev;
    m_Vertices.give(vDel);
    --m_VertexCount;
}

void Mesh::killFace(Face* fDel, Face* newLface) {
    HalfEdge* eStart = fDel->anEdge;
    HalfEdge* e = eStart;
    do {
        e->lface = newLface;
        e = e->lnext;
    } while (e != eStart);
    fDel->prev->next = fDel->next;
    fDel->next->prev = fDel->prev;
    m_Faces.give(fDel);
}

HalfEdge* Mesh::makeEdge() {
    HalfEdge* e = makeEdgePair(&m_EHead);
    makeVertex(e, &m_VHead);
    makeVertex(e->sym, &m_VHead);
    makeFace(e, &m_FHead);
    return e;
}

// When eOrg and eDst have different origins, the two vertices become one and eDst's ring follows eOrg;
// when they share an origin, the ring splits in two and eDst gets a new vertex. The left faces are joined
// or split the same way.
void Mesh::splice(HalfEdge* eOrg, HalfEdge* eDst) {
    if (eOrg == eDst) {
        return;
    }
    const bool joiningVertices = eDst->org != eOrg->org;
    if (joiningVertices) {
        killVertex(eDst->org, eOrg->org);
    }
    const bool joiningLoops = eDst->lface != eOrg->lface;
    if (joiningLoops) {
        killFace(eDst->lface, eOrg->lface);
    }
    tessMeshExchange(eDst, eOrg);
    if (!joiningVertices) {
        makeVertex(eDst, eOrg->org);
        eOrg->org->anEdge = eOrg;
    }
    if (!joiningLoops) {
        makeFace(eDst, eOrg->lface);
        eOrg->lface->anEdge = eOrg;
    }
}

void Mesh::deleteEdge(HalfEdge* eDel) {
    HalfEdge* eDelSym = eDel->sym;
    bool joiningLoops = false;
    if (eDel->lface != eDel->rface()) {
        joiningLoops = true;
        killFace(eDel->lface, eDel->rface());
    }
    if (eDel->onext == eDel) {
        killVertex(eDel->org, nullptr);
    } else {
        eDel->rface()->anEdge = eDel->oprev();
        eDel->org->anEdge = eDel->onext;
        tessMeshExchange(eDel, eDel->oprev());
        if (!joiningLoops) {
            // The loop splits in two: one more face.
            makeFace(eDel, eDel->lface);
        }
    }
    if (eDelSym->onext == eDelSym) {
        killVertex(eDelSym->org, nullptr);
        killFace(eDelSym->lface, nullptr);
    } else {
        eDel->lface->anEdge = eDelSym->oprev();
        eDelSym->org->anEdge = eDelSym->onext;
        tessMeshExchange(eDelSym, eDelSym->oprev());
    }
    killEdge(eDel);
}

HalfEdge* Mesh::addEdgeVertex(HalfEdge* eOrg) {
    HalfEdge* eNew = makeEdgePair(eOrg);
    HalfEdge* eNewSym = eNew->sym;
    tessMeshExchange(eNew, eOrg->lnext);
    eNew->org = eOrg->dst();
    makeVertex(eNewSym, eNew->org);
    eNew->lface = eNewSym->lface = eOrg->lface;
    return eNew;
}

HalfEdge* Mesh::splitEdge(HalfEdge* eOrg) {
    HalfEdge* eNew = addEdgeVertex(eOrg)->sym;
    tessMeshExchange(eOrg->sym, eOrg->sym->oprev());
    tessMeshExchange(eOrg->sym, eNew);
    eOrg->sym->org = eNew->org;
    eNew->dst()->anEdge = eNew->sym;
    eNew->sym->lface = eOrg->rface();
    eNew->winding = eOrg->winding;
    eNew->sym->winding = eOrg->sym->winding;
    return eNew;
}

HalfEdge* Mesh::connect(HalfEdge* eOrg, HalfEdge* eDst) {
    HalfEdge* eNew = makeEdgePair(eOrg);
    HalfEdge* eNewSym = eNew->sym;
    bool joiningLoops = false;
    if (eDst->lface != eOrg->lface) {
        joiningLoops = true;
        killFace(eDst->lface, eOrg->lface);
    }
    tessMeshExchange(eNew, eOrg->lnext);
    tessMeshExchange(eNewSym, eDst);
    eNew->org = eOrg->dst();
    eNewSym->org = eDst->org;
    eNew->lface = eNewSym->lface = eOrg->lface;
    eOrg->lface->anEdge = eNewSym;
    if (!joiningLoops) {
        makeFace(eNew, eOrg->lface);
    }
    return eNew;
}

void Mesh::zapFace(Face* fZap) {
    HalfEdge* eStart = fZap->anEdge;
    HalfEdge* eNext = eStart->lnext;
    HalfEdge* e;
    do {
        e = eNext;
        eNext = e->lnext;
        e->lface = nullptr;
        if (e->rface() == nullptr) {
            if (e->onext == e) {
                killVertex(e->org, nullptr);
            } else {
                e->org->anEdge = e->onext;
                tessMeshExchange(e, e->oprev());
            }
            HalfEdge* eSym = e->sym;
            if (eSym->onext == eSym) {
                killVertex(eSym->org, nullptr);
            } else {
                eSym->org->anEdge = eSym->onext;
                tessMeshExchange(eSym, eSym->oprev());
            }
            killEdge(e);
        }
    } while (e != eStart);
    fZap->prev->next = fZap->next;
    fZap->next->prev = fZap->prev;
    m_Faces.give(fZap);
}

} // namespace vg::tess
