#include "tess_sweep.h"

#include "tess_geom.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace vg::tess {

namespace {

void tessSweepAddWinding(HalfEdge* eDst, const HalfEdge* eSrc) {
    eDst->winding += eSrc->winding;
    eDst->sym->winding += eSrc->sym->winding;
}

float tessSweepL1(const Vertex* u, const Vertex* v) {
    return std::fabs(u->s - v->s) + std::fabs(u->t - v->t);
}

// Adds to isect's coordinates the point of the edge (org, dst) nearest to where isect lies along it, with
// half the weight: two edges together give the crossing.
void tessSweepWeigh(Vertex* isect, const Vertex* org, const Vertex* dst) {
    const float t1 = tessSweepL1(org, isect);
    const float t2 = tessSweepL1(dst, isect);
    const float sum = t1 + t2;
    const float w0 = sum > 0.0f ? 0.5f * t2 / sum : 0.25f;
    const float w1 = sum > 0.0f ? 0.5f * t1 / sum : 0.25f;
    for (int i = 0; i < 3; ++i) {
        isect->coords[i] += w0 * org->coords[i] + w1 * dst->coords[i];
    }
}

} // namespace

bool windingInside(WindingRule rule, std::int32_t n) {
    switch (rule) {
    case WindingRule::Odd:
        return (n & 1) != 0;
    case WindingRule::NonZero:
        return n != 0;
    case WindingRule::Positive:
        return n > 0;
    case WindingRule::Negative:
        return n < 0;
    case WindingRule::AbsGeqTwo:
        return n >= 2 || n <= -2;
    }
    return false;
}

void edgeIntersect(const Vertex* o1, const Vertex* d1, const Vertex* o2, const Vertex* d2, Vertex* v) {
    // s first: each edge from left to right, the edge starting further left first.
    if (!vertLeq(o1, d1)) {
        std::swap(o1, d1);
    }
    if (!vertLeq(o2, d2)) {
        std::swap(o2, d2);
    }
    if (!vertLeq(o1, o2)) {
        std::swap(o1, o2);
        std::swap(d1, d2);
    }
    if (!vertLeq(o2, d1)) {
        v->s = (o2->s + d1->s) / 2.0f;
    } else if (vertLeq(d1, d2)) {
        double z1 = edgeEval(o1, o2, d1);
        double z2 = edgeEval(o2, d1, d2);
        if (z1 + z2 < 0.0) {
            z1 = -z1;
            z2 = -z2;
        }
        v->s = tessInterpolate(z1, o2->s, z2, d1->s);
    } else {
        double z1 = edgeSign(o1, o2, d1);
        double z2 = -edgeSign(o1, d2, d1);
        if (z1 + z2 < 0.0) {
            z1 = -z1;
            z2 = -z2;
        }
        v->s = tessInterpolate(z1, o2->s, z2, d2->s);
    }
    // Then t, the same way with the axes exchanged.
    if (!transLeq(o1, d1)) {
        std::swap(o1, d1);
    }
    if (!transLeq(o2, d2)) {
        std::swap(o2, d2);
    }
    if (!transLeq(o1, o2)) {
        std::swap(o1, o2);
        std::swap(d1, d2);
    }
    if (!transLeq(o2, d1)) {
        v->t = (o2->t + d1->t) / 2.0f;
    } else if (transLeq(d1, d2)) {
        double z1 = transEval(o1, o2, d1);
        double z2 = transEval(o2, d1, d2);
        if (z1 + z2 < 0.0) {
            z1 = -z1;
            z2 = -z2;
        }
        v->t = tessInterpolate(z1, o2->t, z2, d1->t);
    } else {
        double z1 = transSign(o1, o2, d1);
        double z2 = -transSign(o1, d2, d1);
        if (z1 + z2 < 0.0) {
            z1 = -z1;
            z2 = -z2;
        }
        v->t = tessInterpolate(z1, o2->t, z2, d2->t);
    }
}

