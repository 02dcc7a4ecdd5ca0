#include "gfx/voronoi_diagram.h"

#include "utils/array.h"
#include "utils/assert.h"
#include "utils/memory.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace gfx {
namespace {

constexpr std::uint64_t kArenaBlockBytes = 16384;
constexpr double kTwoPi = 6.283185307179586;

// Objects of a diagram come from 16 KB blocks of the diagram's heap. A new diagram reuses the blocks of the
// previous one; they go back to the heap when the diagram object is destroyed.
class Arena {
public:
    explicit Arena(utils::IHeap* heap) : heap_(heap) {}
    ~Arena() {
        while (first_ != nullptr) {
            Block* next = first_->next;
            heap_->dealloc(first_);
            first_ = next;
        }
    }
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;

    template<class T>
    T* make() {
        void* memory = allocate(sizeof(T));
        return new (memory) T();
    }

    // Everything made so far is forgotten; the blocks are kept for the next diagram.
    void rewind() {
        current_ = nullptr;
        cursor_ = end_ = nullptr;
    }

private:
    struct Block {
        Block* next;
        std::uint64_t size;
    };
    static constexpr std::uint64_t kHeader = (sizeof(Block) + 15) & ~std::uint64_t(15);

    void enter(Block* block) {
        current_ = block;
        cursor_ = reinterpret_cast<std::uint8_t*>(block) + kHeader;
        end_ = reinterpret_cast<std::uint8_t*>(block) + block->size;
    }

    void* allocate(std::uint64_t size) {
        size = (size + 15) & ~std::uint64_t(15);
        while (cursor_ == nullptr || std::uint64_t(end_ - cursor_) < size) {
            Block* next = current_ != nullptr ? current_->next : first_;
            if (next == nullptr || next->size - kHeader < size) {
                const std::uint64_t bytes = std::max<std::uint64_t>(kArenaBlockBytes, size + kHeader);
                auto* block = static_cast<Block*>(heap_->allocate(bytes, 16));
                KV_CHECK_MSG(block != nullptr, "out of memory");
                block->size = bytes;
                block->next = next;
                if (current_ != nullptr) {
                    current_->next = block;
                } else {
                    first_ = block;
                }
                next = block;
            }
            enter(next);
        }
        void* out = cursor_;
        cursor_ += size;
        return out;
    }

