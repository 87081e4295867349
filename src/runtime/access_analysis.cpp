/*
 * Works out which variables, clocks and locations a process's expressions touch, and derives the
 * marks on its locations and edges. A ReadWriteVisitor walks an expression and sorts the ids it
 * meets into interval sets; Process::analyseAccesses runs one visitor over rates, invariants,
 * guards and updates and compares the sets with the process's own. It also files the pending edges
 * by source and target, and markLoopEntries then walks those lists. The visitor's sets are shared
 * by its entry points, so a result must be used or copied before the next call that resets them.
 */
#include "runtime/access_analysis.h"

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

#include "runtime/clock_expressions.h"
#include "runtime/edge.h"
#include "runtime/expressions.h"
#include "runtime/location.h"
#include "runtime/process.h"
#include "runtime/system.h"
#include "runtime/variable.h"

namespace {

// Counts the integers covered, relying on the intervals being disjoint: {[1,3],[7,7]} gives 4.
uint64_t cardinality(const IntervalSet& s)
{
    // Widened to 64 bits before subtracting, because the full int32 range holds 2^32 values.
    uint64_t n = 0;
    for (const Interval& i : s) n += static_cast<uint64_t>(static_cast<int64_t>(i.hi) - i.lo + 1);
    return n;
}

// Bit k sits in word k / 32 at position k % 32, so k = 37 is bit 5 of word 1. A k past the last
// word is ignored, so the vector must be sized beforehand.
void setBit(std::vector<uint32_t>& words, uint32_t k)
{
    if ((k >> 5) < words.size()) words[k >> 5] |= 1u << (k & 31);
}

}  // namespace

IntervalSet uniteIntervals(const IntervalSet& a, const IntervalSet& b)
{
    if (a.empty()) return b;
    if (b.empty()) return a;
    IntervalSet result = a;
    mergeIntervals(result, b);
    return result;
}

// A two-pointer sweep, which needs both sets in ascending order. With a = {[1,10]} and k =
// {[2,3],[8,12]} it yields [2,3], then [8,10].
IntervalSet intersectSets(const IntervalSet& a, const IntervalSet& k)
{
    IntervalSet result;
    size_t x = 0;
    size_t y = 0;
    while (x < a.size() && y < k.size()) {
        const int32_t lo = std::max(a[x].lo, k[y].lo);
        const int32_t hi = std::min(a[x].hi, k[y].hi);
        if (lo <= hi) result.insert(Interval{lo, hi});
        // The interval that ends first can meet nothing further on the other side, so it is the
        // one to leave.
        if (a[x].hi < k[y].hi) {
            ++x;
        } else {
            ++y;
        }
    }
    return result;
}

// Adding a to k leaves the size unchanged exactly when a brings nothing new: for k = [1,5], a =
// [2,3] keeps 5, while a = [4,6] makes it 6. An empty a is contained in every k.
bool containedIn(const IntervalSet& a, const IntervalSet& k)
{
    return cardinality(uniteIntervals(k, a)) == cardinality(k);
}

// ------------------------------------------------------------ ReadWriteVisitor

void ReadWriteVisitor::reset()
{
    dataReads.clear();
    clockReads.clear();
    dataWrites.clear();
    clockWrites.clear();
    processesRead.clear();
    locationsRead.clear();
    processesReadValid = false;
}

// Answers whether the expression reads a clock. With clockTest on, the walk may stop at the first
// clock found, so the other sets can be incomplete afterwards.
bool ReadWriteVisitor::collect(Expression& expression)
{
    reset();
    clockTest = true;
    expression.accept(*this);
    return !clockReads.empty();
}

// Returns a copy, which outlives the next reset; anything the visitor held before the call is
// lost.
IntervalSet ReadWriteVisitor::clockReadsOf(Expression& expression)
{
    reset();
    clockTest = false;
    expression.accept(*this);
    return clockReads;
}

// Gathers the accesses of all the edge's parts into the same sets. Without withUpdate they cover
// only what decides whether the edge can fire.
void ReadWriteVisitor::collectEdge(const Edge& edge, bool withUpdate)
{
    reset();
    clockTest = false;
    if (edge.clockGuard) edge.clockGuard->accept(*this);
    if (edge.wholeGuard) edge.wholeGuard->accept(*this);
    if (edge.syncExpression) edge.syncExpression->accept(*this);
    if (withUpdate && edge.updateExpression) edge.updateExpression->accept(*this);
}