Sweep::Sweep(Mesh& mesh, const TessMemory& memory, const TessAlloc& sizes, WindingRule rule)
    : m_Mesh(mesh), m_Rule(rule),
      m_DictNodes(memory, sizeof(DictNode),
                  std::clamp(sizes.dictNodeBucketSize == 0 ? 512u : sizes.dictNodeBucketSize, 16u, 4096u)),
      m_Regions(memory, sizeof(Region),
                std::clamp(sizes.regionBucketSize == 0 ? 256u : sizes.regionBucketSize, 16u, 4096u)),
      m_ExtraVertices(sizes.extraVertices < 9 ? 8 : sizes.extraVertices), m_Memory(memory) {
    m_DictHead.key = nullptr;
    m_DictHead.next = m_DictHead.prev = &m_DictHead;
}

// ---- edge dictionary ----

DictNode* Sweep::dictInsertBefore(DictNode* node, Region* key) {
    do {
        node = node->prev;
    } while (node->key != nullptr && !edgeLeq(node->key, key));
    auto* n = static_cast<DictNode*>(m_DictNodes.take());
    n->key = key;
    n->next = node->next;
    node->next->prev = n;
    n->prev = node;
    node->next = n;
    return n;
}

DictNode* Sweep::dictSearch(Region* key) {
    DictNode* node = &m_DictHead;
    do {
        node = node->next;
    } while (node->key != nullptr && !edgeLeq(key, node->key));
    return node;
}

void Sweep::dictDelete(DictNode* node) {
    node->next->prev = node->prev;
    node->prev->next = node->next;
    m_DictNodes.give(node);
}

// Whether reg1's upper edge lies below reg2's at the current event. Both edges cross the sweep line; an edge
// may end at the event.
bool Sweep::edgeLeq(const Region* reg1, const Region* reg2) const {
    const Vertex* ev = m_Event;
    const HalfEdge* e1 = reg1->eUp;
    const HalfEdge* e2 = reg2->eUp;
    if (e1->dst() == ev) {
        if (e2->dst() == ev) {
            if (vertLeq(e1->org, e2->org)) {
                return edgeSign(e2->dst(), e1->org, e2->org) <= 0.0;
            }
            return edgeSign(e1->dst(), e2->org, e1->org) >= 0.0;
        }
        return edgeSign(e2->dst(), ev, e2->org) <= 0.0;
    }
    if (e2->dst() == ev) {
        return edgeSign(e1->dst(), ev, e1->org) >= 0.0;
    }
    return edgeEval(e1->dst(), ev, e1->org) >= edgeEval(e2->dst(), ev, e2->org);
}

// ---- regions ----

void Sweep::deleteRegion(Region* reg) {
    reg->eUp->activeRegion = nullptr;
    dictDelete(reg->nodeUp);
    m_Regions.give(reg);
}

void Sweep::fixUpperEdge(Region* reg, HalfEdge* newEdge) {
    m_Mesh.deleteEdge(reg->eUp);
    reg->fixUpperEdge = false;
    reg->eUp = newEdge;
    newEdge->activeRegion = reg;
}

// The region above r; the upper sentinel has none. The walks below rely on the sentinel's edge ending the
// walk: reaching past it means the dictionary lost its order, and the tessellation ends with a failure
// instead of a read through the list head.
Region* Sweep::checkedRegionAbove(const Region* r) {
    Region* above = regionAbove(r);
    if (above == nullptr) {
        throw TessAbort{};
    }
    return above;
}

Region* Sweep::topLeftRegion(Region* reg) {
    const Vertex* org = reg->eUp->org;
    do {
        reg = checkedRegionAbove(reg);
    } while (reg->eUp->org == org);
    if (reg->fixUpperEdge) {
        HalfEdge* e = m_Mesh.connect(regionBelow(reg)->eUp->sym, reg->eUp->lnext);
        fixUpperEdge(reg, e);
        reg = regionAbove(reg);
    }
    return reg;
}

Region* Sweep::topRightRegion(Region* reg) {
    const Vertex* dst = reg->eUp->dst();
    do {
        reg = checkedRegionAbove(reg);
    } while (reg->eUp->dst() == dst);
    return reg;
}

Region* Sweep::addRegionBelow(Region* regAbove, HalfEdge* eNewUp) {
    auto* r = static_cast<Region*>(m_Regions.take());
    r->eUp = eNewUp;
    r->windingNumber = 0;
    r->inside = false;
    r->sentinel = false;
    r->dirty = false;
    r->fixUpperEdge = false;
    r->nodeUp = dictInsertBefore(regAbove->nodeUp, r);
    eNewUp->activeRegion = r;
    return r;
}