    utils::IHeap* heap_;
    Block* first_ = nullptr;
    Block* current_ = nullptr;
    std::uint8_t* cursor_ = nullptr;
    std::uint8_t* end_ = nullptr;
};

struct Vec {
    double x, y;
};

struct GraphEdge;

struct Site {
    float pos[2];
    int index;
    GraphEdge* cell = nullptr;
    std::uint32_t cellEdges = 0;
    double x() const { return pos[0]; }
    double y() const { return pos[1]; }
};

// The bisector of s0 and s1. End 1 travels along d = rot90(s1 − s0) while its breakpoint is on the beach
// line, end 0 along −d; an end that never met a vertex stays open.
struct Edge {
    Site* s[2];
    Vec end[2];
    bool set[2] = {false, false};
    Edge* nextInList = nullptr;
};

struct GraphEdge {
    GraphEdge* next = nullptr;
    Edge* edge = nullptr;
    Site* neighbour = nullptr; // null for border edges
    float ends[4];
    double angle;
};

struct Event;

// One arc of the beach line; rightEdge/rightEnd name the edge end traced by the breakpoint between this arc
// and the next.
struct Arc {
    Site* site;
    Arc* prev = nullptr;
    Arc* next = nullptr;
    Event* event = nullptr;
    Edge* rightEdge = nullptr;
    int rightEnd = 1;
};

struct Event {
    double key; // the circle's highest point: the sweep position at which it fires
    Vec centre; // the Voronoi vertex
    Arc* arc;   // the arc that vanishes
    bool valid = true;
};

Vec rot90(Vec v) {
    return {-v.y, v.x};
}

// Exact for f32 input: differences of floats and their products fit in a double.
double orientation(const Site* a, const Site* b, const Site* c) {
    return (b->x() - a->x()) * (c->y() - b->y()) - (b->y() - a->y()) * (c->x() - b->x());
}

// x of the breakpoint between the arcs of `left` and `right` (left of right on the beach line) when the
// sweep line is at ly.
double breakpointX(const Site* left, const Site* right, double ly) {
    const double dl = ly - left->y();
    const double dr = ly - right->y();
    if (dl <= 0.0 && dr <= 0.0) {
        return (left->x() + right->x()) * 0.5;
    }
    if (dl <= 0.0) {
        return left->x();
    }
    if (dr <= 0.0) {
        return right->x();
    }
    // dr·((x − lx)² + dl²) = dl·((x − rx)² + dr²)
    const double lx = left->x(), rx = right->x();
    const double a = dr - dl;
    const double b = -2.0 * (dr * lx - dl * rx);
    const double c = dr * (lx * lx + dl * dl) - dl * (rx * rx + dr * dr);
    if (std::fabs(a) < 1e-12 * std::max(dl, dr)) {
        return (lx + rx) * 0.5;
    }
    const double discriminant = std::max(b * b - 4.0 * a * c, 0.0);
    const double root = std::sqrt(discriminant);
    // The narrower parabola (the site nearer the sweep line) owns the stretch between the two crossings: a
    // higher right site starts at the left crossing, a higher left site ends at the right one.
    const double q = -0.5 * (b + (b >= 0.0 ? root : -root));
    const double x1 = q / a;
    const double x2 = q != 0.0 ? c / q : x1;
    const double lo = std::min(x1, x2), hi = std::max(x1, x2);
    return right->y() > left->y() ? lo : hi;
}

class EventQueue {
public:
    explicit EventQueue(utils::IHeap* heap) : heap_(heap) {}
    ~EventQueue() { heap_->dealloc(items_); }
    EventQueue(const EventQueue&) = delete;
    EventQueue& operator=(const EventQueue&) = delete;

    bool empty() const { return size_ == 0; }
    void clear() { size_ = 0; }
    const Event* top() const { return items_[0]; }

    void push(Event* e) {
        if (size_ == capacity_) {
            grow();
        }
        std::size_t i = size_++;
        items_[i] = e;
        while (i > 0) {
            const std::size_t parent = (i - 1) / 2;
            if (!before(items_[i], items_[parent])) {
                break;
            }
            std::swap(items_[i], items_[parent]);
            i = parent;
        }
    }

    Event* pop() {
        Event* out = items_[0];
        items_[0] = items_[--size_];
        std::size_t i = 0;
        for (;;) {
            const std::size_t l = 2 * i + 1, r = l + 1;
            std::size_t best = i;
            if (l < size_ && before(items_[l], items_[best])) {
                best = l;
            }
            if (r < size_ && before(items_[r], items_[best])) {
                best = r;
            }
            if (best == i) {
                break;
            }
            std::swap(items_[i], items_[best]);
            i = best;
        }
        return out;
    }

    static bool before(const Event* a, const Event* b) {
        return a->key < b->key || (a->key == b->key && a->centre.x < b->centre.x);
    }

private:
    void grow() {
        const std::size_t capacity = capacity_ == 0 ? 256 : capacity_ * 2;
        auto** items = static_cast<Event**>(heap_->allocate(capacity * sizeof(Event*), alignof(Event*)));
        KV_CHECK_MSG(items != nullptr, "out of memory");
        if (size_ != 0) {
            std::memcpy(items, items_, size_ * sizeof(Event*));
        }
        heap_->dealloc(items_);
        items_ = items;
        capacity_ = capacity;
    }

