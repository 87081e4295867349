/*
 * Filters out successors whose zones were explored before: put looks up and trims, and add is what
 * records. The two CSS lists keep their entries in a shared set under a colour of their own, and
 * recolouring to 0 is how they delete them; the bit-state list has a private table. In each put
 * the list owns the successor's state and either recycles it or hands it on.
 */
#include "storage/passed_list.h"

#include <algorithm>

#include "pipeline/property_keys.h"
#include "runtime/errors.h"
#include "runtime/location.h"
#include "runtime/symbolic_state.h"
#include "storage/list_steps.h"

namespace storage {

namespace keys = pipeline::keys;

// The table is made of 32-bit words, 2^(bits - 5) of them: 5 bits give one word, and fewer would
// make the shift negative. Above 32 an index would not fit its uint32_t.
uint32_t checkedTableBits(int64_t bits)
{
    if (bits < 5 || bits > 32) throw Bug("Hash table size must be between 5 and 32 bits");
    return static_cast<uint32_t>(bits);
}

// ------------------------------------------------------------- CSS lists

CSSPassedList::~CSSPassedList()
{
    if (css) css->recolor(colors, 0);
}

void CSSPassedList::requireSet() const
{
    if (!css) throw Bug("Passed list used before its state set was set");
}

void CSSPassedList::setProperty(const pipeline::Property& property)
{
    auto* set = property.as(keys::COLOR_STATE_SET);
    if (set == nullptr) return;
    // The old entries go while css and colors still name the old set and colour; after the switch
    // the list could not reach them.
    clear();
    css = *set;
    color = css->newColor();
    colors = {color};
}

bool CSSPassedList::put(Successor* successor)
{
    if (successor == nullptr) return true;
    SymbolicState* s = successor->state;
    if (!css) SymbolicState::recycle(s);  // the state is ours: it goes back before the error
    requireSet();
    if (css->isIncluded(css->makeKey(s), s->zone, anyColor, colors)) {
        SymbolicState::recycle(s);
        return false;
    }
    return passOnUnlessEmpty(sink, successor);
}

void CSSPassedList::store(const CSS::Key& key, const dbm::dbm_t& zone)
{
    css->store(key, zone, color, sizeof(CSS::Entry))->setQueued(false);  // no waiting order holds it
}

void CSSPassedList::add(SymbolicState* s)
{
    requireSet();
    const CSS::Key key = css->makeKey(s);
    if (css->isIncluded(key, s->zone, colors, colors)) return;
    for (const dbm::dbm_t& z : s->zone) store(key, z);
}

void CSSPassedList::clear()
{
    if (css) css->recolor(colors, 0);
}

bool CHPassedList::put(Successor* successor)
{
    if (successor == nullptr) return true;
    SymbolicState* s = successor->state;
    if (!css) SymbolicState::recycle(s);  // the state is ours: it goes back before the error
    requireSet();
    CSS::Entry* e = css->find(css->makeKey(s), colors).current;
    if (e != nullptr) {
        // A zone that neither lies in the stored hull nor swallows it is widened: stored 0 <= x <=
        // 2 and new 4 <= x <= 5 go on as 0 <= x <= 5. The entry keeps its colour here; add
        // replaces it.
        switch (css->relateAndEliminate(s->zone, s->cost(), e)) {
        case CSS::Coverage::covered: SymbolicState::recycle(s); return false;
        case CSS::Coverage::none: css->hull(s->zone, e->reference()); break;
        case CSS::Coverage::eliminated: break;
        }
    }
    return passOnUnlessEmpty(sink, successor);
}

void CHPassedList::add(SymbolicState* s)
{
    requireSet();
    const CSS::Key key = css->makeKey(s);
    CSS::Entry* e = css->find(key, colors).current;
    // Changes the caller's state: its zone becomes one convex zone, the form the store below
    // takes.
    s->zone.convexHull();
    if (e != nullptr) {
        switch (css->relateAndEliminate(s->zone, s->cost(), e)) {
        case CSS::Coverage::covered: return;
        case CSS::Coverage::none:
            // The old hull is read before its entry is deleted; the wider one is stored below, so
            // the part keeps one entry.
            css->hull(s->zone, e->reference());
            css->recolorEntry(e, 0);
            break;
        case CSS::Coverage::eliminated: css->recolorEntry(e, 0); break;
        }
    }
    if (!s->zone.isEmpty()) store(key, s->zone.const_dbmt());
}

// -------------------------------------------------------------- bit state

void BitStatePassedList::setProperty(const pipeline::Property& property)
{
    auto* size = property.as(keys::PASSEDSIZE);
    if (size == nullptr) return;
    const uint32_t wanted = checkedTableBits(*size);
    if (wanted == bits) return;
    // A new size drops the marks, and put and add throw until start makes the new table; an
    // unchanged size keeps them.
    table.clear();
    table.shrink_to_fit();
    bits = wanted;
}

void BitStatePassedList::start()
{
    // A repeated start keeps the marks. The default 27 bits give 2^22 words, 16 MiB.
    if (table.empty()) table.assign(size_t{1} << (bits - 5), 0);
}

void BitStatePassedList::requireTable() const
{
    if (table.empty()) throw Bug("Bit-state passed list used before start");
}

uint32_t BitStatePassedList::discreteHash(const SymbolicState& s) const { return hasher.discrete(s); }

uint32_t BitStatePassedList::zoneIndex(uint32_t discrete, const dbm::dbm_t& zone) const
{
    return BitStateHasher::index(discrete, zone, bits);
}

uint32_t BitStatePassedList::indexOf(const SymbolicState& state, const dbm::dbm_t& zone) const
{
    return zoneIndex(discreteHash(state), zone);
}

bool BitStatePassedList::put(Successor* successor)
{
    if (successor == nullptr) return true;
    SymbolicState* s = successor->state;
    if (table.empty()) SymbolicState::recycle(s);  // the state is ours: it goes back before the error
    requireTable();
    const uint32_t d = discreteHash(*s);
    // remove leaves the iterator at the next zone, so only the other branch advances it. Index 70
    // is bit 6 of word 2.
    for (auto it = s->zone.beginMutable(); !it.atEnd();) {
        const uint32_t b = zoneIndex(d, *it);
        if ((table[b >> 5] >> (b & 31)) & 1u) {
            it.remove();
        } else {
            ++it;
        }
    }
    return passOnUnlessEmpty(sink, successor);
}

void BitStatePassedList::add(SymbolicState* s)
{
    requireTable();
    const uint32_t d = discreteHash(*s);
    for (const dbm::dbm_t& z : s->zone) {
        const uint32_t b = zoneIndex(d, z);
        table[b >> 5] |= 1u << (b & 31);
    }
}

// Keeps the table's size, so the list can be used again without another start.
void BitStatePassedList::clear() { std::fill(table.begin(), table.end(), 0u); }

PassedList* makeCSSPassedList() { return new CSSPassedList; }
PassedList* makeCHPassedList() { return new CHPassedList; }
PassedList* makeBitStatePassedList() { return new BitStatePassedList; }

}  // namespace storage