void Sweep::computeWinding(Region* reg) {
    reg->windingNumber = regionAbove(reg)->windingNumber + reg->eUp->winding;
    reg->inside = windingInside(m_Rule, reg->windingNumber);
}

// The region ends at the event: its face takes the region's inside flag.
void Sweep::finishRegion(Region* reg) {
    HalfEdge* e = reg->eUp;
    Face* f = e->lface;
    f->inside = reg->inside ? 1 : 0;
    f->anEdge = e;
    deleteRegion(reg);
}

// Finishes the regions from regFirst down to (not including) regLast, or while their upper edges start at
// the same vertex when regLast is null, putting those edges in ring order. Returns the last upper edge.
HalfEdge* Sweep::finishLeftRegions(Region* regFirst, Region* regLast) {
    Region* regPrev = regFirst;
    HalfEdge* ePrev = regFirst->eUp;
    while (regPrev != regLast) {
        regPrev->fixUpperEdge = false;
        Region* reg = regionBelow(regPrev);
        HalfEdge* e = reg->eUp;
        if (e->org != ePrev->org) {
            if (!reg->fixUpperEdge) {
                finishRegion(regPrev);
                break;
            }
            // The temporary edge below becomes a real one ending here.
            e = m_Mesh.connect(ePrev->lprev(), e->sym);
            fixUpperEdge(reg, e);
        }
        if (ePrev->onext != e) {
            m_Mesh.splice(e->oprev(), e);
            m_Mesh.splice(ePrev, e);
        }
        finishRegion(regPrev);
        ePrev = reg->eUp;
        regPrev = reg;
    }
    return ePrev;
}

// Adds regions for the right-going edges eFirst .. eLast (exclusive, in Onext order) of the event below
// regUp, puts them in ring order after eTopLeft and computes their winding numbers.
void Sweep::addRightEdges(Region* regUp, HalfEdge* eFirst, HalfEdge* eLast, HalfEdge* eTopLeft,
                          bool cleanUp) {
    HalfEdge* e = eFirst;
    do {
        addRegionBelow(regUp, e->sym);
        e = e->onext;
    } while (e != eLast);
    if (eTopLeft == nullptr) {
        eTopLeft = regionBelow(regUp)->eUp->rprev();
    }
    Region* regPrev = regUp;
    HalfEdge* ePrev = eTopLeft;
    bool firstTime = true;
    for (;;) {
        Region* reg = regionBelow(regPrev);
        e = reg->eUp->sym;
        if (e->org != ePrev->org) {
            break;
        }
        if (e->onext != ePrev) {
            m_Mesh.splice(e->oprev(), e);
            m_Mesh.splice(ePrev->oprev(), e);
        }
        reg->windingNumber = regPrev->windingNumber - e->winding;
        reg->inside = windingInside(m_Rule, reg->windingNumber);
        regPrev->dirty = true;
        if (!firstTime && checkForRightSplice(regPrev)) {
            // Two edges ran together: one carries both windings.
            tessSweepAddWinding(e, ePrev);
            deleteRegion(regPrev);
            m_Mesh.deleteEdge(ePrev);
        }
        firstTime = false;
        regPrev = reg;
        ePrev = e;
    }
    regPrev->dirty = true;
    if (cleanUp) {
        walkDirtyRegions(regPrev);
    }
}

void Sweep::spliceMerge(HalfEdge* e1, HalfEdge* e2) {
    m_Mesh.splice(e1, e2);
}

// The origins of the upper edges of regUp and the region below: when one lies on the other edge, splice it
// in there.
bool Sweep::checkForRightSplice(Region* regUp) {
    Region* regLo = regionBelow(regUp);
    HalfEdge* eUp = regUp->eUp;
    HalfEdge* eLo = regLo->eUp;
    if (vertLeq(eUp->org, eLo->org)) {
        if (edgeSign(eLo->dst(), eUp->org, eLo->org) > 0.0) {
            return false;
        }
        if (!vertEq(eUp->org, eLo->org)) {
            m_Mesh.splitEdge(eLo->sym);
            m_Mesh.splice(eUp, eLo->oprev());
            regUp->dirty = regLo->dirty = true;
        } else if (eUp->org != eLo->org) {
            // Two vertices at one point: merge them now, the queue keeps one.
            m_Queue->remove(eUp->org->pqHandle);
            spliceMerge(eLo->oprev(), eUp);
        }
    } else {
        if (edgeSign(eUp->dst(), eLo->org, eUp->org) < 0.0) {
            return false;
        }
        regionAbove(regUp)->dirty = regUp->dirty = true;
        m_Mesh.splitEdge(eUp->sym);
        m_Mesh.splice(eLo->oprev(), eUp);
    }
    return true;
}