    utils::IHeap* heap_;
    Event** items_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// Clips the segment of the line p + t·d with t in [t0, t1] to the rectangle; false when nothing of it is
// inside.
bool clipToRect(Vec p, Vec d, double& t0, double& t1, const VoronoiDiagram::Rect& r) {
    const double bounds[4] = {r.minX, r.maxX, r.minY, r.maxY};
    for (int axis = 0; axis < 2; ++axis) {
        const double origin = axis == 0 ? p.x : p.y;
        const double dir = axis == 0 ? d.x : d.y;
        const double lo = bounds[axis * 2], hi = bounds[axis * 2 + 1];
        if (dir == 0.0) {
            if (origin < lo || origin > hi) {
                return false;
            }
            continue;
        }
        double a = (lo - origin) / dir, b = (hi - origin) / dir;
        if (a > b) {
            std::swap(a, b);
        }
        t0 = std::max(t0, a);
        t1 = std::min(t1, b);
    }
    return t0 < t1;
}

// Position along the rectangle's border, counter-clockwise from its (minX, minY) corner.
double borderPosition(const VoronoiDiagram::Rect& r, double x, double y) {
    const double w = r.maxX - r.minX, h = r.maxY - r.minY;
    const double eps = 1e-9 * std::max({1.0, std::fabs(w), std::fabs(h)});
    if (std::fabs(y - r.minY) <= eps && x < r.maxX - eps) {
        return x - r.minX;
    }
    if (std::fabs(x - r.maxX) <= eps && y < r.maxY - eps) {
        return w + (y - r.minY);
    }
    if (std::fabs(y - r.maxY) <= eps && x > r.minX + eps) {
        return w + h + (r.maxX - x);
    }
    return 2 * w + h + (r.maxY - y);
}

} // namespace

struct VoronoiDiagram::Impl {
    explicit Impl(utils::IHeap* heap) : arena(heap), events(heap), scratch(heap) {}

    Arena arena;
    EventQueue events;
    utils::Array<GraphEdge*> scratch;
    Site* sites = nullptr;
    std::uint32_t siteCount = 0;
    std::uint32_t siteCapacity = 0;
    Rect rect{};
    Edge* edges = nullptr;
    Arc* beach = nullptr;     // leftmost arc
    Arc* lastFound = nullptr; // where the next search starts
    Event* freeEvents = nullptr;