// Turns the collected location ids into process indices on first use and keeps the result until
// reset. Call it after the last visit: a later visit without a reset would not show in the cached
// set.
const IntervalSet& ReadWriteVisitor::locationReads()
{
    if (processesReadValid) return processesRead;
    for (const Interval& i : locationsRead) {
        // The 64-bit counter lets the loop end even when i.hi is the largest int32.
        for (int64_t n = i.lo; n <= i.hi; ++n) {
            if (n < 0 || static_cast<uint64_t>(n) >= system->locations.size() + system->locations.dynamicSize()) {
                continue;
            }
            processesRead.insert(system->locations.get(static_cast<uint32_t>(n))->getProcessIndex());
        }
    }
    processesReadValid = true;
    return processesRead;
}

// Maps variable ids to the ids of the locations they stand for; ids that are not location
// variables are dropped.
void ReadWriteVisitor::addLocationsOf(const IntervalSet& layout)
{
    const IntervalSet locs = intersectSets(layout, system->locationIds);
    for (const Interval& i : locs) {
        for (int64_t n = i.lo; n <= i.hi; ++n) {
            if (n < 0) continue;
            auto* v = dynamic_cast<LocationVariable*>(system->getVariable(static_cast<size_t>(n)));
            if (v != nullptr && v->getLocation() != nullptr) {
                locationsRead.insert(static_cast<int32_t>(v->getLocation()->getId()));
            }
        }
    }
}

// Splits a program's raw read and write sets by kind of id. Locations are taken from the reads
// only.
void ReadWriteVisitor::addProgramAccesses(const IntervalSet& reads, const IntervalSet& writes)
{
    mergeIntervals(dataReads, intersectSets(reads, system->stateIds));
    mergeIntervals(dataWrites, intersectSets(writes, system->stateIds));
    mergeIntervals(clockReads, intersectSets(reads, system->clockIds));
    mergeIntervals(clockWrites, intersectSets(writes, system->clockIds));
    addLocationsOf(reads);
}

void ReadWriteVisitor::visitVariable(Variable& v)
{
    const int32_t id = v.getId();
    if (system->clockIds.contains(id)) {
        clockReads.insert(id);
    } else if (system->stateIds.contains(id)) {
        dataReads.insert(id);
    } else if (system->locationIds.contains(id)) {
        IntervalSet one;
        one.insert(id);
        addLocationsOf(one);
    }
}

void ReadWriteVisitor::visitLocationVariable(LocationVariable& v)
{
    if (v.getLocation() != nullptr) locationsRead.insert(static_cast<int32_t>(v.getLocation()->getId()));
}

void ReadWriteVisitor::visitClockExpr(ClockExpr& e)
{
    for (const ClockExprRecord& r : e.getRecords()) {
        mergeIntervals(clockReads, intersectSets(r.reads, system->clockIds));
        mergeIntervals(dataReads, intersectSets(r.reads, system->stateIds));
        addLocationsOf(r.reads);
    }
}

// Takes a clock index, whereas clockReads holds variable ids, hence the translation through
// getClock. Indices beyond the clock count are ignored.
void ReadWriteVisitor::addClockIndex(uint32_t clock)
{
    if (clock < system->clockCount()) clockReads.insert(system->getClock(clock)->getId());
}

void ReadWriteVisitor::visitSimpleConstraintExpr(SimpleConstraintExpr& e)
{
    if (e.getI() != 0) addClockIndex(e.getI());
    if (e.getJ() != 0) addClockIndex(e.getJ());
}

// The clock is itself an expression, so its own reads count, and so does each clock its value may
// select.
void ReadWriteVisitor::visitClockBounds(AbstractClockBoundsExpr& e)
{
    e.getClock()->accept(*this);
    for (const Interval& i : e.getClockValues()) {
        for (int64_t k = i.lo; k <= i.hi; ++k) {
            if (k >= 0) addClockIndex(static_cast<uint32_t>(k));
        }
    }
}

