#pragma once
// Which parts of a concrete state an observed expression reads, found once
// when a monitor is built, and the tests that tell after a transition whether
// that expression (expected values) or which of many observed series
// (simulate) must be evaluated again. What a transition wrote comes from the
// ConcreteDWLogCtx it fired through (logging_context.h).
//
// Index spaces are those of the write log: integer-array and double-array
// slots, clock indexes, layout indexes of system meta variables, process
// indexes. With dynamic templates nothing is tracked: every transition
// counts as changing every expression.

#include "runtime/expression.h"
#include "runtime/interval_set.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

class ConcreteDWLogCtx;
class Edge;
class System;

/// Collects the state indexes of the variables it is shown.
class MemoryRegionVisitor : public VariableVisitor {
public:
    void visitVariable(Variable&) override {}
    void visitStateVariable(StateVariable& v) override;
    void visitStateBitVariable(StateBitVariable& v) override;
    void visitFPVariable(FPVariable& v) override;
    void visitStateMetaVariable(StateMetaVariable& v) override;
    void visitStateMetaBitVariable(StateMetaBitVariable& v) override;
    void visitSystemMetaFPVariable(SystemMetaFPVariable& v) override;
    void visitSystemMetaVariable(SystemMetaVariable& v) override;
    void visitLocationVariable(LocationVariable& v) override;
    void visitClockVariable(ClockVariable& v) override;

    IntervalSet ints;        ///< integer slots, the words of bit variables included
    IntervalSet doubles;     ///< floating-point slots
    IntervalSet metaInts;    ///< meta slots, the words of meta bits included
    IntervalSet systemMeta;  ///< layout indexes of system meta variables
    IntervalSet clocks;      ///< clock indexes
    IntervalSet processes;   ///< processes whose location a location variable tests
    IntervalSet locations;   ///< the locations those variables test
};

/// What one expression reads.
struct ExpressionReads {
    MemoryRegionVisitor regions;
    IntervalSet processes;  ///< every process whose location the expression tests
    bool readsClock = false;
};

/// The reads of `expression`, an expression compiled for `system`.
ExpressionReads analyseReads(System& system, Expression& expression);

/// A transition that wrote what `log` holds and moved the processes of
/// `edges` (null entries skipped) can have changed the value of an expression
/// with `reads`. Always true with dynamic templates, and for an expression
/// that reads meta integers (their writes are not logged) or clocks in a
/// model that copies clocks (copies are not logged either).
bool transitionAffects(const System& system, const ExpressionReads& reads, const ConcreteDWLogCtx& log,
                       const std::vector<Edge*>& edges);

/// For every state index, the observed series that read it.
class SeriesReaders {
public:
    /// Empty tables for `seriesCount` series, sized by the state arrays of
    /// `system` (integer and double slots, clocks, processes).
    SeriesReaders(const System& system, int32_t seriesCount);

    /// Enters `series` as a reader of everything `reads` holds; nothing with
    /// dynamic templates. An index beyond the state arrays grows its table.
    void add(int32_t series, const ExpressionReads& reads);

    /// Into `out`, emptied first: the series whose value a transition that
    /// wrote what `log` holds and moved the processes of `edges` can have
    /// changed; every series with dynamic templates, or when a series reads
    /// what the log does not record (see transitionAffects). Indexes outside
    /// the tables are read by no series. Allocates nothing once `out` has
    /// grown.
    void affected(const ConcreteDWLogCtx& log, const std::vector<Edge*>& edges, IntervalSet& out) const;

private:
    static void addReaders(std::vector<IntervalSet>& table, const IntervalSet& indexes, int32_t series);
    static void uniteReaders(const std::vector<IntervalSet>& table, const IntervalSet& indexes, IntervalSet& out);

    bool dynamic;
    bool clockCopies;
    int32_t seriesCount;
    IntervalSet untracked;  ///< series that read what no log records
    std::vector<IntervalSet> intReaders;
    std::vector<IntervalSet> doubleReaders;
    std::vector<IntervalSet> clockReaders;
    std::vector<IntervalSet> processReaders;
    std::unordered_map<int32_t, IntervalSet> systemMetaReaders;
};
