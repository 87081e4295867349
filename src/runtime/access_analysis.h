#pragma once
// Which state an expression can touch, found without running it.
//
// ReadWriteVisitor walks one runtime expression and collects the layout
// indices of the data variables and clocks it reads and writes and the
// locations it tests. Sets are IntervalSets; layout indices are classified by
// the System's stateIds, clockIds and locationIds (constants add nothing).
// Composite expressions pass the visitor to their operands in their own
// accept, so the visits below never walk those operands a second time.
//
// Process::analyseAccesses (declared with Process) applies it once per process
// after compilation: locality flags, urgency aids, edge lists, loop entries.

#include "runtime/expression.h"
#include "runtime/interval_set.h"

#include <cstdint>

class Edge;
class System;

class ReadWriteVisitor : public ExpressionVisitor {
public:
    explicit ReadWriteVisitor(System* system) : system(system) {}

    /// Empties the sets; clockTest is kept.
    void reset();
    /// Reset, clock-test mode, walk; true when the expression reads a clock.
    bool collect(Expression& expression);
    /// Reset, full mode, walk; the clocks read (layout indices).
    IntervalSet clockReadsOf(Expression& expression);
    /// Reset, full mode, walk the clock guard, whole guard, synchronisation
    /// and (withUpdate) the update of the edge; the sets stay in the visitor.
    void collectEdge(const Edge& edge, bool withUpdate);
    /// Process indices of the locations read; computed once per walk.
    const IntervalSet& locationReads();

    /// What a piece of bytecode reads and writes (layout indices): for the
    /// program expressions, whose accept reports their read and write sets here.
    void addProgramAccesses(const IntervalSet& reads, const IntervalSet& writes);

    void visitVariable(Variable& v) override;
    void visitLocationVariable(LocationVariable& v) override;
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
    void visitClockSupExpr(ClockSupExpr& e) override;
    void visitClockInfExpr(ClockInfExpr& e) override;
    void visitClockBoundsExpr(ClockBoundsExpr& e) override;
    void visitDoubleClockExpr(DoubleClockExpr& e) override;
    /// Nothing here: a program expression reports its sets through
    /// addProgramAccesses.
    void visitProgramExpression(ProgramExpression&) override {}

    System* system;
    bool clockTest = false;
    IntervalSet dataReads;
    IntervalSet clockReads;
    IntervalSet dataWrites;
    IntervalSet clockWrites;
    IntervalSet processesRead;
    bool processesReadValid = false;
    IntervalSet locationsRead;

private:
    void addClockIndex(uint32_t clock);
    void visitClockBounds(class AbstractClockBoundsExpr& e);
    void addLocationsOf(const IntervalSet& layout);
};

/// a union b, joining overlapping or touching intervals.
IntervalSet uniteIntervals(const IntervalSet& a, const IntervalSet& b);
/// The intervals of a that lie in k.
IntervalSet intersectSets(const IntervalSet& a, const IntervalSet& k);
/// Every value of a lies in k.
bool containedIn(const IntervalSet& a, const IntervalSet& k);