void ReadWriteVisitor::visitClockSupExpr(ClockSupExpr& e) { visitClockBounds(e); }
void ReadWriteVisitor::visitClockInfExpr(ClockInfExpr& e) { visitClockBounds(e); }
void ReadWriteVisitor::visitClockBoundsExpr(ClockBoundsExpr& e) { visitClockBounds(e); }

void ReadWriteVisitor::visitDoubleClockExpr(DoubleClockExpr& e)
{
    // For a plain clock test one read settles the answer, so the rest of the expression need not
    // be walked.
    if (clockTest && !clockReads.empty()) return;
    for (const auto* side : {&e.getLeft(), &e.getRight()}) {
        const auto* constant = dynamic_cast<const Constant*>(side->get());
        if (constant != nullptr && constant->getValue() > 0) addClockIndex(static_cast<uint32_t>(constant->getValue()));
    }
    if (clockTest && !clockReads.empty()) return;
    e.getBound()->accept(*this);
}

// ------------------------------------------------------------- the process

void Process::analyseAccesses(System& sys, bool skipLoopMarks)
{
    const size_t channels = sys.channelCount();
    for (Location* l : locations) {
        if (l == nullptr) continue;
        // One bit per channel, rounded up to whole words: 33 channels take 2. This has to precede
        // the edge loop, since setBit drops bits that have no word.
        l->urgentReceive.assign((channels + 31) / 32, 0u);
        l->urgentSend.assign((channels + 31) / 32, 0u);
        l->urgentSyncs = !l->urgentBroadcastSends.empty();
        l->summariseUrgency();
    }
    // P and Q are the data and the clocks a location may use and still count as local.
    const IntervalSet P = uniteIntervals(locals, fpVariables);
    const IntervalSet& Q = clocks;
    ReadWriteVisitor visitor(&sys);

    for (Location* l : locations) {
        if (l == nullptr || l->committed || l->urgent) continue;
        if (!l->rates.empty()) l->local = false;
        visitor.reset();
        visitor.clockTest = false;
        if (l->exponentialRate) l->exponentialRate->accept(visitor);
        if (l->costRate) l->costRate->accept(visitor);
        if (l->invariant) l->invariant->accept(visitor);
        // Must be tested before the clockReadsOf calls below, which reset the visitor.
        if (!containedIn(visitor.dataReads, P) || !containedIn(visitor.clockReads, Q)) l->local = false;

        // Collects the clocks whose rate expression itself reads a clock. Only entries naming
        // their clock by a constant index within range are considered.
        IntervalSet rateDependent;
        for (const ClockRate& pair : l->rates) {
            const auto* constant = dynamic_cast<const Constant*>(pair.clock.get());
            if (constant == nullptr || !pair.rate) continue;
            if (visitor.clockReadsOf(*pair.rate).empty()) continue;
            const int32_t k = constant->getValue();
            if (k >= 0 && static_cast<size_t>(k) < sys.clockCount()) {
                rateDependent.insert(sys.getClock(static_cast<uint32_t>(k))->getId());
            }
        }
        if (!rateDependent.empty()) l->rateDependentClocks = std::move(rateDependent);
        if (l->invariant) {
            IntervalSet reads = visitor.clockReadsOf(*l->invariant);
            if (!reads.empty()) l->invariantClocks = std::move(reads);
        }
    }

    // The lists are indexed by localIndex and only ever grown, so edges already filed stay in
    // place.
    if (outgoing.size() < locations.size()) outgoing.resize(locations.size());
    if (incoming.size() < locations.size()) incoming.resize(locations.size());
    edges.reserve(edges.size() + pendingEdges.size());
    for (auto& e : pendingEdges) {
        Location* s = e->source;
        e->setProcess(this);
        outgoing[static_cast<size_t>(s->localIndex)].push_back(e);
        incoming[static_cast<size_t>(e->target->localIndex)].push_back(e);

        // Negative channel ids mean receiving, positive ones sending; the sign of the lowest id
        // decides for the edge. A receiving edge's guard does not cost its source location the
        // local mark.
        const bool receive = !e->channelIds.empty() && e->channelIds[0].lo < 0;
        if (s->local && !receive) {
            visitor.collectEdge(*e, false);
            if (!containedIn(visitor.dataReads, P) || !containedIn(visitor.clockReads, Q)) s->local = false;
        }
        // Starts afresh so that only the update's writes are judged, not those of the guards
        // collected above.
        visitor.reset();
        visitor.clockTest = false;
        if (e->updateExpression) e->updateExpression->accept(visitor);
        if (!containedIn(visitor.dataWrites, P) || !containedIn(visitor.clockWrites, Q)) e->writesShared = true;

        mergeIntervals(s->syncChannels, e->channelIds);

        bool anyBroadcast = false;
        bool anyUrgent = false;
        const auto limit = static_cast<int64_t>(channels);
        for (const Interval& i : e->channelIds) {
            // Only ids of existing channels: [-channels, -1] and [1, channels].
            for (int64_t v = std::max<int64_t>(i.lo, -limit); v <= std::min<int64_t>(i.hi, limit); ++v) {
                if (v == 0) continue;
                const ChannelRecord& c = sys.channel(static_cast<int32_t>(std::llabs(v)));
                anyBroadcast = anyBroadcast || c.broadcast;
                anyUrgent = anyUrgent || c.urgent;
                // Channel ids start at 1 but bits at 0, so v = -3 sets bit 2 of urgentReceive.
                // Broadcast channels get no bit; their urgent sends are listed per edge below.
                if (c.urgent && !c.broadcast) {
                    setBit(v < 0 ? s->urgentReceive : s->urgentSend, static_cast<uint32_t>(std::llabs(v) - 1));
                }
            }
        }
        // The flags cover all channels the edge may use, so one broadcast channel among them is
        // enough to take this branch. Here only sending edges are recorded, whereas urgentEdges
        // takes both directions.
        if (anyBroadcast) {
            if (anyUrgent && !e->channelIds.empty() && e->channelIds[0].lo > 0) s->urgentBroadcastSends.push_back(e);
        } else if (anyUrgent) {
            s->urgentEdges.push_back(e);
        }
        s->urgentSyncs = s->hasUrgentChannels() || !s->urgentBroadcastSends.empty();
        s->summariseUrgency();

        if (e->clockGuard) {
            IntervalSet reads = visitor.clockReadsOf(*e->clockGuard);
            if (!reads.empty()) e->clockGuardReads = std::move(reads);
        }
        // Moved last, because the steps above still reach the edge through e.
        edges.push_back(std::move(e));
    }
    pendingEdges.clear();

    // Runs after the edge loop because the walk follows the outgoing lists filled there.
    if (!skipLoopMarks && initial != nullptr) {
        std::vector<int32_t> colour(locations.size(), 0);
        markLoopEntries(initial, colour);
    }
}

