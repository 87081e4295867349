// Every query family read back through its record of named operands: the
// fields hold what the query text wrote, whichever builder laid the node out
// (the grammar's plain operators or a maker beside the reader).

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>

#include "model/builders/query_operands.h"
#include "property_fixture.h"

#include "row_name.h"

using property_test::Queries;
using namespace ZOLT;
using namespace ZOLT::Constants;

namespace {

using Field = std::pair<const char*, expression_t>;

/// "name=text name=text ..."; an empty operand shows as "_".
std::string fields(std::initializer_list<Field> named)
{
    std::string out;
    for (const auto& [name, e] : named)
        out += std::string(out.empty() ? "" : " ") + name + "=" + (e.empty() ? "_" : e.str());
    return out;
}

// The prefix is put in front of the finished text. Callers that place the bound after other fields
// pass a space; those that start with it pass an empty string.
std::string bound(const char* prefix, const RunBoundOperands& b)
{
    return fields({{"on", b.on}, {"limit", b.limit}}).insert(0, prefix);
}

std::string formula(const expression_t& q) { return fields({{"formula", formulaOperands(q).formula}}); }

std::string leadsTo(const expression_t& q)
{
    const LeadsToOperands o = leadsToOperands(q);
    return fields({{"premise", o.premise}, {"conclusion", o.conclusion}});
}

// The last operand depends on the query: the probability of a hypothesis test, the goal of an
// until, or empty for an estimate over a plain path.
std::string probability(const expression_t& q)
{
    const ProbabilityOperands o = probabilityOperands(q);
    return fields({{"runs", o.runs}}) + bound(" ", o.bound) + " " +
           fields({{"formula", o.formula}, {"last", o.last}});
}

// Both sides have the same layout, so one lambda prints them. The path is a kind number stored as
// a constant: 118 for "<>" and 117 for "[]".
std::string comparison(const expression_t& q)
{
    const ComparisonOperands o = comparisonOperands(q);
    auto side = [](const ComparisonSide& s) {
        return bound("", s.bound) + " " + fields({{"path", s.path}, {"formula", s.formula}});
    };
    return side(o.first) + " | " + side(o.second);
}

std::string expectation(const expression_t& q)
{
    const ExpectationOperands o = expectationOperands(q);
    return fields({{"runs", o.runs}}) + bound(" ", o.bound) + " " +
           fields({{"maximise", o.maximise}, {"value", o.value}});
}

// The number of recorded expressions varies, so the caller has to say whether the last two
// children are a filter and its count. With the wrong flag they would be taken for recorded
// expressions, or the other way round.
std::string simulation(const expression_t& q, bool filtered)
{
    const SimulationOperands o = simulationOperands(q, filtered);
    std::string recorded;
    // These are joined by a bare comma because they are separate operands. A list held in a single
    // node prints with ", " instead, as in "list=i, x".
    for (const expression_t& e : o.recorded) recorded += (recorded.empty() ? "" : ",") + e.str();
    return fields({{"runs", o.runs}}) + bound(" ", o.bound) + " recorded=" + recorded + " " +
           fields({{"filter", o.filter}, {"acceptLimit", o.acceptLimit}});
}
// The rows store a reader that takes only the expression, so the filtered flag is fixed in these
// two wrappers.
std::string simulate(const expression_t& q) { return simulation(q, false); }
std::string simulateFiltered(const expression_t& q) { return simulation(q, true); }

std::string bounds(const expression_t& q)
{
    const BoundsOperands o = boundsOperands(q);
    return fields({{"condition", o.condition}, {"list", o.list}});
}

// Which operand is empty tells the form of the objective. "A<> P.B" has only a goal, "A[] b" only
// something to keep, and "A[ b U P.B ]" has both.
std::string objective(const expression_t& q)
{
    const ObjectiveOperands o = objectiveOperands(q);
    return fields({{"keep", o.keep}, {"goal", o.goal}});
}

// The objective is a node of its own inside the query and is read by the same function as a plain
// control query. With "(N, M)" the first is the bound and the second the estimate; a single
// argument is the estimate.
std::string timeOptimal(const expression_t& q)
{
    const TimeOptimalOperands o = timeOptimalOperands(q);
    return fields({{"bound", o.bound}, {"estimate", o.estimate}}) + " " + objective(o.objective);
}

std::string partialObservation(const expression_t& q)
{
    const PartialObservationOperands o = partialObservationOperands(q);
    return fields({{"observables", o.observables}}) + " " + objective(o.objective);
}

// Parts left out of the query text are filled in when the node is built: the minPr row reads back
// price=1, states=true and points=true although its text names none of them.
std::string learning(const expression_t& q)
{
    const LearningOperands o = learningOperands(q);
    return bound("", o.bound) + " " +
           fields({{"target", o.target}, {"price", o.price}, {"objective", o.objective}, {"states", o.states},
                   {"points", o.points}});
}

std::string loadStrategy(const expression_t& q)
{
    const LoadStrategyOperands o = loadStrategyOperands(q);
    return fields({{"file", o.file}, {"states", o.states}, {"points", o.points}});
}

// The strategy is read back by its name, so it must have been declared earlier in the same
// session; the row's "before" query does that.
std::string saveStrategy(const expression_t& q)
{
    const SaveStrategyOperands o = saveStrategyOperands(q);
    return fields({{"file", o.file}, {"strategy", o.strategy}});
}

// The reader is part of the row, so one test body serves every family. It has to match the kind of
// node its query builds.
struct OperandRow {
    const char* name;
    const char* query;
    std::string (*read)(const expression_t&);
    const char* expected;
    const char* before = nullptr;  ///< a query read first (a strategy's declaration)
};
using velmor::test::PrintTo;

class QueryOperands : public testing::TestWithParam<OperandRow> {};

TEST_P(QueryOperands, RecordReadsBackWhatTheTextWrote)
{
    const OperandRow& row = GetParam();
    Queries q;
    // This goes through the same Queries object, since a strategy declared in another one would be
    // unknown to the query that follows.
    if (row.before != nullptr) q.record(row.before);
    // The reference is taken after the earlier query has been recorded, so it refers to the query
    // under test.
    const PropInfo& info = q.record(row.query);
    // This is fatal because the operands of a query with errors need not be laid out as its reader
    // expects.
    ASSERT_TRUE(q.errors().empty()) << q.errors().front();
    EXPECT_EQ(row.read(info.expression), row.expected);
}

// Where the node differs from the text, the row expects the stored form. "Pr[<=10]([] b) <= 0.25"
// reads back as formula !b with 1 - 0.25 = 0.75, and its missing run count as -1. An operand that
// stays absent, such as the bound of "control_t*(M)", shows as "_".
INSTANTIATE_TEST_SUITE_P(
    Families, QueryOperands,
    testing::Values(
        OperandRow{"Reachable", "E<> P.B && b", formula, "formula=P.B && b"},
        OperandRow{"Inevitable", "A<> i > 1", formula, "formula=i > 1"},
        OperandRow{"LeadsTo", "b --> P.B", leadsTo, "premise=b conclusion=P.B"},
        OperandRow{"ProbabilityTest", "Pr[#<=5](<> b) >= 0.9", probability,
                   "runs=-1 on=0 limit=5 formula=b last=0.9"},
        OperandRow{"ProbabilityTestBelow", "Pr[<=10]([] b) <= 0.25", probability,
                   "runs=-1 on=1 limit=10 formula=!b last=0.75"},
        OperandRow{"ProbabilityEstimate", "Pr[x<=10; 100](<> b)", probability,
                   "runs=100 on=x limit=10 formula=b last=_"},
        OperandRow{"ProbabilityUntil", "Pr[<=N](b U i > 1)", probability,
                   "runs=-1 on=1 limit=N formula=b last=i > 1"},
        OperandRow{"Comparison", "Pr[<=10](<> b) >= Pr[#<=20]([] i == 0)", comparison,
                   "on=1 limit=10 path=118 formula=b | on=0 limit=20 path=117 formula=i == 0"},
        OperandRow{"Expectation", "E[#<=10; 5](max: i + v)", expectation,
                   "runs=5 on=0 limit=10 maximise=1 value=i + v"},
        OperandRow{"Simulate", "simulate[<=100]{i, x, a}", simulate,
                   "runs=1 on=1 limit=100 recorded=i,x,a filter=_ acceptLimit=_"},
        OperandRow{"SimulateFiltered", "simulate[y<=50; 5]{i} : 2 : b", simulateFiltered,
                   "runs=5 on=y limit=50 recorded=i filter=b acceptLimit=2"},
        OperandRow{"Bounds", "sup{b}: i, x", bounds, "condition=b list=i, x"},
        OperandRow{"ControlEventually", "control: A<> P.B", objective, "keep=_ goal=P.B"},
        OperandRow{"ControlSafety", "control: A[] b", objective, "keep=b goal=_"},
        OperandRow{"ControlUntil", "control: A[ b U P.B ]", objective, "keep=b goal=P.B"},
        OperandRow{"ControlBuchiAnd", "control: A[] (b && A<> P.B)", objective, "keep=b goal=P.B"},
        OperandRow{"TestingWeakUntil", "E<> control: A[ b W P.B ]", objective, "keep=b goal=P.B"},
        OperandRow{"TimeOptimalBoundAndEstimate", "control_t*(N, M): A[ b U P.B ]", timeOptimal,
                   "bound=N estimate=M keep=b goal=P.B"},
        OperandRow{"TimeOptimalEstimate", "control_t*(M): A<> P.B", timeOptimal,
                   "bound=_ estimate=M keep=_ goal=P.B"},
        OperandRow{"TimeOptimalAlone", "control_t*: A[ b U P.B ]", timeOptimal,
                   "bound=_ estimate=_ keep=b goal=P.B"},
        OperandRow{"PartialObservation", "{i, x >= 2} control: A[] b", partialObservation,
                   "observables=i, x >= 2 keep=b goal=_"},
        OperandRow{"LearnExpectation", "maxE(i + v)[#<=10] {i} -> {x} : <> P.B", learning,
                   "on=0 limit=10 target=P.B price=i + v objective=0 states=i points=x"},
        OperandRow{"LearnProbability", "minPr[<=10] : <> P.B", learning,
                   "on=1 limit=10 target=P.B price=1 objective=1 states=true points=true"},
        OperandRow{"LoadStrategy", "loadStrategy {i} -> {x} (\"f.json\")", loadStrategy,
                   "file=f.json states=i points=x"},
        OperandRow{"SaveStrategy", "saveStrategy(\"f.json\", S)", saveStrategy, "file=f.json strategy=S",
                   "strategy S = control: A<> P.B"}),
    velmor::test::RowName{});

// control[bound]: objective has no text of its own; the learning checker
// reads it as its maker lays it out.
TEST(QueryOperands, BoundedControlReadsBackWhatItsMakerWrote)
{
    // The three constants 1, 10 and 2 all differ, so operands that changed places could not pass
    // the comparisons below.
    const expression_t on = expression_t::createConstant(1);
    const expression_t limit = expression_t::createConstant(10);
    const expression_t target = expression_t::createUnary(AF, expression_t::createConstant(2));
    // The empty braces are the price, objective, states and points, in the order of the record's
    // fields. The maker has to keep them empty and not fill in defaults such as those seen for
    // minPr.
    const expression_t made = learningQuery(CONTROL_BOUNDED, {{on, limit}, target, {}, {}, {}, {}}, {});
    const LearningOperands read = learningOperands(made);
    EXPECT_EQ(read.bound.on, on);
    EXPECT_EQ(read.bound.limit, limit);
    EXPECT_EQ(read.target, target);
    for (const expression_t& absent : {read.price, read.objective, read.states, read.points})
        EXPECT_TRUE(absent.empty());
}

}  // namespace
