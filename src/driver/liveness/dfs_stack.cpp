#include "driver/liveness/dfs_stack.h"

#include "driver/liveness/liveness_filters.h"
#include "driver/jobs/verification_job.h"
#include "pipeline/property_keys.h"
#include "runtime/errors.h"
#include "runtime/symbolic_contexts.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "storage/passed_list.h"

#include <xxhash.h>

#include <algorithm>
#include <limits>

namespace keys = pipeline::keys;

namespace {

uint32_t fold(uint64_t h) { return static_cast<uint32_t>(h ^ (h >> 32)); }

/// Final-write marks: the clock keeps its value, or gets one we cannot tell.
constexpr int32_t kKept = -1;
constexpr int32_t kUnknown = -2;
constexpr int64_t kNoBound = std::numeric_limits<int64_t>::min();
constexpr int32_t kNoGuard = std::numeric_limits<int32_t>::min();
/// How far below the new state the search for a clock that proves time
/// passing looks (one round of the cycle that makes chains long is short).
constexpr int kWitnessWalk = 256;

bool boundedAbove(const dbm::fed_t& zone, dbm::cindex_t x)
{
    for (const dbm::dbm_t& d : zone) {
        if (d(x, 0) == dbm::dbm_LS_INFINITY) return false;
    }
    return true;
}

/// The loosest lower bound of x over the zone's DBMs, as the raw D[0][x].
dbm::raw_bound_t loosestLowerOf(const dbm::fed_t& zone, dbm::cindex_t x)
{
    dbm::raw_bound_t loosest = std::numeric_limits<dbm::raw_bound_t>::min();
    for (const dbm::dbm_t& d : zone) loosest = std::max(loosest, d(0, x));
    return loosest;
}

}  // namespace

// Skip: the entries with from <= depth < to (and a looser lower bound of
// `clock` than the new state's `lower` throughout) fail the loop test with
// the new state s. For such an entry e, on the cycle from e to s:
//  - `clock` is bounded above in s's zone, hence in the cycle's start zone,
//    and no transition of the cycle writes it (its last write is at or
//    below e), so without stopwatches every round adds the round's duration to it;
//  - some clock y is set to v by a transition of the cycle (above e) and,
//    before y is written again, a state of the cycle has y >= v + 1 in its
//    zone or a transition's guard asks for it, so every round lasts at least 1.
// So no valuation goes round more often than the bound allows: the greatest
// fixpoint is empty and the loop test answers false. Its cheap first step
// (e's zone inside s's) needs e's lower bound of `clock` at least as tight
// as s's, which the chain's running minimum rules out.
struct DFSStack::Skip {
    uint64_t from = 0;
    uint64_t to = 0;
    dbm::cindex_t clock = 0;
    dbm::raw_bound_t lower = 0;
};

DFSStack::DFSStack(storage::PassedList* passed, const bool* stopped) : passed(passed), stopped(stopped) {}

DFSStack::~DFSStack()
{
    clear();
    for (Entry* e : spare) delete e;
    for (Chain* c : spareChains) delete c;
}

uint32_t DFSStack::discreteHash(const SymbolicState& s)
{
    const uint64_t h1 = XXH3_64bits_withSeed(s.locations.data(), s.locations.size() * sizeof(Location*), 0);
    return fold(XXH3_64bits_withSeed(s.ints.data(), s.ints.size() * sizeof(int32_t), fold(h1)));
}

void DFSStack::setProperty(const pipeline::Property& property)
{
    if (auto* given = property.as(keys::JOB)) {
        job = *given ? (*given)->shared_from_this() : nullptr;
    } else if (auto* quiet = property.as(keys::SILENT)) {
        silent = *quiet;
    } else if (auto* given = property.as(keys::STRATEGY)) {
        strategy = *given;
    }
}

bool DFSStack::nextRound()
{
    if (job && !silent) job->progress();
    return stopped == nullptr || !*stopped;
}

DFSStack::Entry* DFSStack::newestWithDiscretePart(const SymbolicState& state, uint32_t hash) const
{
    for (ChainedHashNode* n = index.bucketOf(hash); n != nullptr; n = n->next) {
        if (n->hash != hash) continue;
        auto* e = static_cast<Entry*>(n);
        if (e->successor.state != nullptr && state.equalsDiscrete(*e->successor.state)) return e;
    }
    return nullptr;
}

