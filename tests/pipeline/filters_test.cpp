#include <gtest/gtest.h>

#include "model.h"
#include "pipeline/basic_filters.h"
#include "pipeline/committed_locations.h"
#include "pipeline/delay_filter.h"
#include "pipeline/extrapolation_filters.h"
#include "pipeline/pipeline_errors.h"
#include "pipeline/property_keys.h"
#include "pipeline/strategy_interface.h"
#include "pipeline/successor_filter.h"
#include "runtime/clock_expressions.h"
#include "runtime/errors.h"
#include "runtime/symbolic_contexts.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "sync_helpers.h"

#include "row_name.h"

#include <algorithm>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

using namespace pipeline;
using model::Model;

namespace {

using velmor::test::PrintTo;

using synctest::Collector;

/// A two-process model with three internal edges of P, used for the copy filter.
struct ThreeEdges {
    Model m;
    Process* p;
    Transition t[3];
    ThreeEdges()
    {
        p = &m.process("P", 4);
        for (int k = 1; k <= 3; ++k) m.edge(*p, 0, k);
        m.finish();
        for (int k = 0; k < 3; ++k) {
            Edge* edges[2] = {p->outgoing[0][k].get(), nullptr};
            t[k] = Transition::intern(edges);
        }
    }
    Successor of(SymbolicState* s, int k) { return {s, k < 0 ? emptyTransition() : t[k], {}}; }
};

TEST(LazyCopyFilter, LastSuccessorGetsTheSourceStateAndOneFlushEndsTheGroup)
{
    ThreeEdges x;
    LazyCopyFilter copy;
    Collector out;
    copy.setSink(&out);
    SymbolicState* s = x.m.initial();
    for (int k : {0, 1, 2, -1}) {
        Successor succ = x.of(s, k);
        EXPECT_TRUE(copy.put(&succ));
    }
    EXPECT_EQ(out.log, (std::vector<std::string>{"P.0>1", "P.0>2", "P.0>3", "flush"}));
    ASSERT_EQ(out.states.size(), 3u);
    EXPECT_NE(out.states[0], s);
    EXPECT_NE(out.states[1], s);
    EXPECT_EQ(out.states[2], s);
}

TEST(LazyCopyFilter, NoSuccessorRecyclesAndNullIsForwarded)
{
    ThreeEdges x;
    LazyCopyFilter copy;
    Collector out;
    copy.setSink(&out);
    Successor end = x.of(x.m.initial(), -1);
    const size_t pooled = x.m.system->statePool.size();
    EXPECT_TRUE(copy.put(&end));
    EXPECT_EQ(x.m.system->statePool.size(), pooled + 1);
    EXPECT_TRUE(copy.put(nullptr));
    EXPECT_EQ(out.log, (std::vector<std::string>{"flush"}));
}

TEST(LazyCopyFilter, DownstreamErrorLeavesNothingHeldForTheNextState)
{
    ThreeEdges x;
    LazyCopyFilter copy;
    Collector out;
    copy.setSink(&out);
    SymbolicState* s = x.m.initial();
    Successor a = x.of(s, 0);
    copy.put(&a);
    out.throwNext = true;
    Successor b = x.of(s, 1);
    EXPECT_THROW(copy.put(&b), std::runtime_error);
    SymbolicState::recycle(s);  // the producer's clean-up
    SymbolicState* next = x.m.initial();
    Successor c = x.of(next, 2);
    Successor end = x.of(next, -1);
    copy.put(&c);
    copy.put(&end);
    EXPECT_EQ(out.log, (std::vector<std::string>{"P.0>3", "flush"}));
}

// Successors come with interned transitions or with views of the producer's
// array, which it fills anew for the next one: each must come out with its own
// edges, as an interned array (an interned one as it came).
TEST(LazyCopyFilter, ViewsAreInternedAndInternedTransitionsKept)
{
    ThreeEdges x;
    for (bool reducing : {false, true}) {
        std::unique_ptr<Connectable> made(reducing ? makeReducingLazyCopyFilter(nullptr) : makeLazyCopyFilter(nullptr));
        auto* copy = dynamic_cast<AbstractFilter<Successor, Successor>*>(made.get());
        ASSERT_NE(copy, nullptr);
        Collector out;
        copy->setSink(&out);
        SymbolicState* s = x.m.initial();
        Edge* producer[2] = {nullptr, nullptr};
        for (int k : {0, 2, 1, 0}) {
            Successor succ = x.of(s, k);
            if (k != 2) {
                producer[0] = x.t[k][0];
                succ.transition = Transition::view(producer);
            }
            copy->put(&succ);
        }
        producer[0] = x.t[1][0];  // the producer moves on before the end marker
        Successor end = x.of(s, -1);
        copy->put(&end);
        EXPECT_EQ(out.log, reducing ? (std::vector<std::string>{"flush", "P.0>1", "flush", "P.0>3", "flush", "P.0>2", "flush",
                                                                 "P.0>1", "flush"})
                                    : (std::vector<std::string>{"P.0>1", "P.0>3", "P.0>2", "P.0>1", "flush"}));
    }
}

TEST(ReducingLazyCopyFilter, EverySuccessorStandsAlone)
{
    ThreeEdges x;
    ReducingLazyCopyFilter copy;
    Collector out;
    copy.setSink(&out);
    SymbolicState* s = x.m.initial();
    for (int k : {0, 1, -1}) {
        Successor succ = x.of(s, k);
        copy.put(&succ);
    }
    EXPECT_EQ(out.log, (std::vector<std::string>{"flush", "P.0>1", "flush", "P.0>2", "flush"}));
    EXPECT_EQ(out.states.back(), s);
}

TEST(QueryFilter, DropsStatesThatFailTheExpression)
{
    Model m;
    m.process("P", 1);
    m.finish();
    QueryFilter query;
    Collector out;
    query.setSink(&out);
    EXPECT_THROW(query.start(), Bug);
    auto never = model::lambda([](EvaluationContext&) { return 0; });
    query.setProperty({keys::EXPRESSION, never.get()});
    query.start();
    Successor s{m.initial(), emptyTransition(), {}};
    const size_t pooled = m.system->statePool.size();
    EXPECT_FALSE(query.put(&s));
    EXPECT_EQ(m.system->statePool.size(), pooled + 1);
}

// ------------------------------------------------------------ successor filter

/// One clock x (index 1), P: L0 -> L1 with clock guard and a reset of x.
struct Guarded {
    Model m;
    Process* p;
    Process* q;
    Transition pair;
    Guarded(bool loopEntry = false, std::string committed = "")
    {
        const int a = m.channel("a");
        p = &m.process("P", 2, committed);
        q = &m.process("Q", 2);
        m.edge(*p, 0, 1, a, nullptr, model::bound(1, 0, 5), model::reset(1));  // x <= 5
        m.edge(*q, 0, 1, -a, nullptr, model::bound(0, 1, -3));                // x >= 3
        m.finish();
        p->locations[1]->setLoopEntry(loopEntry);
        Edge* edges[3] = {p->outgoing[0][0].get(), q->outgoing[0][0].get(), nullptr};
        pair = Transition::intern(edges);
    }
};

TEST(SuccessorFilter, GuardsNarrowInTurnAndSourceIsRecordedBeforeUpdates)
{
    Guarded g;
    SuccessorFilter filter;
    Collector out;
    filter.setSink(&out);
    SymbolicState* record = SymbolicState::create(g.m.system.get());
    filter.setProperty({keys::RECORD_SOURCE, record});
    Successor s{g.m.initial(), g.pair, {}};
    EXPECT_TRUE(filter.put(&s));
    ASSERT_EQ(out.states.size(), 1u);
    SymbolicState* target = out.states[0];
    EXPECT_EQ(target->getLocation(0), g.p->locations[1]);
    EXPECT_EQ(target->getLocation(1), g.q->locations[1]);
    // x was reset: only x == 0 remains.
    EXPECT_TRUE(target->zone.constrain(1, 0, dbm::dbm_bound_le(0)));
    EXPECT_FALSE(target->zone.constrain(1, 0, dbm::dbm_bound_ls(0)));
    // The record holds the source locations and 3 <= x <= 5.
    EXPECT_EQ(record->getLocation(0), g.p->locations[0]);
    dbm::fed_t expected(2);
    expected.setInit();
    expected.constrain(1, 0, dbm::dbm_bound_le(5));
    expected.constrain(0, 1, dbm::dbm_bound_le(-3));
    EXPECT_EQ(record->zone.relation(expected.const_dbmt()), 3);
    SymbolicState::recycle(record);
    EXPECT_TRUE(filter.put(nullptr));
    EXPECT_EQ(out.log.size(), 1u);
}

TEST(SuccessorFilter, ContradictingGuardsDropTheSuccessor)
{
    Guarded g;
    SuccessorFilter filter;
    Collector out;
    filter.setSink(&out);
    SymbolicState* s = g.m.initial();
    s->zone.constrain(0, 1, dbm::dbm_bound_ls(-5));  // x > 5 contradicts x <= 5
    Successor succ{s, g.pair, {}};
    const size_t pooled = g.m.system->statePool.size();
    EXPECT_FALSE(filter.put(&succ));
    EXPECT_EQ(g.m.system->statePool.size(), pooled + 1);
    EXPECT_TRUE(out.log.empty());
}

struct MarkRow {
    const char* name;
    SpaceOptimisation level;
    bool loopEntry;
    bool committedTarget;
    int32_t mark;
};

class StoreMark : public testing::TestWithParam<MarkRow> {};

TEST_P(StoreMark, FollowsTheSpaceLevel)
{
    const MarkRow& row = GetParam();
    Guarded g(row.loopEntry, row.committedTarget ? " c" : "");
    SuccessorFilter filter;
    Collector out;
    filter.setSink(&out);
    filter.setProperty({keys::SPACEOPT, row.level});
    Successor s{g.m.initial(), g.pair, {}};
    filter.put(&s);
    ASSERT_EQ(out.states.size(), 1u);
    EXPECT_EQ(out.states[0]->userTag, row.mark);
}

constexpr auto none = SpaceOptimisation::none;
constexpr auto conservative = SpaceOptimisation::conservative;
constexpr auto aggressive = SpaceOptimisation::aggressive;
constexpr auto extreme = SpaceOptimisation::extreme;
// No option gives it; a stray number must still keep the loop entries.
constexpr auto unlisted = static_cast<SpaceOptimisation>(7);

INSTANTIATE_TEST_SUITE_P(Rows, StoreMark,
                         testing::Values(MarkRow{"Level0CommittedTargetMarked", none, false, true, 1},
                                         MarkRow{"Level1PlainMarked", conservative, false, false, 1},
                                         MarkRow{"Level1CommittedTargetUnmarked", conservative, false, true, 0},
                                         MarkRow{"Level1LoopEntryToCommittedMarked", conservative, true, true, 1},
                                         MarkRow{"Level2PlainUnmarked", aggressive, false, false, 0},
                                         MarkRow{"Level2LoopEntryMarked", aggressive, true, false, 1},
                                         MarkRow{"Level7LoopEntryMarked", unlisted, true, false, 1},
                                         MarkRow{"Level3LoopEntryMarked", extreme, true, false, 1},
                                         MarkRow{"Level3PlainUnmarked", extreme, false, false, 0}),
                         velmor::test::RowName{});

// One filter sees successors of a system with a committed location and of
// one without, in turn: each mark must be that of its own system.
TEST(StoreMark, OneFilterAcrossSystemsWithAndWithoutCommittedLocations)
{
    Guarded withCommitted(false, " c");
    Guarded plain;
    SuccessorFilter filter;
    Collector out;
    filter.setSink(&out);
    filter.setProperty({keys::SPACEOPT, conservative});
    for (int round = 0; round < 3; ++round) {
        for (Guarded* g : {&plain, &withCommitted, &plain}) {
            Successor s{g->m.initial(), g->pair, {}};
            ASSERT_TRUE(filter.put(&s));
            EXPECT_EQ(out.states.back()->userTag, g == &plain ? 1 : 0) << "round " << round;
        }
    }
}

// Generated systems (some processes with committed locations, some without)
// and generated location vectors: reading only the owners' slots answers as
// the walk over every location does.
TEST(CommittedLocations, OwnersSlotsAnswerAsTheWholeWalk)
{
    std::mt19937 rng(17);
    int committedStates = 0;
    for (int round = 0; round < 100; ++round) {
        model::Model m;
        const int processes = 1 + static_cast<int>(rng() % 5);
        std::vector<Process*> ps;
        for (int i = 0; i < processes; ++i) {
            std::string flags;
            for (int l = 0; l < 3; ++l) flags += rng() % 4 == 0 ? 'c' : ' ';
            ps.push_back(&m.process("P" + std::to_string(i), 3, flags));
        }
        m.finish();
        pipeline::CommittedLocations committed;
        for (int draw = 0; draw < 10; ++draw) {
            SymbolicState* s = m.initial();
            for (int i = 0; i < processes; ++i)
                s->setLocation(static_cast<size_t>(i), ps[static_cast<size_t>(i)]->locations[rng() % 3]);
            const bool expected = s->hasCommitted();
            committedStates += expected ? 1 : 0;
            ASSERT_EQ(committed.in(*m.system, *s), expected) << "round " << round << " draw " << draw;
            SymbolicState::recycle(s);
        }
    }
    EXPECT_GT(committedStates, 100);
    EXPECT_LT(committedStates, 900);
}

/// x_i - x_j < b (strict) or <= b, as a record of constants.
ClockExprRecord constantRecord(uint32_t i, uint32_t j, int32_t b, bool strict)
{
    IntervalSet iv, jv;
    if (i != 0) iv.insert(static_cast<int32_t>(i));
    if (j != 0) jv.insert(static_cast<int32_t>(j));
    return ClockExprRecord(makeConstant(static_cast<int32_t>(i)), makeConstant(static_cast<int32_t>(j)),
                           makeConstant(b), strict, iv, jv, b, b, IntervalSet());
}

// Generated clock guards made of constant records, on generated zones: the
// successor's zone must be the source zone narrowed by one record after the
// other, and the successor dropped exactly when that leaves nothing.
TEST(SuccessorFilter, GuardsOfConstantRecordsNarrowAsOneConstraintAfterAnother)
{
    std::mt19937 rng(2612);
    constexpr uint32_t clocks = 3;
    Model m(static_cast<int>(clocks));
    Process& p = m.process("P", 2);
    std::vector<std::vector<dbm::clock_constraint_t>> plain;
    for (int e = 0; e < 40; ++e) {
        std::vector<ClockExprRecord> records;
        std::vector<dbm::clock_constraint_t> constraints;
        for (int k = 1 + static_cast<int>(rng() % 3); k > 0; --k) {
            const auto i = static_cast<uint32_t>(rng() % (clocks + 1));
            const auto j = (i + 1 + static_cast<uint32_t>(rng() % clocks)) % (clocks + 1);
            const auto b = static_cast<int32_t>(rng() % 11) - 4;
            const bool strict = rng() % 2 == 0;
            records.push_back(constantRecord(i, j, b, strict));
            constraints.push_back({i, j, strict ? dbm::dbm_bound_ls(b) : dbm::dbm_bound_le(b)});
        }
        m.edge(p, 0, 1, 0, nullptr, std::make_shared<ClockExpr>(records));
        plain.push_back(constraints);
    }
    m.finish();
    SuccessorFilter filter;
    Collector out;
    filter.setSink(&out);
    size_t kept = 0;
    for (size_t e = 0; e < plain.size(); ++e) {
        for (int zone = 0; zone < 6; ++zone) {
            SymbolicState* s = m.initial();
            for (int k = 0; k < 3; ++k) {
                const auto i = static_cast<uint32_t>(rng() % (clocks + 1));
                const auto j = (i + 1 + static_cast<uint32_t>(rng() % clocks)) % (clocks + 1);
                s->zone.constrain(i, j, dbm::dbm_bound_le(static_cast<int32_t>(rng() % 9) - (i == 0 ? 5 : 0)));
                s->zone.up();
            }
            if (s->zone.isEmpty()) {
                SymbolicState::recycle(s);
                continue;
            }
            dbm::fed_t expected = s->zone;
            for (const dbm::clock_constraint_t& c : plain[e]) expected.constrain(c.i, c.j, c.bound);
            Edge* edges[2] = {p.outgoing[0][e].get(), nullptr};
            Successor succ{s, Transition::intern(edges), {}};
            const size_t before = out.states.size();
            ASSERT_EQ(filter.put(&succ), !expected.isEmpty()) << "edge " << e << " zone " << zone;
            if (expected.isEmpty()) continue;
            ASSERT_EQ(out.states.size(), before + 1);
            EXPECT_EQ(out.states.back()->zone.exactRelation(expected), dbm::dbm_EQUAL) << "edge " << e << " zone " << zone;
            ++kept;
        }
    }
    EXPECT_GT(kept, 40u);  // guards met zones they leave something of
}

/// Counts calls; may refuse or be unstable.
class TestStrategy : public StrategyInterface {
public:
    void delay(SymbolicState* s) override
    {
        ++delays;
        s->zone.constrain(1, 0, dbm::dbm_bound_le(2));  // stays where it is, bounded
    }
    bool allows(SymbolicState*, const Transition*) override
    {
        ++asked;
        return allow;
    }
    void observe(const ConcreteState&, Transition, double, double) override {}
    StrategyMove chooseMove(const ConcreteState&, double) override { return {}; }
    void reset() override {}
    bool isLearned() const override { return false; }
    bool isZoneStable() const override { return stable; }
    void print(std::ostream&) const override {}
    StrategyDelayWindow delayWindow(const ConcreteState&, Transition) override { return {}; }