// Marks the locations where a depth-first walk from start closes a cycle. Colour 0 is unseen, 1 is
// on the current path, 2 is finished; the caller passes one zero per location. For A to B to A,
// the edge back finds A at 1 and marks it, while a join of two branches is met again at 2 and
// stays unmarked. Locations that start cannot reach are not visited.
void Process::markLoopEntries(Location* start, std::vector<int32_t>& colour)
{
    // The depth-first walk with an explicit stack: (location, next edge).
    std::vector<std::pair<Location*, size_t>> stack;
    colour[static_cast<size_t>(start->localIndex)] = 1;
    stack.emplace_back(start, 0);
    while (!stack.empty()) {
        auto& [l, next] = stack.back();
        const auto index = static_cast<size_t>(l->localIndex);
        const size_t edgeCount = index < outgoing.size() ? outgoing[index].size() : 0;
        if (next < edgeCount) {
            // Advances the stored position before any push, so the walk resumes at the following
            // edge when it returns to this location.
            Location* t = outgoing[index][next++]->target;
            int32_t& c = colour[static_cast<size_t>(t->localIndex)];
            if (c == 0) {
                c = 1;
                stack.emplace_back(t, 0);  // invalidates l and next; not used after
            } else if (c == 1) {
                t->loopEntry = true;
            }
        } else {
            colour[static_cast<size_t>(l->localIndex)] = 2;
            stack.pop_back();
        }
    }
}