// The same for the destinations of the two upper edges.
bool Sweep::checkForLeftSplice(Region* regUp) {
    Region* regLo = regionBelow(regUp);
    HalfEdge* eUp = regUp->eUp;
    HalfEdge* eLo = regLo->eUp;
    if (vertLeq(eUp->dst(), eLo->dst())) {
        if (edgeSign(eUp->dst(), eLo->dst(), eUp->org) < 0.0) {
            return false;
        }
        regionAbove(regUp)->dirty = regUp->dirty = true;
        HalfEdge* e = m_Mesh.splitEdge(eUp);
        m_Mesh.splice(eLo->sym, e);
        e->lface->inside = regUp->inside ? 1 : 0;
    } else {
        if (edgeSign(eLo->dst(), eUp->dst(), eLo->org) > 0.0) {
            return false;
        }
        regUp->dirty = regLo->dirty = true;
        HalfEdge* e = m_Mesh.splitEdge(eLo);
        m_Mesh.splice(eUp->lnext, eLo->sym);
        e->rface()->inside = regUp->inside ? 1 : 0;
    }
    return true;
}

// Whether the upper edges of regUp and the region below cross to the right of the event; a crossing becomes
// a new vertex in the queue. Returns true when it rebuilt the regions at the event (the caller stops).
bool Sweep::checkForIntersect(Region* regUp) {
    Region* regLo = regionBelow(regUp);
    HalfEdge* eUp = regUp->eUp;
    HalfEdge* eLo = regLo->eUp;
    Vertex* orgUp = eUp->org;
    Vertex* orgLo = eLo->org;
    Vertex* dstUp = eUp->dst();
    Vertex* dstLo = eLo->dst();
    if (orgUp == orgLo) {
        return false;
    }
    if (std::min(orgUp->t, dstUp->t) > std::max(orgLo->t, dstLo->t)) {
        return false;
    }
    if (vertLeq(orgUp, orgLo)) {
        if (edgeSign(dstLo, orgUp, orgLo) > 0.0) {
            return false;
        }
    } else if (edgeSign(dstUp, orgLo, orgUp) < 0.0) {
        return false;
    }

    Vertex isect{};
    edgeIntersect(dstUp, orgUp, dstLo, orgLo, &isect);
    if (vertLeq(&isect, m_Event)) {
        isect.s = m_Event->s;
        isect.t = m_Event->t;
    }
    const Vertex* orgMin = vertLeq(orgUp, orgLo) ? orgUp : orgLo;
    if (vertLeq(orgMin, &isect)) {
        isect.s = orgMin->s;
        isect.t = orgMin->t;
    }
    if (vertEq(&isect, orgUp) || vertEq(&isect, orgLo)) {
        checkForRightSplice(regUp);
        return false;
    }

    if ((!vertEq(dstUp, m_Event) && edgeSign(dstUp, m_Event, &isect) >= 0.0) ||
        (!vertEq(dstLo, m_Event) && edgeSign(dstLo, m_Event, &isect) <= 0.0)) {
        // The crossing is at the event, up to rounding.
        if (dstLo == m_Event) {
            // eUp passes through the event: split it there and add its right half to the event's edges.
            m_Mesh.splitEdge(eUp->sym);
            m_Mesh.splice(eLo->sym, eUp);
            regUp = topLeftRegion(regUp);
            eUp = regionBelow(regUp)->eUp;
            finishLeftRegions(regionBelow(regUp), regLo);
            addRightEdges(regUp, eUp->oprev(), eUp, eUp, true);
            return true;
        }
        if (dstUp == m_Event) {
            // eLo passes through the event.
            m_Mesh.splitEdge(eLo->sym);
            m_Mesh.splice(eUp->lnext, eLo->oprev());
            regLo = regUp;
            regUp = topRightRegion(regUp);
            HalfEdge* e = regionBelow(regUp)->eUp->rprev();
            regLo->eUp = eLo->oprev();
            eLo = finishLeftRegions(regLo, nullptr);
            addRightEdges(regUp, eLo->onext, eUp->rprev(), e, true);
            return true;
        }
        // Neither edge ends at the event: split the one passing on the wrong side of it at the event and
        // leave the splicing to connectRightVertex.
        if (edgeSign(dstUp, m_Event, &isect) >= 0.0) {
            regionAbove(regUp)->dirty = regUp->dirty = true;
            m_Mesh.splitEdge(eUp->sym);
            eUp->org->s = m_Event->s;
            eUp->org->t = m_Event->t;
        }
        if (edgeSign(dstLo, m_Event, &isect) <= 0.0) {
            regUp->dirty = regLo->dirty = true;
            m_Mesh.splitEdge(eLo->sym);
            eLo->org->s = m_Event->s;
            eLo->org->t = m_Event->t;
        }
        return false;
    }

    // The general case: both edges split at one new vertex that waits in the queue.
    m_Mesh.splitEdge(eUp->sym);
    m_Mesh.splitEdge(eLo->sym);
    m_Mesh.splice(eLo->oprev(), eUp);
    Vertex* v = eUp->org;
    v->s = isect.s;
    v->t = isect.t;
    v->pqHandle = m_Queue->insert(v);
    if (v->pqHandle == kTessQueueInvalid) {
        throw TessAbort{};
    }
    v->inIndex = kTessUndef;
    v->coords[0] = v->coords[1] = v->coords[2] = 0.0f;
    tessSweepWeigh(v, orgUp, dstUp);
    tessSweepWeigh(v, orgLo, dstLo);
    regionAbove(regUp)->dirty = regUp->dirty = regLo->dirty = true;
    return false;
}