    int asked = 0;
    int delays = 0;
    bool allow = false;
    bool stable = true;
};

TEST(SuccessorFilter, StrategyDecidesOnlyControllableTransitions)
{
    Guarded g;
    SuccessorFilter filter;
    Collector out;
    filter.setSink(&out);
    TestStrategy strategy;
    filter.setProperty({keys::STRATEGY, &strategy});
    Successor a{g.m.initial(), g.pair, {}};
    EXPECT_TRUE(filter.put(&a));  // uncontrollable edges: not asked
    EXPECT_EQ(strategy.asked, 0);
    for (Edge* const* e = g.pair.begin(); *e != nullptr; ++e) (*e)->controllable = true;
    Successor b{g.m.initial(), g.pair, {}};
    EXPECT_FALSE(filter.put(&b));
    EXPECT_EQ(strategy.asked, 1);
    filter.setProperty({keys::STRATEGY, nullptr});
    Successor c{g.m.initial(), g.pair, {}};
    EXPECT_TRUE(filter.put(&c));
    EXPECT_EQ(strategy.asked, 1);
}

TEST(SuccessorFilter, UnstableStrategiesAreRefused)
{
    TestStrategy strategy;
    strategy.stable = false;
    SuccessorFilter successors;
    DelayFilter delay;
    EXPECT_THROW(successors.setProperty({keys::STRATEGY, &strategy}), UnstableZoneStrategyUnsupported);
    EXPECT_THROW(delay.setProperty({keys::STRATEGY, &strategy}), UnstableZoneStrategyUnsupported);
}

TEST(FilterSuccessorByTransition, PassesOnlyTheChosenTransition)
{
    Guarded g;
    FilterSuccessorByTransition filter;
    Collector out;
    filter.setSink(&out);
    filter.transition = g.pair;
    Successor a{g.m.initial(), g.pair, {}};
    EXPECT_TRUE(filter.put(&a));
    Successor b{g.m.initial(), emptyTransition(), {}};
    EXPECT_FALSE(filter.put(&b));
    EXPECT_FALSE(filter.put(nullptr));
    EXPECT_EQ(out.log.size(), 1u);
}

// ------------------------------------------------------------ delay filter

/// P in L0 with invariant x <= 4; Q's L0 urgent or committed on demand.
struct Delayed {
    Model m;
    Delayed(std::string urgent = "", std::string committed = "")
    {
        auto& p = m.process("P", 1);
        m.process("Q", 1, committed, urgent);
        m.invariant(p, 0, model::bound(1, 0, 4));
        m.finish();
    }
    SymbolicState* zero()
    {
        SymbolicState* s = m.initial();
        s->zone.setZero();
        return s;
    }
};

bool upperIs(SymbolicState* s, int32_t c)
{
    dbm::fed_t probe = s->zone;
    return !probe.constrain(0, 1, dbm::dbm_bound_ls(-c)) && s->zone.constrain(0, 1, dbm::dbm_bound_le(-c)) == true;
}

TEST(DelayFilter, DelaysUpToTheInvariant)
{
    Delayed d;
    DelayFilter delay;
    Collector out;
    delay.setSink(&out);
    Successor s{d.zero(), emptyTransition(), {}};
    EXPECT_TRUE(delay.put(&s));
    ASSERT_EQ(out.states.size(), 1u);
    EXPECT_TRUE(upperIs(out.states[0], 4));
}

TEST(DelayFilter, UrgentOrCommittedLocationsStopTime)
{
    for (auto [urgent, committed] : {std::pair<std::string, std::string>{"u", ""}, {"", "c"}}) {
        Delayed d(urgent, committed);
        DelayFilter delay;
        Collector out;
        delay.setSink(&out);
        Successor s{d.zero(), emptyTransition(), {}};
        EXPECT_TRUE(delay.put(&s));
        EXPECT_TRUE(upperIs(out.states[0], 0));
    }
}

TEST(DelayFilter, ViolatedInvariantDropsTheState)
{
    Delayed d;
    DelayFilter delay;
    Collector out;
    delay.setSink(&out);
    SymbolicState* s = d.m.initial();
    s->zone.constrain(0, 1, dbm::dbm_bound_le(-5));  // x >= 5 > 4
    Successor succ{s, emptyTransition(), {}};
    const size_t pooled = d.m.system->statePool.size();
    EXPECT_FALSE(delay.put(&succ));
    EXPECT_EQ(d.m.system->statePool.size(), pooled + 1);
    EXPECT_TRUE(out.log.empty());
}

TEST(DelayFilter, StrategyDelayReplacesFreeDelay)
{
    Delayed d;
    DelayFilter delay;
    Collector out;
    delay.setSink(&out);
    TestStrategy strategy;
    delay.setProperty({keys::STRATEGY, &strategy});
    Successor s{d.zero(), emptyTransition(), {}};
    delay.put(&s);
    EXPECT_EQ(strategy.delays, 1);
    EXPECT_TRUE(upperIs(out.states[0], 0));  // the strategy did not let time pass
    delay.setProperty({keys::STRATEGY, nullptr});
    Successor t{d.zero(), emptyTransition(), {}};
    delay.put(&t);
    EXPECT_EQ(strategy.delays, 1);
    EXPECT_TRUE(upperIs(out.states[1], 4));
}

/// Processes whose locations ask different things of the delay: L0 nothing,
/// L1 a ceiling on the process's clock, L2 a lower bound (no ceiling), L3
/// urgent, L4 committed (both with a ceiling, which holds where time
/// stands still too), L5 two ceilings (its own clock's lower than at L1, and
/// the next process's clock); each process has a clock of its own.
struct DelayNetwork {
    Model m;
    explicit DelayNetwork(int processes) : m(processes)
    {
        for (int p = 0; p < processes; ++p) {
            auto& proc = m.process("P" + std::to_string(p), 6, "    c", "   u");
            const auto x = static_cast<uint32_t>(p + 1);
            const auto next = static_cast<uint32_t>((p + 1) % processes + 1);
            m.invariant(proc, 1, model::bound(x, 0, 3 + p));
            m.invariant(proc, 2, model::bound(0, x, -1));
            m.invariant(proc, 3, model::bound(x, 0, 6 + p));
            m.invariant(proc, 4, model::bound(next, 0, 2 + p));
            m.invariant(proc, 5, std::make_shared<AndExpr>(model::bound(x, 0, 2 + p), model::bound(next, 0, 4)));
        }
        m.finish();
    }

