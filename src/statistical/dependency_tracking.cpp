/*
 * Compares the state slots an expression reads with those a transition wrote, so that unchanged
 * values need no new evaluation. analyseReads produces the reads; transitionAffects tests them for
 * one expression, while SeriesReaders::add turns them into tables from slot to series that
 * affected looks up. When a change cannot be ruled out, both tests report one. A series has to be
 * added before affected can report it, except with dynamic templates.
 */
#include "statistical/dependency_tracking.h"

#include "runtime/access_analysis.h"
#include "runtime/edge.h"
#include "runtime/location.h"
#include "runtime/process.h"
#include "runtime/system.h"
#include "runtime/variable.h"
#include "statistical/logging_context.h"

#include <algorithm>

namespace {

int32_t index32(size_t i) { return static_cast<int32_t>(i); }

bool hasDynamicTemplates(const System& system) { return !system.dynamicTemplates.empty(); }

/// The reads hold something no write log records.
bool untrackedReads(const System& system, const ExpressionReads& reads)
{
    return !reads.regions.metaInts.empty() || (reads.readsClock && system.hasClockCopies);
}

}  // namespace

void MemoryRegionVisitor::visitStateVariable(StateVariable& v) { ints.insert(index32(v.getIndex())); }
void MemoryRegionVisitor::visitStateBitVariable(StateBitVariable& v) { ints.insert(index32(v.getIndex())); }
void MemoryRegionVisitor::visitFPVariable(FPVariable& v) { doubles.insert(index32(v.getIndex())); }
void MemoryRegionVisitor::visitStateMetaVariable(StateMetaVariable& v) { metaInts.insert(index32(v.getIndex())); }
void MemoryRegionVisitor::visitStateMetaBitVariable(StateMetaBitVariable& v)
{
    metaInts.insert(index32(v.getIndex()));
}
void MemoryRegionVisitor::visitSystemMetaFPVariable(SystemMetaFPVariable& v) { systemMeta.insert(v.getId()); }
void MemoryRegionVisitor::visitSystemMetaVariable(SystemMetaVariable& v) { systemMeta.insert(v.getId()); }
void MemoryRegionVisitor::visitLocationVariable(LocationVariable& v)
{
    processes.insert(index32(v.getProcess()));
    // A location variable may have no location. Its process is recorded all the same, and the
    // change tests below go by the process alone.
    if (v.getLocation() != nullptr) locations.insert(static_cast<int32_t>(v.getLocation()->getId()));
}
void MemoryRegionVisitor::visitClockVariable(ClockVariable& v) { clocks.insert(v.getClockIndex()); }

ExpressionReads analyseReads(System& system, Expression& expression)
{
    ExpressionReads reads;
    ReadWriteVisitor visitor(&system);
    visitor.reset();
    visitor.clockTest = false;
    expression.accept(visitor);
    reads.readsClock = !visitor.clockReads.empty();
    // Both sets hold numbers that getVariable accepts, so one loop can resolve them; accept then
    // files each variable under its own kind of storage.
    const IntervalSet read = uniteIntervals(visitor.dataReads, visitor.clockReads);
    for (const Interval& i : read) {
        for (int64_t n = i.lo; n <= i.hi; ++n) {
            // A negative number would become a huge index in the cast below.
            if (n < 0) continue;
            Variable* v = system.getVariable(static_cast<size_t>(n));
            if (v != nullptr) v->accept(reads.regions);
        }
    }
    // Location tests come from two sources: the location variables resolved above and the reads
    // the visitor gathered itself.
    reads.processes = uniteIntervals(reads.regions.processes, visitor.locationReads());
    return reads;
}

bool transitionAffects(const System& system, const ExpressionReads& reads, const ConcreteDWLogCtx& log,
                       const std::vector<Edge*>& edges)
{
    if (hasDynamicTemplates(system) || untrackedReads(system, reads)) return true;
    // Moves are judged by the fired edges, so an edge that leads back to its own location counts
    // as a change too.
    if (!reads.processes.empty()) {
        for (const Edge* e : edges) {
            if (e != nullptr && e->process != nullptr && reads.processes.contains(e->process->getIndex()))
                return true;
        }
    }
    const MemoryRegionVisitor& r = reads.regions;
    // Only writes are tested here. A clock that merely advances is left to the caller, as
    // ExtremumMonitor::afterDelay does by updating after each delay.
    return intersects(log.intWrites, r.ints) || intersects(log.doubleWrites, r.doubles) ||
           intersects(log.clockWrites, r.clocks) || intersects(log.metaWrites, r.systemMeta);
}