bool DFSStack::put(Successor* s)
{
    SymbolicState* state = s->state;
    const uint32_t hash = discreteHash(*state);
    Entry* newest = newestWithDiscretePart(*state, hash);
    bool loop = false;
    try {
        if (newest != nullptr) {
            std::vector<Entry*>& chain = newest->chain->entries;
            Skip skip;
            bool skipLooked = false;
            bool skipFound = false;
            for (size_t i = chain.size(); i-- > 0 && !loop;) {
                if (stopped != nullptr && *stopped) break;
                Entry* e = chain[i];
                SymbolicState* stacked = e->successor.state;
                if (stacked == nullptr) continue;
                if (!state->zone.intersects(stacked->zone)) continue;
                if (!skipLooked && !plainForms) {
                    skipLooked = true;
                    skipFound = findSkip(s, skip);
                }
                if (skipFound && e->depth >= skip.from && e->depth < skip.to &&
                    loosestLower[(e->depth - 1) * clocks + skip.clock] > skip.lower) {
                    auto first = std::lower_bound(chain.begin(), chain.begin() + static_cast<std::ptrdiff_t>(i), skip.from,
                                                  [](const Entry* a, uint64_t d) { return a->depth < d; });
                    i = static_cast<size_t>(first - chain.begin());
                    continue;
                }
                // A cycle that provably runs out needs no loop test, unless the
                // test's first step (e's zone inside s's) would answer at once.
                if (skipLooked && runsOut(e, s) && !stacked->zone.isSubsetOf(state->zone)) continue;
                ++tests;
                if (closesLoop(e, s)) {
                    trace_t trace{stacked->storeIndex, state->storeIndex};
                    loop = true;
                    sink->put(&trace);
                }
            }
        }
    } catch (...) {
        nodes.clear();
        SymbolicState::recycle(state);
        s->state = nullptr;
        throw;
    }
    // Pushed even when it closes a loop: the waiting stack will hold its
    // transitions, and the path must own every state they start from.
    Entry* e;
    if (spare.empty()) {
        e = new Entry();
    } else {
        e = spare.back();
        spare.pop_back();
    }
    e->hash = hash;
    e->next = nullptr;
    e->successor.state = state;
    e->successor.transition = Transition::intern(s->transition.data());
    e->successor.condition = s->condition;
    e->below = topEntry;
    e->depth = count + 1;
    try {
        link(e, newest);
    } catch (...) {
        e->successor.condition.reset();
        delete e;
        SymbolicState::recycle(state);
        throw;
    }
    topEntry = e;
    ++count;
    noteLowerBounds(e);
    return true;
}

void DFSStack::link(Entry* e, Entry* newest)
{
    Chain* chain;
    if (newest != nullptr) {
        chain = newest->chain;
    } else if (!spareChains.empty()) {
        chain = spareChains.back();
        spareChains.pop_back();
    } else {
        chain = new Chain();
    }
    try {
        chain->entries.push_back(e);
    } catch (...) {
        if (newest == nullptr) delete chain;
        throw;
    }
    if (newest != nullptr) index.remove(newest);
    e->chain = chain;
    index.insert(e);
}

void DFSStack::noteLowerBounds(Entry* e)
{
    if (e->depth == 1) clocks = e->successor.state->zone.getDimension();
    const size_t row = (e->depth - 1) * clocks;
    if (loosestLower.size() < row + clocks) loosestLower.resize(row + clocks);
    const std::vector<Entry*>& chain = e->chain->entries;
    const Entry* before = chain.size() > 1 ? chain[chain.size() - 2] : nullptr;
    for (dbm::cindex_t x = 0; x < clocks; ++x) {
        dbm::raw_bound_t b = loosestLowerOf(e->successor.state->zone, x);
        if (before != nullptr) b = std::min(b, loosestLower[(before->depth - 1) * clocks + x]);
        loosestLower[row + x] = b;
    }
}

void DFSStack::stepFacts(SymbolicState* from, const Successor& into, int32_t* writes, int32_t* guards)
{
    std::fill(writes, writes + clocks, kKept);
    std::fill(guards, guards + clocks, kNoGuard);
    if (into.transition[0] == nullptr) return;
    if (from == nullptr) {
        std::fill(writes, writes + clocks, kUnknown);
        return;
    }
    if (!record) record = std::make_unique<StepRecord>();
    try {
        recordStep(from, into.transition, into.condition, *record);
    } catch (...) {
        // Counts as writing everything: it only takes a skip away.
        std::fill(writes, writes + clocks, kUnknown);
        return;
    }
    for (const auto& [x, v] : record->writes) {
        if (x <= 0 || static_cast<dbm::cindex_t>(x) >= clocks) continue;
        writes[x] = v >= 0 ? v : kUnknown;
    }
    for (const dbm::clock_constraint_t& c : record->constraints) {
        // 0 - y bounded by c: y at least -c before the transition.
        if (c.i != 0 || c.j == 0 || c.j >= clocks) continue;
        guards[c.j] = std::max(guards[c.j], -dbm::dbm_bound_constant(c.bound));
    }
}