    /// A state in the locations `at` (local indices) whose zone is the zero
    /// zone let wait and cut by up to `cuts` random bounds on the clocks and
    /// their differences; null when that left it empty.
    SymbolicState* stateAt(const std::vector<int>& at, std::mt19937& rng, int cuts)
    {
        const size_t n = m.processes.size();
        SymbolicState* s = m.initial();
        for (size_t p = 0; p < n; ++p) s->setLocation(p, m.processes[p]->locations[at[p]]);
        s->zone.setZero();
        for (int k = 0; k < cuts; ++k) {
            const auto i = static_cast<uint32_t>(rng() % (n + 1)), j = static_cast<uint32_t>(rng() % (n + 1));
            if (i == j) continue;
            s->zone.up();
            s->zone.constrain(i, j, dbm::dbm_bound_le(static_cast<int32_t>(rng() % 9) - (i == 0 ? 6 : 0)));
        }
        if (!s->zone.isEmpty()) return s;
        SymbolicState::recycle(s);
        return nullptr;
    }
};

// One filter sees a long walk of states whose locations change one or two
// processes at a time (as the successors of one state do), across systems of
// different sizes; each output must be the plain delay followed by the plain
// invariant check of that state alone.
TEST(DelayFilter, WalkOfLocationVectorsMatchesThePlainDelay)
{
    std::mt19937 rng(2026);
    std::vector<std::unique_ptr<DelayNetwork>> nets;
    for (int n : {3, 2, 4}) nets.push_back(std::make_unique<DelayNetwork>(n));
    DelayFilter delay;
    Collector out;
    delay.setSink(&out);
    size_t bounded = 0;
    for (size_t net = 0; net < 3 * nets.size(); ++net) {
        DelayNetwork& d = *nets[net % nets.size()];
        const size_t n = d.m.processes.size();
        std::vector<int> at(n, 0);
        for (int step = 0; step < 300; ++step) {
            for (int moves = static_cast<int>(rng() % 3); moves > 0; --moves) at[rng() % n] = static_cast<int>(rng() % 5);
            SymbolicState* s = d.stateAt(at, rng, 3);
            if (s == nullptr) continue;
            SymbolicState* plain = s->copy();
            if (!plain->isTimeBlocked() && !plain->hasEnabledUrgentTransition()) plain->delay();
            SymbolicEvalContext context(plain);
            const bool holds = d.m.system->checkInvariants(context, nullptr);
            const size_t before = out.states.size();
            Successor succ{s, emptyTransition(), {}};
            ASSERT_EQ(delay.put(&succ), holds) << "net " << net << " step " << step;
            if (holds) {
                ASSERT_EQ(out.states.size(), before + 1);
                EXPECT_EQ(out.states.back()->zone.exactRelation(plain->zone), dbm::dbm_EQUAL)
                    << "net " << net << " step " << step;
                bounded += std::count(at.begin(), at.end(), 1) > 0 && std::count(at.begin(), at.end(), 2) == 0 &&
                           std::count(at.begin(), at.end(), 3) == 0 && std::count(at.begin(), at.end(), 4) == 0;
            }
            SymbolicState::recycle(plain);
        }
    }
    EXPECT_GT(bounded, 100u);  // the walk reached the ceilings path often
}

// Slots move between locations with different ceilings (one or two each),
// or to none; each output must be the plain delay and invariant check of
// that state alone.
TEST(DelayFilter, WalkBetweenDifferentCeilingsMatchesThePlainDelay)
{
    std::mt19937 rng(515);
    DelayNetwork d(4);
    DelayFilter delay;
    Collector out;
    delay.setSink(&out);
    const int places[] = {0, 1, 5, 5, 1, 2};
    std::vector<int> at(4, 0);
    size_t bounded = 0;
    for (int step = 0; step < 400; ++step) {
        for (int moves = 1 + static_cast<int>(rng() % 2); moves > 0; --moves) at[rng() % 4] = places[rng() % 6];
        SymbolicState* s = d.stateAt(at, rng, 3);
        if (s == nullptr) continue;
        SymbolicState* plain = s->copy();
        plain->delay();
        SymbolicEvalContext context(plain);
        const bool holds = d.m.system->checkInvariants(context, nullptr);
        const size_t before = out.states.size();
        Successor succ{s, emptyTransition(), {}};
        ASSERT_EQ(delay.put(&succ), holds) << "step " << step;
        if (holds) {
            ASSERT_EQ(out.states.size(), before + 1);
            EXPECT_EQ(out.states.back()->zone.exactRelation(plain->zone), dbm::dbm_EQUAL) << "step " << step;
            bounded += std::count(at.begin(), at.end(), 2) == 0;
        }
        SymbolicState::recycle(plain);
    }
    EXPECT_GT(bounded, 100u);  // the walk took the ceilings path often
}

// A smaller system after a larger one whose last state had every slot at a
// ceiling: the slots the smaller one lacks must leave none of their ceilings
// behind in its states.
TEST(DelayFilter, ASmallerSystemKeepsNoCeilingOfTheLargerOne)
{
    std::mt19937 rng(7);
    DelayNetwork large(4), small(2);
    DelayFilter delay;
    Collector out;
    delay.setSink(&out);
    for (const auto& [net, at] : std::vector<std::pair<DelayNetwork*, std::vector<int>>>{
             {&large, {1, 1, 1, 1}}, {&small, {1, 0}}, {&large, {5, 5, 5, 5}}, {&small, {0, 1}}}) {
        SymbolicState* s = net->stateAt(at, rng, 0);
        ASSERT_NE(s, nullptr);
        SymbolicState* plain = s->copy();
        plain->delay();
        SymbolicEvalContext context(plain);
        ASSERT_TRUE(net->m.system->checkInvariants(context, nullptr));
        Successor succ{s, emptyTransition(), {}};
        ASSERT_TRUE(delay.put(&succ));
        EXPECT_EQ(out.states.back()->zone.exactRelation(plain->zone), dbm::dbm_EQUAL) << at.size();
        SymbolicState::recycle(plain);
    }
}

// The delay told which LU extrapolation follows skips the rows it empties and
// hands it the bounds it looked up; along a walk with dropped states (whose
// pooled records come back for the next state) and states where time stops,
// the extrapolated zones must equal those of an untold delay.
TEST(DelayFilter, DelayToldOfTheExtrapolationMatchesTheUntoldOne)
{
    std::mt19937 rng(64);
    DelayNetwork d(4);
    for (size_t p = 0; p < d.m.processes.size(); ++p) {
        const auto x = static_cast<uint32_t>(p + 1);
        for (int l : {1, 2}) {
            auto info = std::make_shared<ExtrapolationInfo>();
            if (l == 1) info->addUpperBound(x, 3 + static_cast<int32_t>(p));
            if (l == 2) info->addLowerBound(x, 1 + static_cast<int32_t>(p % 2));
            d.m.processes[p]->locations[l]->localBounds = info;
        }
    }
    struct Chain {
        DelayFilter delay;
        LULocalExtrapolationFilter lu;
        Collector out;
    };
    Chain told, untold;
    for (Chain* c : {&told, &untold}) {
        c->lu.setProperty({keys::SYSTEM, d.m.system.get()});
        c->lu.start();
        c->delay.setSink(&c->lu);
        c->lu.setSink(&c->out);
    }
    told.delay.extrapolatedBy(&told.lu);
    const size_t n = d.m.processes.size();
    std::vector<int> at(n, 0);
    size_t dropped = 0;
    for (int step = 0; step < 2000; ++step) {
        // Mostly no invariant or a ceiling, so that the told path is taken often.
        constexpr int pick[10] = {0, 0, 0, 0, 1, 1, 1, 1, 2, 3};
        for (int moves = static_cast<int>(rng() % 3); moves > 0; --moves) {
            const int l = pick[rng() % 10];
            at[rng() % n] = l == 3 ? static_cast<int>(3 + rng() % 2) : l;
        }
        SymbolicState* s = d.stateAt(at, rng, 4);
        if (s == nullptr) continue;
        SymbolicState* twin = s->copy();
        Successor a{s, emptyTransition(), {}};
        Successor b{twin, emptyTransition(), {}};
        // The untold chain first: a state both drop goes back to the pool
        // last from the told chain, which then gets its record again.
        const bool kept = untold.delay.put(&b);
        ASSERT_EQ(told.delay.put(&a), kept) << "step " << step;
        dropped += kept ? 0 : 1;
        if (!kept) continue;
        ASSERT_EQ(told.out.states.back()->zone.exactRelation(untold.out.states.back()->zone), dbm::dbm_EQUAL)
            << "step " << step;
        // Give the records back at once, so that the pool hands them out again.
        for (Chain* c : {&untold, &told}) {
            SymbolicState::recycle(c->out.states.back());
            c->out.states.pop_back();
        }
    }
    EXPECT_GT(dropped, 50u);
}

}  // namespace

