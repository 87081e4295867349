// Dependency tracking: what an observed expression reads, and which
// transitions can change it.

#include "statistical/dependency_tracking.h"

#include "runtime/edge.h"
#include "runtime/process.h"
#include "runtime/variable.h"
#include "statistical/logging_context.h"

#include "row_name.h"
#include "smc_model.h"

#include <gtest/gtest.h>

using namespace smc_test;

namespace {

/// What a transition wrote, named as the model names it.
enum class Write { integer, floating, clock, meta, moved, nothing };

// The expression is analysed for what it reads, kind and written describe one made-up transition,
// and affected is the answer that both transitionAffects and SeriesReaders must give. For
// Write::nothing the written name is not looked up.
struct DependencyRow {
    const char* name;
    const char* expression;
    Write kind;
    const char* written;  ///< a variable, a clock or a process
    bool affected;
};

class Dependencies : public testing::TestWithParam<DependencyRow> {};

// Gets a compiled expression by wrapping the text in a max query and taking expression 0 of the
// resulting job.
std::shared_ptr<Expression> observed(SmcModel& m, const std::string& text)
{
    return m.job("E[<=10; 1](max: " + text + ")")->expression(0);
}

/// The write log and moved edges of one row.
void record(SmcModel& m, const DependencyRow& row, ConcreteDWLogCtx& log, std::vector<Edge*>& edges)
{
    // Integer and double writes are logged by getIndex, clocks by getClockIndex and meta variables
    // by getId, so an insert must use the number that belongs to its set. Lookups are dereferenced
    // at once, hence a row has to name something the model declares.
    System& s = m.system();
    switch (row.kind) {
    case Write::integer:
        log.intWrites.insert(static_cast<int32_t>(s.findVariable(row.written)->getIndex()));
        break;
    case Write::floating: log.doubleWrites.insert(static_cast<int32_t>(s.findVariable(row.written)->getIndex())); break;
    case Write::clock:
        // The cast is unchecked, so a Write::clock row must name a clock.
        log.clockWrites.insert(static_cast<ClockVariable&>(*s.findVariable(row.written)).getClockIndex());
        break;
    case Write::meta: log.metaWrites.insert(s.findVariable(row.written)->getId()); break;
    // Takes the first edge of the process, which must have one. No variable write is logged with
    // it, so the row tests the location change alone.
    case Write::moved: edges.push_back(s.findProcess(row.written)->edges.front().get()); break;
    case Write::nothing: break;
    }
    edges.push_back(nullptr);  // empty entries are skipped
}

TEST_P(Dependencies, TransitionAffectsWhatTheExpressionReads)
{
    const DependencyRow& row = GetParam();
    SmcModel m("smc_observed.xml");
    const ExpressionReads reads = analyseReads(m.system(), *observed(m, row.expression));
    auto state = m.initial();
    ConcreteDWLogCtx log(state.get());
    std::vector<Edge*> edges;
    record(m, row, log, edges);
    EXPECT_EQ(transitionAffects(m.system(), reads, log, edges), row.affected);

    // The reader tables answer alike for the expression as series 1 of 2.
    SeriesReaders readers(m.system(), 2);
    // Series 0 is left without reads. An affected row must therefore give exactly {[1,1]}, which
    // also shows that the series number is kept.
    readers.add(1, reads);
    IntervalSet affected;
    readers.affected(log, edges, affected);
    EXPECT_EQ(affected, (row.affected ? IntervalSet{{1, 1}} : IntervalSet{}));
}

// arr[b] can read different cells as b changes, so a write to arr[2] counts whatever b holds now,
// and so does a write to b itself. P.B depends on where P is, so an edge of Q leaves it alone.
INSTANTIATE_TEST_SUITE_P(
    Table, Dependencies,
    testing::Values(DependencyRow{"IntegerWritten", "a + 1", Write::integer, "a", true},
                    DependencyRow{"OtherIntegerWritten", "a + 1", Write::integer, "b", false},
                    DependencyRow{"CellOfAnArrayReadByAVariableIndex", "arr[b]", Write::integer, "arr[2]", true},
                    DependencyRow{"IndexOfAnArrayRead", "arr[b]", Write::integer, "b", true},
                    DependencyRow{"IntegerBesideAnArray", "arr[b]", Write::integer, "a", false},
                    DependencyRow{"CellOfAnArrayReadByAConstantIndex", "arr[1]", Write::integer, "arr[1]", true},
                    DependencyRow{"DoubleWritten", "d * 2", Write::floating, "d", true},
                    DependencyRow{"IntegerBesideADouble", "d * 2", Write::integer, "a", false},
                    DependencyRow{"ClockReset", "x", Write::clock, "x", true},
                    DependencyRow{"IntegerBesideAClock", "x + 0.0", Write::integer, "b", false},
                    DependencyRow{"SystemMetaWritten", "m + 1", Write::meta, "m", true},
                    DependencyRow{"IntegerBesideASystemMeta", "m + 1", Write::integer, "a", false},
                    DependencyRow{"LocationLeft", "P.B", Write::moved, "P", true},
                    DependencyRow{"OtherProcessMoved", "P.B", Write::moved, "Q", false},
                    DependencyRow{"NothingWritten", "a + d", Write::nothing, "", false},
                    DependencyRow{"ConstantNeverChanges", "3", Write::integer, "a", false}),
    velmor::test::RowName{});

// Series 0 to 3 read a, d, P.B and x. The transition writes a and x and moves Q, so series 0 comes
// from the integer write and series 3 from the clock write, while d and P are untouched.
TEST(Dependencies, ReaderTablesUniteTheSeriesOfEveryWrite)
{
    SmcModel m("smc_observed.xml");
    SeriesReaders readers(m.system(), 4);
    const char* expressions[] = {"a", "d", "P.B", "x"};
    for (int32_t i = 0; i < 4; ++i) readers.add(i, analyseReads(m.system(), *observed(m, expressions[i])));
    auto state = m.initial();
    ConcreteDWLogCtx log(state.get());
    log.intWrites.insert(static_cast<int32_t>(m.system().findVariable("a")->getIndex()));
    log.clockWrites.insert(static_cast<ClockVariable&>(*m.system().findVariable("x")).getClockIndex());
    std::vector<Edge*> edges{m.system().findProcess("Q")->edges.front().get()};
    IntervalSet affected;
    readers.affected(log, edges, affected);
    // Series 1 and 2 lie between the two hits, so the result is two separate intervals and not one
    // from 0 to 3.
    EXPECT_EQ(affected, (IntervalSet{{0, 0}, {3, 3}}));
    // The set is emptied first.
    log.clear();
    // The set still holds 0 and 3 from the call above. With nothing logged and no edges, it can
    // only come back empty if the call clears it.
    readers.affected(log, {}, affected);
    EXPECT_TRUE(affected.empty());
}

TEST(Dependencies, IndexesBeyondTheStateArraysAreReadByNoSeries)
{
    SmcModel m("smc_observed.xml");
    SeriesReaders readers(m.system(), 1);
    // Reading a, d and x together gives the one series an integer, a double and a clock to depend
    // on, so a wrong match in those kinds would show up as series 0.
    readers.add(0, analyseReads(m.system(), *observed(m, "a + d + x")));
    auto state = m.initial();
    ConcreteDWLogCtx log(state.get());
    // A whole range far past the end, a negative index and single large ones must all be passed
    // over without a match.
    log.intWrites.insert(Interval{100000, 100010});
    log.doubleWrites.insert(-3);
    log.clockWrites.insert(5000);
    log.metaWrites.insert(77);
    IntervalSet affected;
    readers.affected(log, {}, affected);
    EXPECT_TRUE(affected.empty());
}

}  // namespace
