/*
 * Keeps federations under integer keys in a reference-counted hash table, together with the union
 * of all that was added. An addition first makes the table private, creating or copying the body
 * when needed, then subtracts the union from the new federation, extends the union and stores the
 * remainder under its key. Probing ends only at a matching key or a free slot, so the table is
 * doubled as soon as an insertion takes it past three quarters full. The body is a single block
 * with the slots behind the header, so creation, rebuilding and destruction handle its memory by
 * hand.
 */
#include "zones/federation_partition.h"

#include <algorithm>
#include <new>

namespace dbm {

fed_partition_t& fed_partition_t::operator=(const fed_partition_t& other) noexcept
{
    // The new reference is taken before the old one is given up; otherwise assigning a handle to
    // itself could free the body it is about to use.
    if (!other.isEmptyForm()) ++other.body()->refCount;
    release();
    word = other.word;
    return *this;
}

void fed_partition_t::release() noexcept
{
    if (!isEmptyForm() && --body()->refCount == 0) destroy(body());
}

cindex_t fed_partition_t::getDimension() const
{
    // The dimension sits above the two low bits: dimension 3 with the flag set is stored as 15,
    // and 15 >> 2 is 3.
    return isEmptyForm() ? static_cast<cindex_t>(word >> 2) : body()->unionFed.getDimension();
}

fed_partition_t::body_t* fed_partition_t::allocateBody(uint32_t mask)
{
    void* raw = ::operator new(sizeof(body_t) + (size_t{mask} + 1) * sizeof(entry_t*));
    body_t* b = static_cast<body_t*>(raw);
    entry_t** slots = b->slots();
    // Only the slots are set here; the caller must still construct the header in front of them.
    for (size_t k = 0; k <= mask; ++k) slots[k] = nullptr;
    return b;
}

fed_partition_t::body_t* fed_partition_t::create(cindex_t dim, bool flag)
{
    void* raw = allocateBody(1);
    try {
        return new (raw) body_t{1, fed_t(dim), 0, 1, flag};
    } catch (...) {
        ::operator delete(raw);
        throw;
    }
}

// The low bits of the key choose the first slot, so mask + 1 must be a power of two: key 5 with
// mask 3 starts at slot 1.
size_t fed_partition_t::findSlot(const body_t* body, uint64_t key) noexcept
{
    const uint32_t mask = body->mask;
    entry_t* const* slots = body->slots();
    size_t index = key & mask;
    while (slots[index] != nullptr && slots[index]->key != key) index = (index + 1) & mask;
    return index;
}

fed_t fed_partition_t::lookup(const body_t* body, uint64_t key)
{
    const entry_t* entry = body->slots()[findSlot(body, key)];
    return entry != nullptr ? entry->fed : fed_t(body->unionFed.getDimension());
}

fed_t fed_partition_t::lookup(uint64_t key) const
{
    return isEmptyForm() ? fed_t(getDimension()) : lookup(body(), key);
}

fed_t fed_partition_t::getUnion() const { return isEmptyForm() ? fed_t(getDimension()) : body()->unionFed; }

fed_partition_t::body_t* fed_partition_t::copy(body_t* old)
{
    body_t* b = new (allocateBody(old->mask)) body_t{1, old->unionFed, old->count, old->mask, old->flag};
    try {
        for (size_t k = 0; k <= old->mask; ++k) {
            const entry_t* e = old->slots()[k];
            // The mask is the same, so each entry keeps its slot index and the probe sequences
            // stay valid.
            if (e != nullptr) b->slots()[k] = new entry_t{e->key, e->fed};
        }
    } catch (...) {
        destroy(b);
        throw;
    }
    --old->refCount;  // shared: cannot reach 0
    return b;
}

// Frees the old body while keeping its reference count, so no other handle may point to it; add
// makes the body private first.
fed_partition_t::body_t* fed_partition_t::rebuild(body_t* old)
{
    const uint32_t mask = 2 * old->mask + 1;
    body_t* b = new (allocateBody(mask)) body_t{old->refCount, fed_t(old->unionFed.getDimension()), old->count,
                                                mask, old->flag};
    b->unionFed = old->unionFed;
    for (size_t k = 0; k <= old->mask; ++k) {
        entry_t* e = old->slots()[k];
        // The entries move by pointer and are placed anew for the wider mask. The old body is
        // therefore not passed to destroy, which would delete them.
        if (e != nullptr) b->slots()[findSlot(b, e->key)] = e;
    }
    old->~body_t();
    ::operator delete(old);
    return b;
}

void fed_partition_t::destroy(body_t* body) noexcept
{
    for (size_t k = 0; k <= body->mask; ++k) delete body->slots()[k];
    body->~body_t();
    ::operator delete(body);
}

size_t fed_partition_t::size(const body_t* body)
{
    size_t n = 0;
    for (size_t k = 0; k <= body->mask; ++k) {
        if (body->slots()[k] != nullptr) n += body->slots()[k]->fed.size();
    }
    return n;
}

size_t fed_partition_t::size() const { return isEmptyForm() ? 0 : size(body()); }

void fed_partition_t::intern()
{
    if (isEmptyForm()) return;
    body_t* b = body();
    for (size_t k = 0; k <= b->mask; ++k) {
        if (b->slots()[k] != nullptr) b->slots()[k]->fed.intern();
    }
}

void fed_partition_t::add(uint64_t key, fed_t& f)
{
    if (isEmptyForm()) {
        word = reinterpret_cast<uintptr_t>(create(getDimension(), getFlag()));
    } else if (body()->refCount != 1) {
        word = reinterpret_cast<uintptr_t>(copy(body()));
    }
    body_t* b = body();
    const cindex_t dim = b->unionFed.getDimension();

    // With the flag set, a key other than 0 keeps its whole federation, even where the union
    // covers it already, so entries may then overlap.
    const bool reduce = !b->flag || key == 0;
    // Most additions repeat what is known: skipping the subtraction then
    // leaves exactly what it would (nothing), at a fraction of its cost.
    if (reduce && std::all_of(f.begin(), f.end(), [b](const dbm_t& d) { return b->unionFed.oneIncludes(d); })) {
        f.setEmpty();
        return;
    }
    fed_t part = f;
    if (reduce) part -= b->unionFed;
    if (part.isEmpty()) {
        f.setEmpty();
        return;
    }
    ifed_t::mergeReduce(part.ifedPtr(), dim);

    // Grow the union with the smaller of f and its new part.
    fed_t& all = b->unionFed;
    // Both choices give the same union, because what f has beyond its new part is already covered.
    // If one DBM of f leaves three after the subtraction, adding f costs one DBM and not three.
    if (f.size() <= part.size()) {
        const size_t before = all.size();
        all.appendFrom(f);
        ifed_t::mergeConvex(all.ifedPtr(), dim, before, 0);
    } else {
        if (all.isEmpty()) {
            all = part;
        } else {
            const size_t before = all.size();
            // A second handle is appended, since `part` is still needed for the entry below.
            fed_t moved = part;
            all.appendFrom(moved);
            ifed_t::mergeConvex(all.ifedPtr(), dim, before, 0);
        }
        f.setEmpty();
    }

    const size_t slot = findSlot(b, key);
    entry_t* entry = b->slots()[slot];
    if (entry != nullptr) {
        const size_t before = entry->fed.size();
        entry->fed.appendFrom(part);
        ifed_t::mergeConvex(entry->fed.ifedPtr(), dim, before, 0);
    } else {
        entry = new entry_t{key, part};
        b->slots()[slot] = entry;
        ++b->count;
    }
    entry->fed.intern();

    // With 4 slots, three entries give 12 > 12 and stay; the fourth gives 16 > 12 and doubles the
    // table to 8. A free slot is thus left for the next probe.
    if (b->count * 4 > uint64_t{b->mask} * 3 + 3) word = reinterpret_cast<uintptr_t>(rebuild(b));
}

}  // namespace dbm