namespace {

TEST(FilterErrors, StateGoesBackToThePoolWhenEvaluationThrows)
{
    auto boom = model::lambda([](EvaluationContext&) -> int32_t { throw CannotEvaluateExpression("boom", {}); });
    {
        Model m;
        auto& p = m.process("P", 2);
        m.edge(p, 0, 1, 0, nullptr, nullptr, boom);  // the update throws
        m.finish();
        Edge* edges[2] = {p.outgoing[0][0].get(), nullptr};
        SuccessorFilter filter;
        Collector out;
        filter.setSink(&out);
        Successor s{m.initial(), Transition::intern(edges), {}};
        const size_t pooled = m.system->statePool.size();
        EXPECT_THROW(filter.put(&s), CannotEvaluateExpression);
        EXPECT_EQ(m.system->statePool.size(), pooled + 1);
    }
    {
        Model m;
        auto& p = m.process("P", 1);
        m.invariant(p, 0, boom);
        m.finish();
        DelayFilter delay;
        Collector out;
        delay.setSink(&out);
        Successor s{m.initial(), emptyTransition(), {}};
        const size_t pooled = m.system->statePool.size();
        EXPECT_THROW(delay.put(&s), CannotEvaluateExpression);
        EXPECT_EQ(m.system->statePool.size(), pooled + 1);
    }
}

// Generated zones and invariants of three processes, with a fourth process
// that lets time pass, stops it (committed) or makes it urgent, against the
// plain form: a copy delayed when time may pass, then checkInvariants
// location by location.
struct InvariantRow {
    const char* name;
    std::string committed;
    std::string urgent;
};

class DelayAgainstPlain : public testing::TestWithParam<InvariantRow> {};

TEST_P(DelayAgainstPlain, SameZoneAndVerdict)
{
    std::mt19937 rng(5);
    int kept = 0;
    int dropped = 0;
    for (int round = 0; round < 300; ++round) {
        Model m(3);
        for (int i = 0; i < 3; ++i) {
            Process& p = m.process("P" + std::to_string(i), 1);
            if (rng() % 4 != 0) m.invariant(p, 0, model::bound(static_cast<uint32_t>(1 + rng() % 3), 0, rng() % 9));
        }
        m.process("Q", 1, GetParam().committed, GetParam().urgent);
        m.finish();
        SymbolicState* s = m.initial();
        for (int k = static_cast<int>(rng() % 5); k > 0; --k) {
            const auto i = static_cast<dbm::cindex_t>(rng() % 4);
            const auto j = static_cast<dbm::cindex_t>((i + 1 + rng() % 3) % 4);
            s->zone.constrain(i, j, dbm::dbm_bound_le(static_cast<int32_t>(rng() % 12) - (j == 0 ? 0 : 6)));
        }
        if (s->zone.isEmpty()) {
            SymbolicState::recycle(s);
            continue;
        }
        SymbolicState* plain = s->copy();
        if (!plain->isTimeBlocked()) plain->delay();
        SymbolicEvalContext context(plain);
        const bool holds = m.system->checkInvariants(context, nullptr);

        DelayFilter delay;
        Collector out;
        delay.setSink(&out);
        Successor successor{s, emptyTransition(), {}};
        ASSERT_EQ(delay.put(&successor), holds) << "round " << round;
        if (holds) {
            ASSERT_EQ(out.states.size(), 1u);
            ASSERT_EQ(out.states[0]->zone.relation(plain->zone), 3) << "round " << round;
        }
        (holds ? kept : dropped) += 1;
        SymbolicState::recycle(plain);
    }
    EXPECT_GT(kept, 30);
    EXPECT_GT(dropped, 30);
}

INSTANTIATE_TEST_SUITE_P(Generated, DelayAgainstPlain,
                         testing::Values(InvariantRow{"time_passes", "", ""}, InvariantRow{"committed", "c", ""},
                                         InvariantRow{"urgent", "", "u"}),
                         velmor::test::RowNameBy{&InvariantRow::name});

}  // namespace
