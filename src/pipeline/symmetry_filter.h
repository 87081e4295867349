#pragma once
// The symmetry filter: it rewrites every successor into a canonical
// representative of the states that differ from it only by a permutation of
// scalarset values, so that the passed/waiting list behind it finds symmetric
// states equal. For each scalarset it sorts the values by what the state
// holds for them (locations of their processes, their variables, values held
// in variables of the scalarset type, relations between their clocks) and
// permutes the state into that order.
//
// Configured by "verifier:SCALARSET_INFO" (the compiler's records are copied)
// and "verifier:SYSTEM" before start. put hands on one canonical successor per
// zone (the copies for the zones after the first one come first, without the
// incoming condition) and answers the OR of the sink's answers. The
// permutations are made once by start and are the identity between calls, so
// put allocates nothing but the copies for extra zones. Single-threaded.

#include <cstdint>
#include <vector>

#include "compiler/scalarsets.h"
#include "pipeline/connectable.h"
#include "pipeline/successor.h"

class System;
class EvaluationContext;

namespace pipeline {

class SymmetryFilter : public AbstractFilter<Successor, Successor> {
public:
    using Record = ScalarsetInfo::Scalarset;
    using Element = ScalarsetInfo::Element;

    void setProperty(const Property& property) override;
    void start() override;
    bool put(Successor* successor) override;
    /// Lists the records on standard error.
    void print() const;

    /// Rewrites the state into its canonical representative.
    void canonicalise(SymbolicState* state);
    const std::vector<Record>& getRecords() const { return records; }
    /// Replaces the records (as "verifier:SCALARSET_INFO" does from a compiler's).
    void setRecords(std::vector<Record> given) { records = std::move(given); }

private:
    bool greater(SymbolicState* s, EvaluationContext& c, const Record& r, const Element& e, const Element& f) const;
    int compareVariables(EvaluationContext& c, const Record& r, const Element& e, const Element& f) const;
    static int compareClocks(const SymbolicState* s, const Element& e, const Element& f);
    void exchange(SymbolicState* s, EvaluationContext& c, const Record& r, const Element& e, const Element& f);

    std::vector<Record> records;
    std::vector<std::vector<uint64_t>> permutations;
    System* system = nullptr;
};

SymmetryFilter* makeSymmetryFilter();

}  // namespace pipeline