    // Forgets the previous diagram, keeping its memory; room for n sites.
    void reset(utils::IHeap* heap, std::uint32_t n);
    void sweep();
    void addSite(Site* site);
    Arc* arcAbove(const Site* site) const;
    Edge* newEdge(Site* s0, Site* s1);
    void checkCircle(Arc* arc, double sweepY);
    void dropEvent(Arc* arc);
    void circleEvent(Event* event);
    void finishEdges();
    void emit(Edge* edge);
    void addGraphEdge(Site* site, Site* neighbour, Edge* edge, Vec a, Vec b);
    void sortAndCloseCells();
    void closeCell(Site* site);
    void sortCell(Site* site);
    GraphEdge* borderEdge(Vec a, Vec b, GraphEdge* next);
    GraphEdge* walkBorder(Vec from, Vec to, bool fullTurn, GraphEdge* list);
};

Edge* VoronoiDiagram::Impl::newEdge(Site* s0, Site* s1) {
    Edge* e = arena.make<Edge>();
    e->s[0] = s0;
    e->s[1] = s1;
    e->nextInList = edges;
    edges = e;
    return e;
}

Arc* VoronoiDiagram::Impl::arcAbove(const Site* site) const {
    const double ly = site->y(), px = site->x();
    Arc* a = lastFound != nullptr ? lastFound : beach;
    for (;;) {
        if (a->prev != nullptr && px < breakpointX(a->prev->site, a->site, ly)) {
            a = a->prev;
        } else if (a->next != nullptr && px > breakpointX(a->site, a->next->site, ly)) {
            a = a->next;
        } else {
            return a;
        }
    }
}

void VoronoiDiagram::Impl::dropEvent(Arc* arc) {
    if (arc->event != nullptr) {
        arc->event->valid = false;
        arc->event = nullptr;
    }
}

// Queues the vanishing of `arc` when its breakpoints converge.
void VoronoiDiagram::Impl::checkCircle(Arc* arc, double sweepY) {
    Arc* left = arc->prev;
    Arc* right = arc->next;
    if (left == nullptr || right == nullptr || left->site == right->site) {
        return;
    }
    const Site* a = left->site;
    const Site* b = arc->site;
    const Site* c = right->site;
    if (orientation(a, b, c) <= 0.0) {
        return;
    }
    const double bx = b->x() - a->x(), by = b->y() - a->y();
    const double cx = c->x() - a->x(), cy = c->y() - a->y();
    const double d = 2.0 * (bx * cy - by * cx);
    const double b2 = bx * bx + by * by, c2 = cx * cx + cy * cy;
    const Vec centre = {a->x() + (cy * b2 - by * c2) / d, a->y() + (bx * c2 - cx * b2) / d};
    const double radius = std::hypot(a->x() - centre.x, a->y() - centre.y);
    Event* e = freeEvents != nullptr ? freeEvents : arena.make<Event>();
    if (e == freeEvents) {
        freeEvents = reinterpret_cast<Event*>(e->arc);
    }
    e->key = std::max(centre.y + radius, sweepY);
    e->centre = centre;
    e->arc = arc;
    e->valid = true;
    arc->event = e;
    events.push(e);
}

void VoronoiDiagram::Impl::addSite(Site* site) {
    if (beach == nullptr) {
        beach = arena.make<Arc>();
        beach->site = site;
        return;
    }
    Arc* above = arcAbove(site);
    if (above->site->y() == site->y()) {
        // Sites on the lowest row: their arcs are vertical rays side by side, split by vertical bisectors.
        Arc* arc = arena.make<Arc>();
        arc->site = site;
        arc->prev = above;
        arc->next = above->next;
        if (above->next != nullptr) {
            above->next->prev = arc;
        }
        above->next = arc;
        arc->rightEdge = above->rightEdge;
        arc->rightEnd = above->rightEnd;
        above->rightEdge = newEdge(above->site, site);
        above->rightEnd = 1;
        lastFound = arc;
        return;
    }
    dropEvent(above);
    // above → left segment, new arc, right segment; one bisector traced by both new breakpoints.
    Edge* e = newEdge(site, above->site);
    Arc* arc = arena.make<Arc>();
    Arc* rightSegment = arena.make<Arc>();
    arc->site = site;
    rightSegment->site = above->site;
    rightSegment->next = above->next;
    if (above->next != nullptr) {
        above->next->prev = rightSegment;
    }
    rightSegment->prev = arc;
    rightSegment->rightEdge = above->rightEdge;
    rightSegment->rightEnd = above->rightEnd;
    arc->prev = above;
    arc->next = rightSegment;
    arc->rightEdge = e;
    arc->rightEnd = 1;
    above->next = arc;
    above->rightEdge = e;
    above->rightEnd = 0;
    lastFound = arc;
    checkCircle(above, site->y());
    checkCircle(rightSegment, site->y());
}

void VoronoiDiagram::Impl::circleEvent(Event* event) {
    Arc* arc = event->arc;
    Arc* left = arc->prev;
    Arc* right = arc->next;
    const Vec v = event->centre;
    left->rightEdge->end[left->rightEnd] = v;
    left->rightEdge->set[left->rightEnd] = true;
    arc->rightEdge->end[arc->rightEnd] = v;
    arc->rightEdge->set[arc->rightEnd] = true;
    arc->event = nullptr;
    dropEvent(left);
    dropEvent(right);

    left->next = right;
    right->prev = left;
    if (lastFound == arc) {
        lastFound = left;
    }
    Edge* e = newEdge(left->site, right->site);
    e->end[0] = v;
    e->set[0] = true;
    left->rightEdge = e;
    left->rightEnd = 1;
    checkCircle(left, event->key);
    checkCircle(right, event->key);
}

void VoronoiDiagram::Impl::sweep() {
    std::uint32_t next = 0;
    while (next < siteCount || !events.empty()) {
        while (!events.empty() && !events.top()->valid) {
            Event* stale = events.pop();
            stale->arc = reinterpret_cast<Arc*>(freeEvents);
            freeEvents = stale;
        }
        const bool siteFirst =
            next < siteCount &&
            (events.empty() || sites[next].y() < events.top()->key ||
             (sites[next].y() == events.top()->key && sites[next].x() < events.top()->centre.x));
        if (siteFirst) {
            addSite(&sites[next++]);
        } else if (!events.empty()) {
            Event* e = events.pop();
            circleEvent(e);
            e->arc = reinterpret_cast<Arc*>(freeEvents);
            freeEvents = e;
        }
    }
}

void VoronoiDiagram::Impl::addGraphEdge(Site* site, Site* neighbour, Edge* edge, Vec a, Vec b) {
    GraphEdge* g = arena.make<GraphEdge>();
    g->edge = edge;
    g->neighbour = neighbour;
    g->ends[0] = float(a.x);
    g->ends[1] = float(a.y);
    g->ends[2] = float(b.x);
    g->ends[3] = float(b.y);
    g->next = site->cell;
    site->cell = g;
    ++site->cellEdges;
}

// Clips the edge to the rectangle and hands it to both cells, each walking its border counter-clockwise.
void VoronoiDiagram::Impl::emit(Edge* edge) {
    const Site* s0 = edge->s[0];
    const Site* s1 = edge->s[1];
    const Vec p = {(s0->x() + s1->x()) * 0.5, (s0->y() + s1->y()) * 0.5};
    const Vec d = rot90({s1->x() - s0->x(), s1->y() - s0->y()});
    const double dd = d.x * d.x + d.y * d.y;
    double t0 = -HUGE_VAL, t1 = HUGE_VAL;
    if (edge->set[0]) {
        t0 = ((edge->end[0].x - p.x) * d.x + (edge->end[0].y - p.y) * d.y) / dd;
    }
    if (edge->set[1]) {
        t1 = ((edge->end[1].x - p.x) * d.x + (edge->end[1].y - p.y) * d.y) / dd;
    }
    if (t0 >= t1 || !clipToRect(p, d, t0, t1, rect)) {
        return;
    }
    const Vec a = {p.x + t0 * d.x, p.y + t0 * d.y};
    const Vec b = {p.x + t1 * d.x, p.y + t1 * d.y};
    if (float(a.x) == float(b.x) && float(a.y) == float(b.y)) {
        return;
    }
    addGraphEdge(edge->s[0], edge->s[1], edge, a, b);
    addGraphEdge(edge->s[1], edge->s[0], edge, b, a);
}

void VoronoiDiagram::Impl::finishEdges() {
    for (Edge* e = edges; e != nullptr; e = e->nextInList) {
        emit(e);
    }
}

double edgeAngle(const Site* site, const GraphEdge* g) {
    const double mx = (double(g->ends[0]) + g->ends[2]) * 0.5 - site->x();
    const double my = (double(g->ends[1]) + g->ends[3]) * 0.5 - site->y();
    const double angle = std::atan2(my, mx);
    return angle < 0.0 ? angle + kTwoPi : angle;
}

bool onBorder(const VoronoiDiagram::Rect& r, double x, double y) {
    const double eps = 1e-6 * std::max({1.0, double(r.maxX) - r.minX, double(r.maxY) - r.minY});
    return std::fabs(x - r.minX) <= eps || std::fabs(x - r.maxX) <= eps || std::fabs(y - r.minY) <= eps ||
           std::fabs(y - r.maxY) <= eps;
}

void VoronoiDiagram::Impl::sortCell(Site* site) {
    scratch.clear();
    for (GraphEdge* g = site->cell; g != nullptr; g = g->next) {
        g->angle = edgeAngle(site, g);
        scratch.pushBack(g);
    }
    std::sort(scratch.begin(), scratch.end(),
              [](const GraphEdge* a, const GraphEdge* b) { return a->angle < b->angle; });
    site->cell = nullptr;
    site->cellEdges = 0;
    for (std::size_t i = scratch.size(); i-- > 0;) {
        GraphEdge* g = scratch[i];
        // An edge identical to its successor is dropped.
        if (site->cell != nullptr && site->cell->angle == g->angle &&
            std::memcmp(site->cell->ends, g->ends, sizeof(g->ends)) == 0) {
            continue;
        }
        g->next = site->cell;
        site->cell = g;
        ++site->cellEdges;
    }
}

GraphEdge* VoronoiDiagram::Impl::borderEdge(Vec a, Vec b, GraphEdge* next) {
    if (float(a.x) == float(b.x) && float(a.y) == float(b.y)) {
        return next;
    }
    GraphEdge* g = arena.make<GraphEdge>();
    g->ends[0] = float(a.x);
    g->ends[1] = float(a.y);
    g->ends[2] = float(b.x);
    g->ends[3] = float(b.y);
    g->next = next;
    return g;
}

// Border edges counter-clockwise along the rectangle from `from` to `to`, through the corners between;
// prepended to `list`.
GraphEdge* VoronoiDiagram::Impl::walkBorder(Vec from, Vec to, bool fullTurn, GraphEdge* list) {
    const double w = double(rect.maxX) - rect.minX, h = double(rect.maxY) - rect.minY;
    const double corners[4][2] = {
        {rect.maxX, rect.minY}, {rect.maxX, rect.maxY}, {rect.minX, rect.maxY}, {rect.minX, rect.minY}};
    const double cornerAt[4] = {w, w + h, 2 * w + h, 2 * w + 2 * h};
    const double perimeter = 2 * (w + h);
    const double s = borderPosition(rect, from.x, from.y);
    double e = borderPosition(rect, to.x, to.y);
    if (e < s || (fullTurn && e == s)) {
        e += perimeter;
    }
    Vec at = from;
    for (int k = 0; k < 8; ++k) {
        const double c = cornerAt[k % 4] + (k >= 4 ? perimeter : 0.0);
        if (c > s && c < e) {
            const Vec corner = {corners[k % 4][0], corners[k % 4][1]};
            list = borderEdge(at, corner, list);
            at = corner;
        }
    }
    return borderEdge(at, to, list);
}

// Closes the cell: the gaps between consecutive edges (in angle order) are filled along the border.
void VoronoiDiagram::Impl::closeCell(Site* site) {
    sortCell(site);
    GraphEdge* added = nullptr;
    if (site->cell == nullptr) {
        const Vec corner = {rect.minX, rect.minY};
        added = walkBorder(corner, corner, true, nullptr);
    }
    for (GraphEdge* g = site->cell; g != nullptr; g = g->next) {
        const GraphEdge* following = g->next != nullptr ? g->next : site->cell;
        if (g->ends[2] == following->ends[0] && g->ends[3] == following->ends[1]) {
            continue;
        }
        const Vec end = {g->ends[2], g->ends[3]};
        const Vec start = {following->ends[0], following->ends[1]};
        if (onBorder(rect, end.x, end.y) && onBorder(rect, start.x, start.y)) {
            added = walkBorder(end, start, false, added);
        } else {
            added = borderEdge(end, start, added);
        }
    }
    while (added != nullptr) {
        GraphEdge* next = added->next;
        added->next = site->cell;
        site->cell = added;
        added = next;
    }
    sortCell(site);
}

void VoronoiDiagram::Impl::sortAndCloseCells() {
    for (std::uint32_t i = 0; i < siteCount; ++i) {
        closeCell(&sites[i]);
    }
}

VoronoiDiagram::VoronoiDiagram(utils::IHeap* heap) : heap_(heap != nullptr ? heap : utils::defaultHeap()) {
    pimpl_ = nullptr;
}

VoronoiDiagram::~VoronoiDiagram() {
    if (pimpl_ != nullptr) {
        heap_->dealloc(pimpl_->sites);
        pimpl_->~Impl();
        heap_->dealloc(pimpl_);
    }
}

void VoronoiDiagram::Impl::reset(utils::IHeap* heap, std::uint32_t n) {
    arena.rewind();
    events.clear();
    scratch.clear();
    edges = nullptr;
    beach = nullptr;
    lastFound = nullptr;
    freeEvents = nullptr;
    siteCount = 0;
    if (n > siteCapacity || sites == nullptr) {
        heap->dealloc(sites);
        siteCapacity = std::max<std::uint32_t>(n, 1);
        sites = static_cast<Site*>(heap->allocate(std::uint64_t(siteCapacity) * sizeof(Site), alignof(Site)));
        KV_CHECK(sites != nullptr);
    }
}

void VoronoiDiagram::generate(const Point* points, int count, const Rect* rect) {
    if (pimpl_ == nullptr) {
        void* memory = heap_->allocate(sizeof(Impl), alignof(Impl));
        KV_CHECK(memory != nullptr);
        pimpl_ = new (memory) Impl(heap_);
    }
    Impl& d = *pimpl_;
    const std::uint32_t n = count > 0 ? std::uint32_t(count) : 0;
    d.reset(heap_, n);
    d.rect = Rect{};

    if (rect != nullptr) {
        d.rect = *rect;
    } else if (n > 0) {
        Rect box = {points[0].x, points[0].y, points[0].x, points[0].y};
        for (std::uint32_t i = 1; i < n; ++i) {
            box = {std::min(box.minX, points[i].x), std::min(box.minY, points[i].y),
                   std::max(box.maxX, points[i].x), std::max(box.maxY, points[i].y)};
        }
        d.rect = {std::floor(box.minX) - 10, std::floor(box.minY) - 10, std::ceil(box.maxX) + 10,
                  std::ceil(box.maxY) + 10};
    }
    for (std::uint32_t i = 0; i < n; ++i) {
        Site* s = new (&d.sites[i]) Site();
        s->pos[0] = points[i].x;
        s->pos[1] = points[i].y;
        s->index = int(i);
    }
    std::sort(d.sites, d.sites + n, [](const Site& a, const Site& b) {
        return a.pos[1] < b.pos[1] || (a.pos[1] == b.pos[1] && a.pos[0] < b.pos[0]);
    });
    std::uint32_t kept = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        const Site& s = d.sites[i];
        if (!std::isfinite(s.pos[0]) || !std::isfinite(s.pos[1])) {
            continue;
        }
        if (kept > 0 && d.sites[kept - 1].pos[0] == s.pos[0] && d.sites[kept - 1].pos[1] == s.pos[1]) {
            continue;
        }
        if (rect != nullptr && (s.pos[0] < rect->minX || s.pos[0] > rect->maxX || s.pos[1] < rect->minY ||
                                s.pos[1] > rect->maxY)) {
            continue;
        }
        d.sites[kept++] = s;
    }
    d.siteCount = kept;
    d.sweep();
    d.finishEdges();
    d.sortAndCloseCells();
}

void VoronoiDiagram::forEachCellEdge(CellEdgeCallback callback, void* user) const {
    if (pimpl_ == nullptr) {
        return;
    }
    for (std::uint32_t i = 0; i < pimpl_->siteCount; ++i) {
        const Site& site = pimpl_->sites[i];
        int number = 0;
        for (const GraphEdge* g = site.cell; g != nullptr; g = g->next) {
            callback(user, site.index, site.pos, number++, g->ends);
        }
    }
}

std::uint32_t VoronoiDiagram::siteCount() const {
    return pimpl_ != nullptr ? pimpl_->siteCount : 0;
}

VoronoiDiagram::Rect VoronoiDiagram::rect() const {
    return pimpl_ != nullptr ? pimpl_->rect : Rect{};
}

} // namespace gfx
