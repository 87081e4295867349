#pragma once
// Clock bounds for extrapolation.
//
// ExtrapolationInfo collects, from the clock constraints of a system, a query
// or a location, per clock a maximal lower and upper bound and the set of
// difference constraints between two clocks. Bounds are plain clock constants
// (not raw bounds); -M (M = dbm_INFINITY, the zone library's infinity) means no
// bound and an absent clock counts as -M; M means the clock must never be
// extrapolated. Clock indices are zone indices (0 the reference clock).
//
// As a ModelVisitor it gathers every invariant, clock guard and update it is
// passed; as an ExpressionVisitor it reads ClockExpr records,
// SimpleConstraintExprs and the clock-bound expressions (composite
// expressions pass it to their operands). Bounds only grow.
//
// Process::computeLocalBounds (declared with Process) refines one info into
// one per location, propagating bounds backwards along the edges.

#include "runtime/expression.h"
#include "runtime/interval_set.h"
#include "runtime/model_element.h"
#include "zones/bound.h"

#include <compare>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <set>

/// x_i - x_j bounded by raw (the zone library's encoding).
struct DifferenceConstraint {
    uint32_t i;
    uint32_t j;
    int32_t raw;
    friend auto operator<=>(const DifferenceConstraint&, const DifferenceConstraint&) = default;
};

class ExtrapolationInfo : public ModelVisitor, public ExpressionVisitor {
public:
    static constexpr int32_t M = dbm::dbm_INFINITY;

    /// Clock 0 with bound 0 in both maps, no difference constraint.
    ExtrapolationInfo();
    ExtrapolationInfo(const ExtrapolationInfo&) = default;
    ExtrapolationInfo& operator=(const ExtrapolationInfo&) = default;
    /// The bounds and constraints of `other` on the clocks of `from`, carried
    /// over to every clock of `to` (the clock copies of an edge); starts as the
    /// plain constructor.
    ExtrapolationInfo(const ExtrapolationInfo& other, const IntervalSet& from, const IntervalSet& to);

    /// Raises the clock's entry to bound; inserts it when absent and above -M.
    /// True when something changed.
    bool addLowerBound(uint32_t clock, int32_t bound);
    bool addUpperBound(uint32_t clock, int32_t bound);
    bool merge(const ExtrapolationInfo& other) { return mergeExcept(other, IntervalSet()); }
    /// The other's bounds except on the excluded clocks, and all its
    /// difference constraints. True when something changed.
    bool mergeExcept(const ExtrapolationInfo& other, const IntervalSet& excluded);

    // ModelVisitor: invariants, clock guards and updates.
    void visitSystem(System&) override {}
    void visitProcess(Process&) override {}
    void visitLocation(Location& location) override;
    void visitEdge(Edge& edge) override;

    // ExpressionVisitor
    void visitVariable(Variable&) override {}
    void visitProduct(Product&) override {}
    void visitCommaExpression(CommaExpression&) override {}
    void visitConstant(Constant&) override {}
    void visitNotExpression(NotExpression&) override {}
    void visitDeadlockExpr(DeadlockExpr&) override {}
    void visitNotDeadlockExpr(NotDeadlockExpr&) override {}
    void visitClockExpr(ClockExpr& e) override;
    void visitAndExpr(AndExpr&) override {}
    void visitOrExpr(OrExpr&) override {}
    void visitSumExpr(SumExpr&) override {}
    void visitSimpleConstraintExpr(SimpleConstraintExpr& e) override;
    /// A clock whose value a query reads is never extrapolated: both bounds M.
    void visitClockSupExpr(ClockSupExpr& e) override;
    void visitClockInfExpr(ClockInfExpr& e) override;
    void visitClockBoundsExpr(ClockBoundsExpr& e) override;
    void visitDoubleClockExpr(DoubleClockExpr&) override {}
    void visitProgramExpression(ProgramExpression&) override {}

    std::map<uint32_t, int32_t> lowerBounds;
    std::map<uint32_t, int32_t> upperBounds;
    std::set<DifferenceConstraint> differences;

private:
    void addBounds(uint32_t clock, int32_t bound);
    void neverExtrapolate(const IntervalSet& clocks);
};

class System;

/// One info for the whole system across its clock copies: the bounds and
/// difference constraints of every clock an edge's update writes are carried
/// over to the clocks that update reads, until nothing changes. A copy y = z
/// shows z's value wherever y is compared later, and a clock that must never
/// be extrapolated passes that on to the clocks copied into it. Nothing
/// changes without clock copies (System::hasClockCopies).
void carryOverClockCopies(System& system, ExtrapolationInfo& info);

/// The clocks of info that must never be extrapolated (bounds M) pass that
/// on, until nothing changes, to the clocks a difference constraint of the
/// system compares them with and to the clocks copied into them: a value
/// kept exact is seen through either. The clocks it reaches get M as both
/// bounds.
void keepPartnersExact(System& system, ExtrapolationInfo& info);

/// "Maximum lower bounds: (k,v) ...\nMaximum upper bounds: ...\nDifference constraints: ...\n".
std::ostream& operator<<(std::ostream& out, const ExtrapolationInfo& info);
