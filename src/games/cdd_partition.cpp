#include "games/cdd_partition.h"

#include <cstddef>
#include <iterator>

namespace zuba {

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
    // Taken out first, so that an addition that throws is not tried again;
    // those after it stay pending.
    std::vector<record_t> work = std::move(b->pending);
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
            if (add(b, work[k].key, work[k].diagram))
                grow(b);
        } catch (...) {
            keepFrom(k + 1);
            throw;
        }
    }
    return SettleOutcome::done;
}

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
    size_t k = key & body->mask;
    while (body->slots[k] != nullptr && body->slots[k]->key != key)
        k = (k + 1) & body->mask;
    if (body->slots[k] == nullptr) {
        body->slots[k] = new record_t{key, part};
        ++body->count;
    } else {
        body->slots[k]->diagram = (part | body->slots[k]->diagram).reduceBeside(part, body->slots[k]->diagram);
    }
    return uint64_t{3} * body->mask + 3 < 4 * body->count;
}

void cdd_partition_t::addReduced(uint64_t key, cdd::cdd_t& d)
{
    if (isEmptyForm()) {
        auto* body = new body_t();
        body->flag = ((word >> 1) & 1u) != 0;
        body->slots.assign(2, nullptr);
        word = reinterpret_cast<uintptr_t>(body);
    } else if (body()->refCount != 1) {
        word = reinterpret_cast<uintptr_t>(copy(body()));
    }
    if (!d.isFalse())
        body()->pending.push_back(record_t{key, std::move(d)});
    d = cdd::cdd_t();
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