SeriesReaders::SeriesReaders(const System& system, int32_t seriesCount)
    : dynamic(hasDynamicTemplates(system)), clockCopies(system.hasClockCopies), seriesCount(seriesCount)
{
    // The tables can stay empty because add and affected also return early in this case.
    if (dynamic) return;
    intReaders.resize(system.intSlotCount + system.dynamicIntSlotCount);
    doubleReaders.resize(system.fpSlotCount + system.dynamicFpSlotCount);
    clockReaders.resize(system.clockCount());
    processReaders.resize(system.processCount());
}

void SeriesReaders::addReaders(std::vector<IntervalSet>& table, const IntervalSet& indexes, int32_t series)
{
    for (const Interval& i : indexes) {
        if (i.hi < 0) continue;
        // Growing to the interval's upper end first means the loop below needs no bounds check.
        if (static_cast<size_t>(i.hi) >= table.size()) table.resize(static_cast<size_t>(i.hi) + 1);
        for (int64_t n = std::max(i.lo, 0); n <= i.hi; ++n) table[static_cast<size_t>(n)].insert(series);
    }
}

void SeriesReaders::uniteReaders(const std::vector<IntervalSet>& table, const IntervalSet& indexes,
                                 IntervalSet& out)
{
    for (const Interval& i : indexes) {
        // The table is const here, so indexes past its end are skipped instead of growing it.
        for (int64_t n = std::max(i.lo, 0); n <= i.hi && static_cast<size_t>(n) < table.size(); ++n)
            mergeIntervals(out, table[static_cast<size_t>(n)]);
    }
}

void SeriesReaders::add(int32_t series, const ExpressionReads& reads)
{
    if (dynamic) return;
    // Such a series is reported after every transition; its entries in the tables below are then
    // redundant but harmless, since the results are merged as sets.
    if (!reads.regions.metaInts.empty() || (reads.readsClock && clockCopies)) untracked.insert(series);
    addReaders(intReaders, reads.regions.ints, series);
    addReaders(doubleReaders, reads.regions.doubles, series);
    addReaders(clockReaders, reads.regions.clocks, series);
    addReaders(processReaders, reads.processes, series);
    for (const Interval& i : reads.regions.systemMeta) {
        for (int64_t n = i.lo; n <= i.hi; ++n) systemMetaReaders[static_cast<int32_t>(n)].insert(series);
    }
}

// If series 0 reads integer slot 4 and series 2 reads slots 4 and 7, a write to slot 7 gives {2}
// and a write to slot 4 gives {0, 2}.
void SeriesReaders::affected(const ConcreteDWLogCtx& log, const std::vector<Edge*>& edges, IntervalSet& out) const
{
    out.clear();
    if (dynamic) {
        out.insert(Interval{0, seriesCount - 1});
        return;
    }
    mergeIntervals(out, untracked);
    uniteReaders(intReaders, log.intWrites, out);
    uniteReaders(doubleReaders, log.doubleWrites, out);
    uniteReaders(clockReaders, log.clockWrites, out);
    for (const Interval& i : log.metaWrites) {
        for (int64_t n = i.lo; n <= i.hi; ++n) {
            // find is used because operator[] would insert an empty set, which a const method
            // cannot do.
            const auto found = systemMetaReaders.find(static_cast<int32_t>(n));
            if (found != systemMetaReaders.end()) mergeIntervals(out, found->second);
        }
    }
    for (const Edge* e : edges) {
        if (e == nullptr || e->process == nullptr) continue;
        const int32_t p = e->process->getIndex();
        if (p >= 0 && static_cast<size_t>(p) < processReaders.size()) mergeIntervals(out, processReaders[static_cast<size_t>(p)]);
    }
}
