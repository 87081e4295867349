#include "games/cdd_partition.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

#include "zones/dbm_raw.h"
#include "zones/federation_partition.h"

namespace zuba {

namespace {

/// The reduced union of reduced diagrams, joined pairwise as a balanced tree:
/// each reduction walks diagrams of about equal size beside its operands,
/// not the whole growing union once per piece.
cdd::cdd_t unionOf(std::vector<cdd::cdd_t> level)
{
    while (level.size() > 1) {
        size_t out = 0;
        for (size_t k = 0; k + 1 < level.size(); k += 2)
            level[out++] = (level[k] | level[k + 1]).reduceBeside(level[k], level[k + 1]);
        if (level.size() % 2 != 0)
            level[out++] = std::move(level.back());
        level.resize(out);
    }
    return level.empty() ? cdd::cdd_t() : std::move(level.front());
}

/// The reduced diagram of the union of f's zones.
cdd::cdd_t diagramOf(const dbm::fed_t& f)
{
    const dbm::cindex_t dim = f.getDimension();
    std::vector<cdd::cdd_t> zones;
    for (const dbm::dbm_t& z : f)
        zones.emplace_back(z(), dim);
    return unionOf(std::move(zones));
}

}  // namespace

void startDiagrams(uint32_t boolLevels, uint32_t clocks, uint32_t intLevels)
{
    if (!cdd::cdd_is_running()) {
        cdd::cdd_init(64, 10000, 10000);
        cdd::cdd_set_pre_gc_handler(nullptr);
        cdd::cdd_set_gc_handler(nullptr);
        cdd::cdd_set_unused_handler(nullptr);
        cdd::cdd_set_resize_handler(nullptr);
        cdd::cdd_add_bool_levels(boolLevels);
        cdd::cdd_add_clocks(clocks);
        cdd::cdd_add_int_levels(intLevels);
        return;
    }
    if (boolLevels > cdd::cdd_bool_level_count())
        cdd::cdd_add_bool_levels(boolLevels - cdd::cdd_bool_level_count());
    if (clocks > cdd::cdd_clock_count())
        cdd::cdd_add_clocks(clocks - cdd::cdd_clock_count());
    if (intLevels > cdd::cdd_int_level_count())
        cdd::cdd_add_int_levels(intLevels - cdd::cdd_int_level_count());
}

dbm::fed_t cddToFederation(cdd::cdd_t& d, dbm::cindex_t dim)
{
    if (dim == 0)
        dim = cdd::cdd_clock_count();
    dbm::fed_t result(dim);
    std::vector<dbm::raw_bound_t> matrix(size_t{dim} * dim);
    // Each zone is taken out of what is left, so no two meet and none can
    // include another: they go in front without inclusion tests, in the order
    // an adding union would leave them.
    while (!d.isFalse()) {
        d = cdd::cdd_t(cdd::cdd_extract_dbm(d.handle(), matrix.data(), dim)).reduce();
        if (matrix[0] >= dbm::dbm_LE_ZERO) {  // else only negative clock values were left
            dbm::dbm_t zone(dim);
            zone.copyFrom(matrix.data(), dim);
            result.pushNode(dbm::fdbm_t::create(zone, nullptr));
        }
    }
    return result;
}

namespace {

/// Adds to out the zones of r's paths to true under the path zone at depth
/// (zones[depth]), walking the next depth's zone in zones[depth + 1].
void addPathZones(cdd::cdd_node r, std::vector<dbm::raw_bound_t>& zones, size_t depth, dbm::cindex_t dim,
                  dbm::fed_t& out)
{
    const size_t n = size_t{dim} * dim;
    const dbm::raw_bound_t* here = zones.data() + depth * n;
    if (cdd::cdd_is_terminal(r)) {
        if (cdd::cdd_is_true_leaf(r)) {
            dbm::dbm_t zone(dim);
            zone.copyFrom(here, dim);
            out.pushNode(dbm::fdbm_t::create(zone, nullptr));
        }
        return;
    }
    const cdd::LevelInfo& info = cdd::cdd_level_info(cdd::cdd_level(r));
    const cdd::Node* node = cdd::cdd_untag(r);
    const cdd::cdd_node tag = r & 1u;
    const cdd::Entry* e = cdd::node_entries(const_cast<cdd::Node*>(node));
    const uint32_t width = cdd::cdd_node_width(node);
    dbm::raw_bound_t lower = cdd::cdd_NO_LOWER;
    for (uint32_t k = 0; k < width; lower = e[k].bound, ++k) {
        const cdd::cdd_node child = e[k].child ^ tag;
        if (cdd::cdd_is_false_leaf(child))
            continue;
        dbm::raw_bound_t* next = zones.data() + (depth + 1) * n;
        std::copy(here, here + n, next);
        // The interval's two sides; the other bounds of the path are closed in already.
        if (lower != cdd::cdd_NO_LOWER && !dbm::dbm_constrain1(next, dim, info.j, info.i, cdd::cdd_negate(lower)))
            continue;
        if (e[k].bound != cdd::cdd_INFINITY && !dbm::dbm_constrain1(next, dim, info.i, info.j, e[k].bound))
            continue;
        addPathZones(child, zones, depth + 1, dim, out);
    }
}

}  // namespace

dbm::fed_t cddPathZones(const cdd::cdd_t& d, dbm::cindex_t dim)
{
    dbm::fed_t result(dim);
    if (d.isFalse())
        return result;
    // One path zone per depth: a path meets each level at most once.
    std::vector<dbm::raw_bound_t> zones(size_t{cdd::cdd_level_count() + 2} * dim * dim);
    dbm::dbm_init(zones.data(), dim);
    addPathZones(d.handle(), zones, 0, dim, result);
    return result;
}

cdd_partition_t& cdd_partition_t::operator=(const cdd_partition_t& other) noexcept
{
    if (!other.isEmptyForm())
        ++other.body()->refCount;
    release();
    word = other.word;
    return *this;
}

void cdd_partition_t::release() noexcept
{
    if (!isEmptyForm() && --body()->refCount == 0)
        destroy(body());
}

void cdd_partition_t::destroy(body_t* body) noexcept
{
    for (record_t* r : body->slots)
        delete r;
    delete body;
}

cdd_partition_t::body_t* cdd_partition_t::copy(body_t* old)
{
    auto* body = new body_t();
    body->pending = old->pending;
    body->all = old->all;
    body->count = old->count;
    body->mask = old->mask;
    body->flag = old->flag;
    body->covered = old->covered;  // inside the same `all`
    body->nextCovered = old->nextCovered;
    body->slots.assign(old->slots.size(), nullptr);
    for (size_t k = 0; k < old->slots.size(); ++k)
        if (old->slots[k] != nullptr)
            body->slots[k] = new record_t{old->slots[k]->key, old->slots[k]->diagram};
    --old->refCount;
    return body;
}

void cdd_partition_t::grow(body_t* body)
{
    std::vector<record_t*> old = std::move(body->slots);
    body->mask = body->mask * 2 + 1;
    body->slots.assign(size_t{body->mask} + 1, nullptr);
    for (record_t* r : old) {
        if (r == nullptr)
            continue;
        size_t k = r->key & body->mask;
        while (body->slots[k] != nullptr)
            k = (k + 1) & body->mask;
        body->slots[k] = r;
    }
}

cdd_partition_t::body_t* cdd_partition_t::settled() const
{
    body_t* b = body();
    carryOut(b, nullptr);
    return b;
}

SettleOutcome cdd_partition_t::settle(const StopCheck& check)
{
    return isEmptyForm() ? SettleOutcome::done : carryOut(body(), &check);
}

SettleOutcome cdd_partition_t::carryOut(body_t* b, const StopCheck* check)
{
    if (b->pending.empty())
        return SettleOutcome::done;
    if (b->count == 0 && b->all.isFalse() &&
        std::all_of(b->pending.begin(), b->pending.end(), [](const pending_t& p) { return !p.zones.isEmpty(); })) {
        if (check != nullptr && (*check)() == StopRequest::stop)
            return SettleOutcome::stopped;
        carryOutInBulk(b);
        return SettleOutcome::done;
    }
    // Taken out first, so that an addition that throws is not tried again;
    // those after it stay pending.
    std::vector<pending_t> work = std::move(b->pending);
    b->pending.clear();
    auto keepFrom = [&](size_t k) {
        b->pending.assign(std::make_move_iterator(work.begin() + static_cast<std::ptrdiff_t>(k)),
                          std::make_move_iterator(work.end()));
    };
    for (size_t k = 0; k < work.size(); ++k) {
        bool stop = false;
        try {
            stop = check != nullptr && (*check)() == StopRequest::stop;
        } catch (...) {
            keepFrom(k);
            throw;
        }
        if (stop) {
            keepFrom(k);
            return SettleOutcome::stopped;
        }
        try {
            if (!work[k].zones.isEmpty()) {
                work[k].diagram = diagramOf(work[k].zones);
                work[k].zones.setEmpty();
            }
            if (add(b, work[k].key, work[k].diagram))
                grow(b);
        } catch (...) {
            keepFrom(k + 1);
            throw;
        }
    }
    return SettleOutcome::done;
}

namespace {

/// The slot holding key, or the free slot where it would go.
cdd_partition_t::record_t*& slotOf(cdd_partition_t::body_t* body, uint64_t key)
{
    size_t k = key & body->mask;
    while (body->slots[k] != nullptr && body->slots[k]->key != key)
        k = (k + 1) & body->mask;
    return body->slots[k];
}

/// Fills a free slot; true when the table must grow.
bool insertAt(cdd_partition_t::body_t* body, cdd_partition_t::record_t*& slot, uint64_t key, const cdd::cdd_t& d)
{
    slot = new cdd_partition_t::record_t{key, d};
    ++body->count;
    return uint64_t{3} * body->mask + 3 < 4 * body->count;
}

}  // namespace

bool cdd_partition_t::add(body_t* body, uint64_t key, cdd::cdd_t& d)
{
    const bool whole = body->flag && key != 0;
    if (d.isFalse())
        return false;
    auto remember = [&] {
        if (body->covered.size() < COVERED)
            body->covered.push_back(d);
        else
            body->covered[body->nextCovered] = d;
        body->nextCovered = (body->nextCovered + 1) % COVERED;
    };
    if (!whole) {
        for (const cdd::cdd_t& c : body->covered)
            if (c == d)
                return false;
        // Most moves arrive already covered: the inclusion walk stops at the
        // first uncovered valuation and builds nothing.
        if (cdd::cdd_included(d.handle(), body->all.handle())) {
            remember();
            return false;
        }
    }
    cdd::cdd_t part = whole ? d : (d - body->all).reduceBeside(d, !body->all);
    body->all = (d | body->all).reduceBeside(d, body->all);
    if (!whole)
        remember();
    d = cdd::cdd_t();
    record_t*& slot = slotOf(body, key);
    if (slot == nullptr)
        return insertAt(body, slot, key, part);
    slot->diagram = (part | slot->diagram).reduceBeside(part, slot->diagram);
    return false;
}

bool cdd_partition_t::insertNew(body_t* body, uint64_t key, const cdd::cdd_t& d)
{
    return insertAt(body, slotOf(body, key), key, d);
}

void cdd_partition_t::carryOutInBulk(body_t* b)
{
    std::vector<pending_t> work = std::move(b->pending);
    b->pending.clear();
    // Federations divide the additions as add would, in the same order and
    // by the same rule (each valuation to the first key that brought it,
    // whole regions under the flag), far cheaper than reducing a diagram
    // per addition: only the end result becomes diagrams.
    dbm::fed_partition_t parts(work.front().zones.getDimension(), b->flag);
    for (pending_t& p : work)
        parts.add(p.key, p.zones);
    work.clear();
    const dbm::fed_partition_t::body_t* pb = parts.getBody();
    std::vector<record_t> made;
    for (size_t k = 0; k <= pb->mask; ++k) {
        const dbm::fed_partition_t::entry_t* e = pb->slots()[k];
        if (e != nullptr && !e->fed.isEmpty())
            made.push_back(record_t{e->key, diagramOf(e->fed)});
    }
    // The union of the keys' diagrams: fewer, larger pieces than the union's zones.
    std::vector<cdd::cdd_t> pieces;
    for (const record_t& r : made)
        pieces.push_back(r.diagram);
    cdd::cdd_t all = unionOf(std::move(pieces));
    // Nothing is stored before every diagram is made, so an error leaves the table empty.
    b->all = std::move(all);
    for (const record_t& r : made)
        if (insertNew(b, r.key, r.diagram))
            grow(b);
}

cdd_partition_t::body_t* cdd_partition_t::own()
{
    if (isEmptyForm()) {
        auto* body = new body_t();
        body->flag = ((word >> 1) & 1u) != 0;
        body->slots.assign(2, nullptr);
        word = reinterpret_cast<uintptr_t>(body);
    } else if (body()->refCount != 1) {
        word = reinterpret_cast<uintptr_t>(copy(body()));
    }
    return body();
}

void cdd_partition_t::addReduced(uint64_t key, cdd::cdd_t& d)
{
    body_t* b = own();
    if (!d.isFalse())
        b->pending.push_back(pending_t{key, std::move(d), dbm::fed_t()});
    d = cdd::cdd_t();
}

void cdd_partition_t::addZones(uint64_t key, dbm::fed_t& f)
{
    if (f.isEmpty())
        return;
    startDiagrams(0, f.getDimension(), 0);
    body_t* b = own();
    dbm::fed_t zones = f;
    f.setEmpty();
    // Evaluations give the same regions again and again: interned, they share their zones.
    zones.intern();
    b->pending.push_back(pending_t{key, cdd::cdd_t(), std::move(zones)});
}

void cdd_partition_t::addDiagram(uint64_t key, cdd::cdd_t& d)
{
    d = d.reduce();
    addReduced(key, d);
}

void cdd_partition_t::addFederation(uint64_t key, dbm::fed_t& f)
{
    const dbm::cindex_t dim = f.getDimension();
    startDiagrams(0, dim, 0);
    cdd::cdd_t d;
    for (const dbm::dbm_t& z : f)
        d = (d | cdd::cdd_t(z(), dim)).reduce();
    f.setEmpty();
    addReduced(key, d);
}

cdd::cdd_t cdd_partition_t::lookup(uint64_t key) const
{
    if (isEmptyForm())
        return cdd::cdd_t();
    const body_t* b = settled();
    for (size_t k = key & b->mask, n = 0; n <= b->mask; k = (k + 1) & b->mask, ++n) {
        if (b->slots[k] == nullptr)
            return cdd::cdd_t();
        if (b->slots[k]->key == key)
            return b->slots[k]->diagram;
    }
    return cdd::cdd_t();
}

}  // namespace zuba