void Sweep::walkDirtyRegions(Region* regUp) {
    Region* regLo = regionBelow(regUp);
    for (;;) {
        while (regLo->dirty) {
            regUp = regLo;
            regLo = regionBelow(regLo);
        }
        if (!regUp->dirty) {
            regLo = regUp;
            regUp = regionAbove(regUp);
            if (regUp == nullptr || !regUp->dirty) {
                return;
            }
        }
        regUp->dirty = false;
        HalfEdge* eUp = regUp->eUp;
        HalfEdge* eLo = regLo->eUp;
        if (eUp->dst() != eLo->dst() && checkForLeftSplice(regUp)) {
            // A temporary edge that got spliced is no longer needed.
            if (regLo->fixUpperEdge) {
                deleteRegion(regLo);
                m_Mesh.deleteEdge(eLo);
                regLo = regionBelow(regUp);
                eLo = regLo->eUp;
            } else if (regUp->fixUpperEdge) {
                deleteRegion(regUp);
                m_Mesh.deleteEdge(eUp);
                regUp = regionAbove(regLo);
                eUp = regUp->eUp;
            }
        }
        if (eUp->org != eLo->org) {
            if (eUp->dst() != eLo->dst() && !regUp->fixUpperEdge && !regLo->fixUpperEdge &&
                (eUp->dst() == m_Event || eLo->dst() == m_Event)) {
                if (checkForIntersect(regUp)) {
                    return;
                }
            } else {
                checkForRightSplice(regUp);
            }
        }
        if (eUp->org == eLo->org && eUp->dst() == eLo->dst()) {
            // Two edges between the same vertices: keep one with both windings.
            tessSweepAddWinding(eLo, eUp);
            deleteRegion(regUp);
            m_Mesh.deleteEdge(eUp);
            regUp = regionAbove(regLo);
        }
    }
}