void DFSStack::traceWrites(Entry* top)
{
    if (top->depth <= traced) return;
    const size_t rows = top->depth * clocks;
    if (lastWrite.size() < rows) {
        lastWrite.resize(rows);
        finalWrite.resize(rows);
        guardLower.resize(rows);
    }
    // Bottom up from the first entry without rows; entries are linked downwards.
    std::vector<Entry*>& path = pathScratch;
    path.clear();
    for (Entry* e = top; e != nullptr && e->depth > traced; e = e->below) path.push_back(e);
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        Entry* e = *it;
        const size_t row = (e->depth - 1) * clocks;
        // The bottom entry's transition lies on no cycle of this path.
        if (e->below == nullptr) {
            std::fill(&finalWrite[row], &finalWrite[row] + clocks, kKept);
            std::fill(&guardLower[row], &guardLower[row] + clocks, kNoGuard);
        } else {
            stepFacts(e->below->successor.state, e->successor, &finalWrite[row], &guardLower[row]);
        }
        for (dbm::cindex_t x = 0; x < clocks; ++x) {
            const uint64_t earlier = e->depth > 1 ? lastWrite[row - clocks + x] : 0;
            lastWrite[row + x] = finalWrite[row + x] == kKept ? earlier : e->depth;
        }
    }
    traced = top->depth;
}

bool DFSStack::findSkip(Successor* s, Skip& skip)
{
    factsReady = false;
    SymbolicState* state = s->state;
    if (state->getSystem()->hasStopwatches) return false;
    if (topEntry == nullptr || clocks < 2 || state->zone.getDimension() != clocks) return false;
    traceWrites(topEntry);
    const uint64_t depth = count + 1;
    scratchWrites.resize(2 * clocks);
    int32_t* ownWrites = scratchWrites.data();
    int32_t* ownGuards = ownWrites + clocks;
    stepFacts(topEntry->successor.state, *s, ownWrites, ownGuards);
    factsReady = true;

    // The clock bounded in s's zone that was written longest ago.
    const uint64_t* last = &lastWrite[(topEntry->depth - 1) * clocks];
    bool found = false;
    for (dbm::cindex_t x = 1; x < clocks; ++x) {
        if (!boundedAbove(state->zone, x)) continue;
        const uint64_t written = ownWrites[x] == kKept ? last[x] : depth;
        if (!found || written < skip.from) {
            found = true;
            skip.from = written;
            skip.clock = x;
        }
    }
    if (!found) return false;

    // The newest transition that sets a clock which a later state of the
    // path shows at least 1 above the value set: every cycle through it lasts 1.
    scratchLower.assign(clocks, kNoBound);
    auto see = [this](const dbm::fed_t& zone) {
        for (dbm::cindex_t y = 1; y < clocks; ++y) {
            const int64_t lower = -static_cast<int64_t>(dbm::dbm_bound_constant(loosestLowerOf(zone, y)));
            scratchLower[y] = std::max(scratchLower[y], lower);
        }
    };
    // Guards bound the valuation before the transition's own writes.
    auto guarded = [this](const int32_t* row) {
        for (dbm::cindex_t y = 1; y < clocks; ++y) {
            if (row[y] != kNoGuard) scratchLower[y] = std::max(scratchLower[y], static_cast<int64_t>(row[y]));
        }
    };
    auto setsAndWaits = [this](const int32_t* row) {
        bool witness = false;
        for (dbm::cindex_t y = 1; y < clocks; ++y) {
            if (row[y] == kKept) continue;
            if (row[y] >= 0 && scratchLower[y] != kNoBound && scratchLower[y] - row[y] >= 1) witness = true;
            scratchLower[y] = kNoBound;
        }
        return witness;
    };
    skip.to = 0;
    see(state->zone);
    if (setsAndWaits(ownWrites)) {
        skip.to = depth;
    } else {
        guarded(ownGuards);
        int walked = 0;
        for (Entry* e = topEntry; e != nullptr && e->depth > skip.from && walked < kWitnessWalk; e = e->below, ++walked) {
            if (e->successor.state == nullptr) break;
            see(e->successor.state->zone);
            const size_t row = (e->depth - 1) * clocks;
            if (setsAndWaits(&finalWrite[row])) {
                skip.to = e->depth;
                break;
            }
            guarded(&guardLower[row]);
        }
    }
    if (skip.to <= skip.from) return false;
    skip.lower = loosestLowerOf(state->zone, skip.clock);
    return true;
}

