/*
 * Filters new states, queues the rest and hands them out one at a time. put stores a state's zones
 * in the shared set under this list's own colour and pushes records pointing at the entries. get
 * pops records until one still needs exploring and parks it in `current`, on which getState and
 * update work. A record's claim on its entry ends through settle, whether the record is skipped,
 * updated or cleared.
 */
#include "storage/bit_state_passed_waiting_list.h"

#include <algorithm>
#include <bit>

#include "pipeline/property_keys.h"
#include "runtime/errors.h"
#include "runtime/symbolic_state.h"
#include "storage/list_steps.h"

namespace storage {

namespace keys = pipeline::keys;

CSSBitStateHashingPassedWaitingList::~CSSBitStateHashingPassedWaitingList()
{
    // Waiting entries would otherwise stay behind in the set, which other lists may share.
    if (css && order != nullptr) clear();
}

void CSSBitStateHashingPassedWaitingList::requireConfigured() const
{
    if (!css || order == nullptr) throw Bug("Passed/waiting list used before its state set and order were set");
}

void CSSBitStateHashingPassedWaitingList::setProperty(const pipeline::Property& property)
{
    CompoundPassedWaitingList::setProperty(property);
    if (auto* set = property.as(keys::COLOR_STATE_SET)) {
        // The old set must still be in place while its entries are given back. clear also resets
        // minCost, so a MINCOST given earlier is lost.
        if (css && order != nullptr) clear();
        css = *set;
        color = css->newColor(sizeof(CSS::Entry));
        own = {color};
    } else if (auto* kind = property.as(keys::STATE_ORDER)) {
        if (css && order != nullptr) clear();
        StateOrder<Record>* made = makeStateOrder<Record>(*kind);
        if (made != nullptr) add(made);
        order = made;
    } else if (auto* size = property.as(keys::PASSEDSIZE)) {
        const uint32_t v = *size;
        // A bit index is the top n bits of a 32-bit hash: more than 32 is meaningless.
        if (v > 32) throw Bug("Hash table size must be between 5 and 32 bits");
        const uint32_t wanted = std::max<uint32_t>(v, 5);
        // A queued record keeps the index computed at its put, so the width must be settled before
        // states arrive. The new table is made by the next start.
        if (wanted != bits) {
            table.clear();
            table.shrink_to_fit();
            bits = wanted;
        }
    } else if (auto* cost = property.as(keys::MINCOST)) {
        minCost = *cost;
    } else if (auto* f = property.as(keys::PRUNING)) {
        pruning = *f;
    } else if (auto* telemetry = property.as(keys::TELEMETRY)) {
        if (*telemetry != nullptr) registerListFigures(*this, **telemetry, {{1, "Load"}});
    }
}

void CSSBitStateHashingPassedWaitingList::start()
{
    CompoundPassedWaitingList::start();
    // A word holds 32 bits: 27 index bits make 2^22 words, or 16 MiB. A further start keeps the
    // bits already set.
    if (table.empty()) table.assign(size_t{1} << (bits - 5), 0u);
}

bool CSSBitStateHashingPassedWaitingList::put(Successor* successor)
{
    if (successor == nullptr) return true;
    SymbolicState* s = successor->state;
    if (!css || order == nullptr) SymbolicState::recycle(s);  // the state is ours: it goes back before the error
    requireConfigured();
    // With minCost 10 an estimate of 10 is dropped and 9 goes on; noCost switches the test off.
    if (pruning != nullptr && minCost <= noCost - 1 && pruning(s) >= minCost) {
        SymbolicState::recycle(s);
        return false;
    }
    const CSS::Key key = css->makeKey(s);
    // isIncluded also cuts covered pieces off the zone and eliminates stored zones that the new
    // one covers. It returns false for an empty zone when no entry has the same discrete part,
    // hence the second test.
    if (css->isIncluded(key, s->zone, own, own) || s->zone.isEmpty()) {
        SymbolicState::recycle(s);
        return false;
    }
    // Computed once, because the zones stored below differ only in the part that index adds.
    const uint32_t d = hasher.discrete(*s);
    s->zone.setMutable();
    try {
        storeEachZone(s, [&](const dbm::dbm_t& z, const SymbolicState* ordered) {
            CSS::Entry* block = css->store(key, z, color, sizeof(CSS::Entry));
            order->push(ordered, Record{BitStateHasher::index(d, z, bits), s->userTag, s->storeIndex, block->reference()});
        });
    } catch (...) {
        SymbolicState::recycle(s);
        throw;
    }
    passOn(following, successor);
    return true;
}

void CSSBitStateHashingPassedWaitingList::settle(void* reference) { css->settleEntry(CSS::entryOf(reference), sizeof(CSS::Entry)); }

bool CSSBitStateHashingPassedWaitingList::get(SymbolicStateReference** out)
{
    requireConfigured();
    if (current.reference != nullptr) {
        // Handed out and never updated: it leaves the store unexplored.
        css->recolorEntry(CSS::entryOf(current.reference), 0);
        settle(current.reference);
        current.reference = nullptr;
    }
    Record r{};
    while (order->pop(r)) {
        CSS::Entry* e = CSS::entryOf(r.reference);
        // An entry removed by a later put has lost its colour while its record is still in the
        // order; the colour test drops such a record.
        if (e->color() == color && (table.empty() || !testBit(table, r.bit))) {
            current = r;
            *out = this;
            return true;
        }
        settle(r.reference);
    }
    return false;
}

void CSSBitStateHashingPassedWaitingList::getState(SymbolicState& state)
{
    if (current.reference == nullptr) throw Bug("No state handed out");
    css->load(current.reference, state);
    // load restores the discrete part and the zone only; these two values travel in the record.
    state.userTag = current.storeMark;
    state.storeIndex = current.trace;
}

void CSSBitStateHashingPassedWaitingList::update(bool remove)
{
    if (current.reference == nullptr) return;
    if (table.empty()) throw Bug("Bit-state passed/waiting list used before start");
    void* reference = current.reference;
    current.reference = nullptr;
    if (!remove) setBit(table, current.bit);
    CSS::Entry* e = CSS::entryOf(reference);
    // A put since get may have removed the entry already, and removing it a second time throws
    // Bug.
    if (e->color() != 0) css->recolorEntry(e, 0);
    settle(reference);
}

void CSSBitStateHashingPassedWaitingList::clear()
{
    if (css) {
        if (current.reference != nullptr) {
            settle(current.reference);
            current.reference = nullptr;
        }
        if (order != nullptr) {
            Record r{};
            while (order->pop(r)) settle(r.reference);
        }
        // The order is drained first, so that no record is left pointing at a deleted entry.
        // Recolouring then also deletes the entries whose records get had skipped.
        css->recolor(own, 0);
    }
    // The table keeps its size, so the list can be used again without another start.
    std::fill(table.begin(), table.end(), 0u);
    minCost = noCost;
}

unsigned long long CSSBitStateHashingPassedWaitingList::size() { return css ? css->counter(color) : 0; }

uint32_t CSSBitStateHashingPassedWaitingList::value(int32_t id)
{
    if (id != 1) throw Bug("Unknown statistics ID");
    return static_cast<uint32_t>(size());
}

// Scans the whole table. States that collide share a bit, so the result can be below the number
// explored.
uint64_t CSSBitStateHashingPassedWaitingList::bitsSet() const
{
    uint64_t n = 0;
    for (uint32_t w : table) n += static_cast<uint64_t>(std::popcount(w));
    return n;
}

PassedWaitingList* makeCSSBitStateHashingPassedWaitingList() { return new CSSBitStateHashingPassedWaitingList; }

}  // namespace storage