// The event has left-going edges but no right-going ones: connect it to the right so that the region above
// and the region below stay monotone.
void Sweep::connectRightVertex(Region* regUp, HalfEdge* eBottomLeft) {
    HalfEdge* eTopLeft = eBottomLeft->onext;
    Region* regLo = regionBelow(regUp);
    HalfEdge* eUp = regUp->eUp;
    HalfEdge* eLo = regLo->eUp;
    bool degenerate = false;
    if (eUp->dst() != eLo->dst()) {
        checkForIntersect(regUp);
    }
    if (vertEq(eUp->org, m_Event)) {
        m_Mesh.splice(eTopLeft->oprev(), eUp);
        regUp = topLeftRegion(regUp);
        eTopLeft = regionBelow(regUp)->eUp;
        finishLeftRegions(regionBelow(regUp), regLo);
        degenerate = true;
    }
    if (vertEq(eLo->org, m_Event)) {
        m_Mesh.splice(eBottomLeft, eLo->oprev());
        eBottomLeft = finishLeftRegions(regLo, nullptr);
        degenerate = true;
    }
    if (degenerate) {
        addRightEdges(regUp, eBottomLeft->onext, eTopLeft, eTopLeft, true);
        return;
    }
    // A temporary edge to the nearer of the two right ends; a later event replaces it by a real one.
    HalfEdge* eNew = vertLeq(eLo->org, eUp->org) ? eLo->oprev() : eUp;
    eNew = m_Mesh.connect(eBottomLeft->lprev(), eNew);
    addRightEdges(regUp, eNew, eNew->onext, eNew->onext, false);
    eNew->sym->activeRegion->fixUpperEdge = true;
    walkDirtyRegions(regUp);
}

// The event lies on the upper edge of the region that contains it.
void Sweep::connectLeftDegenerate(Region* regUp, Vertex* vEvent) {
    HalfEdge* e = regUp->eUp;
    if (vertEq(e->org, vEvent)) {
        // e's origin has not been swept yet: merge the two and let the queue deliver it.
        spliceMerge(e, vEvent->anEdge);
        return;
    }
    if (!vertEq(e->dst(), vEvent)) {
        m_Mesh.splitEdge(e->sym);
        if (regUp->fixUpperEdge) {
            m_Mesh.deleteEdge(e->onext);
            regUp->fixUpperEdge = false;
        }
        m_Mesh.splice(vEvent->anEdge, e);
        sweepEvent(vEvent);
        return;
    }
    // The event coincides with e's destination, which was swept already: its right-going edges take the
    // event's edges in.
    regUp = topRightRegion(regUp);
    Region* reg = regionBelow(regUp);
    HalfEdge* eTopRight = reg->eUp->sym;
    HalfEdge* eTopLeft = eTopRight->onext;
    HalfEdge* eLast = eTopLeft;
    if (reg->fixUpperEdge) {
        deleteRegion(reg);
        m_Mesh.deleteEdge(eTopRight);
        eTopRight = eTopLeft->oprev();
    }
    m_Mesh.splice(vEvent->anEdge, eTopRight);
    if (!edgeGoesLeft(eTopLeft)) {
        eTopLeft = nullptr;
    }
    addRightEdges(regUp, eTopRight->onext, eLast, eTopLeft, true);
}

// The event has only right-going edges.
void Sweep::connectLeftVertex(Vertex* vEvent) {
    Region tmp{};
    tmp.eUp = vEvent->anEdge->sym;
    Region* regUp = dictSearch(&tmp)->key;
    if (regUp == nullptr) {
        throw TessAbort{};
    }
    Region* regLo = regionBelow(regUp);
    if (regLo == nullptr) {
        return;
    }
    HalfEdge* eUp = regUp->eUp;
    HalfEdge* eLo = regLo->eUp;
    if (edgeSign(eUp->dst(), vEvent, eUp->org) == 0.0) {
        connectLeftDegenerate(regUp, vEvent);
        return;
    }
    Region* reg = vertLeq(eLo->dst(), eUp->dst()) ? regUp : regLo;
    if (regUp->inside || reg->fixUpperEdge) {
        HalfEdge* eNew;
        if (reg == regUp) {
            eNew = m_Mesh.connect(vEvent->anEdge->sym, eUp->lnext);
        } else {
            eNew = m_Mesh.connect(eLo->dnext(), vEvent->anEdge)->sym;
        }
        if (reg->fixUpperEdge) {
            fixUpperEdge(reg, eNew);
        } else {
            computeWinding(addRegionBelow(regUp, eNew));
        }
        sweepEvent(vEvent);
    } else {
        addRightEdges(regUp, vEvent->anEdge, vEvent->anEdge, nullptr, true);
    }
}