bool DFSStack::runsOut(Entry* e, Successor* s)
{
    if (!factsReady || count + 1 - e->depth > kWitnessWalk) return false;
    const dbm::fed_t& zone = s->state->zone;
    const int32_t* ownWrites = scratchWrites.data();
    const int32_t* ownGuards = ownWrites + clocks;
    const uint64_t* last = &lastWrite[(topEntry->depth - 1) * clocks];
    bool grows = false;
    for (dbm::cindex_t x = 1; x < clocks && !grows; ++x) {
        grows = ownWrites[x] == kKept && last[x] <= e->depth && boundedAbove(zone, x);
    }
    if (!grows) return false;

    // Going down the cycle, per clock: the lower bound seen since the last
    // write met; the value and the bound after the cycle's last write, which
    // the stretch before its first write continues in the next round.
    scratchLower.assign(clocks, kNoBound);
    tailLower.assign(clocks, kNoBound);
    tailValue.assign(clocks, kKept);
    bool witness = false;
    auto see = [this](const dbm::fed_t& z) {
        for (dbm::cindex_t y = 1; y < clocks; ++y) {
            const int64_t lower = -static_cast<int64_t>(dbm::dbm_bound_constant(loosestLowerOf(z, y)));
            scratchLower[y] = std::max(scratchLower[y], lower);
        }
    };
    auto writes = [this, &witness](const int32_t* row) {
        for (dbm::cindex_t y = 1; y < clocks; ++y) {
            if (row[y] == kKept) continue;
            if (tailValue[y] == kKept) {
                tailValue[y] = row[y];
                tailLower[y] = scratchLower[y];
            } else if (row[y] >= 0 && scratchLower[y] != kNoBound && scratchLower[y] - row[y] >= 1) {
                witness = true;
            }
            scratchLower[y] = kNoBound;
        }
    };
    auto guarded = [this](const int32_t* row) {
        for (dbm::cindex_t y = 1; y < clocks; ++y) {
            if (row[y] != kNoGuard) scratchLower[y] = std::max(scratchLower[y], static_cast<int64_t>(row[y]));
        }
    };
    see(zone);
    writes(ownWrites);
    guarded(ownGuards);
    for (Entry* b = topEntry; b != e && !witness; b = b->below) {
        if (b == nullptr || b->successor.state == nullptr) return false;
        const size_t row = (b->depth - 1) * clocks;
        see(b->successor.state->zone);
        writes(&finalWrite[row]);
        guarded(&guardLower[row]);
    }
    for (dbm::cindex_t y = 1; y < clocks && !witness; ++y) {
        if (tailValue[y] < 0) continue;
        const int64_t lower = std::max(tailLower[y], scratchLower[y]);
        witness = lower != kNoBound && lower - tailValue[y] >= 1;
    }
    return witness;
}

bool DFSStack::closesLoop(Entry* e, Successor* s)
{
    SymbolicState* target = s->state;
    SymbolicState* stacked = e->successor.state;
    if (stacked->zone.isSubsetOf(target->zone)) return true;
    dbm::fed_t z = target->zone;
    z &= stacked->zone;
    if (z.isEmpty()) return false;

    nodes.clear();
    nodes.push_back(CycleNode{s->transition, &s->condition, target, z});
    for (Entry* b = topEntry; b != nullptr && b != e; b = b->below) {
        if (!nextRound()) {
            nodes.clear();
            return false;
        }
        dbm::fed_t x = nodes.back().zone;
        liveness::stepBack(b->successor.state, nodes.back(), x, stoppedBits, strategy);
        x &= b->successor.state->zone;
        nodes.push_back(CycleNode{b->successor.transition, &b->successor.condition, b->successor.state, x});
    }
    auto round = [this] { return nextRound(); };
    const bool repeats = plainForms ? liveness::stepwise(nodes, round, stoppedBits, strategy)
                                    : liveness::cycleRepeats(nodes, round, stoppedBits, strategy);
    nodes.clear();
    return repeats;
}

void DFSStack::release(Entry* e, bool remember)
{
    index.remove(e);
    Chain* chain = e->chain;
    chain->entries.pop_back();
    if (!chain->entries.empty()) {
        index.insert(chain->entries.back());
    } else {
        try {
            spareChains.push_back(chain);
        } catch (...) {
            delete chain;
        }
    }
    e->chain = nullptr;
    topEntry = e->below;
    --count;
    traced = std::min(traced, count);
    SymbolicState* state = e->successor.state;
    e->successor.state = nullptr;
    e->successor.condition.reset();
    e->below = nullptr;
    try {
        spare.push_back(e);
    } catch (...) {
        delete e;
    }
    if (state == nullptr) return;
    if (remember) {
        try {
            passed->add(state);
        } catch (...) {
            SymbolicState::recycle(state);
            throw;
        }
    }
    SymbolicState::recycle(state);
}

void DFSStack::clear()
{
    while (topEntry != nullptr) release(topEntry, false);
}

void DFSStack::pop()
{
    if (topEntry == nullptr) throw Bug("Pop of an empty liveness path");
    release(topEntry, true);
}

void DFSStack::disownTop(SymbolicState* state)
{
    if (topEntry != nullptr && topEntry->successor.state == state) topEntry->successor.state = nullptr;
}