void Sweep::sweepEvent(Vertex* vEvent) {
    m_Event = vEvent;
    HalfEdge* e = vEvent->anEdge;
    while (e->activeRegion == nullptr) {
        e = e->onext;
        if (e == vEvent->anEdge) {
            connectLeftVertex(vEvent);
            return;
        }
    }
    Region* regUp = topLeftRegion(e->activeRegion);
    Region* reg = regionBelow(regUp);
    HalfEdge* eTopLeft = reg->eUp;
    HalfEdge* eBottomLeft = finishLeftRegions(reg, nullptr);
    if (eBottomLeft->onext == eTopLeft) {
        connectRightVertex(regUp, eBottomLeft);
    } else {
        addRightEdges(regUp, eBottomLeft->onext, eTopLeft, eTopLeft, true);
    }
}

// ---- set-up and tear-down ----

// Edges of zero length go; so do contours left with one or two edges.
void Sweep::removeDegenerateEdges() {
    HalfEdge* eHead = m_Mesh.edgeHead();
    HalfEdge* eNext;
    for (HalfEdge* e = eHead->next; e != eHead; e = eNext) {
        eNext = e->next;
        HalfEdge* eLnext = e->lnext;
        if (vertEq(e->org, e->dst()) && e->lnext->lnext != e) {
            spliceMerge(eLnext, e);
            m_Mesh.deleteEdge(e);
            e = eLnext;
            eLnext = e->lnext;
        }
        if (eLnext->lnext == e) {
            if (eLnext != e) {
                if (eLnext == eNext || eLnext == eNext->sym) {
                    eNext = eNext->next;
                }
                m_Mesh.deleteEdge(eLnext);
            }
            if (e == eNext || e == eNext->sym) {
                eNext = eNext->next;
            }
            m_Mesh.deleteEdge(e);
        }
    }
}

void Sweep::initQueue(VertexQueue& queue) {
    Vertex* vHead = m_Mesh.vertexHead();
    for (Vertex* v = vHead->next; v != vHead; v = v->next) {
        v->pqHandle = queue.insertInitial(v);
        if (v->pqHandle == kTessQueueInvalid) {
            throw TessAbort{};
        }
    }
    queue.init();
}

void Sweep::addSentinel(float smin, float smax, float t) {
    HalfEdge* e = m_Mesh.makeEdge();
    e->org->s = smax;
    e->org->t = t;
    e->dst()->s = smin;
    e->dst()->t = t;
    m_Event = e->dst();
    auto* reg = static_cast<Region*>(m_Regions.take());
    reg->eUp = e;
    reg->windingNumber = 0;
    reg->inside = false;
    reg->fixUpperEdge = false;
    reg->sentinel = true;
    reg->dirty = false;
    reg->nodeUp = dictInsertBefore(&m_DictHead, reg);
    e->activeRegion = reg;
}

void Sweep::finishDict() {
    while (Region* reg = m_DictHead.next->key) {
        deleteRegion(reg);
    }
}

// Faces bounded by two edges (coincident edges the sweep merged) go; the remaining edge carries both
// windings.
void Sweep::removeDegenerateFaces() {
    Face* fHead = m_Mesh.faceHead();
    Face* fNext;
    for (Face* f = fHead->next; f != fHead; f = fNext) {
        fNext = f->next;
        HalfEdge* e = f->anEdge;
        if (e->lnext->lnext == e) {
            tessSweepAddWinding(e->onext, e);
            m_Mesh.deleteEdge(e);
        }
    }
}

void Sweep::run(float minS, float minT, float maxS, float maxT) {
    removeDegenerateEdges();
    const std::uint32_t count = m_Mesh.vertexCount();
    VertexQueue queue(m_Memory, count, (count + m_ExtraVertices) / 2);
    m_Queue = &queue;
    initQueue(queue);

    float w = maxS - minS;
    float h = maxT - minT;
    if (!(w > 0.0f)) {
        w = 0.01f;
    }
    if (!(h > 0.0f)) {
        h = 0.01f;
    }
    addSentinel(minS - w, maxS + w, minT - h);
    addSentinel(minS - w, maxS + w, maxT + h);

    while (Vertex* v = queue.extractMin()) {
        for (;;) {
            Vertex* vNext = queue.minimum();
            if (vNext == nullptr || !vertEq(vNext, v)) {
                break;
            }
            vNext = queue.extractMin();
            spliceMerge(v->anEdge, vNext->anEdge);
        }
        sweepEvent(v);
    }
    finishDict();
    m_Queue = nullptr;
    removeDegenerateFaces();
}

} // namespace vg::tess
