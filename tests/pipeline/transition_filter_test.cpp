#include <gtest/gtest.h>

#include "model.h"
#include "compiler/program.h"
#include "compiler/program_expression.h"
#include "pipeline/guard_context.h"
#include "pipeline/property_keys.h"
#include "pipeline/transition_filter.h"
#include "runtime/errors.h"
#include "runtime/transition_table.h"
#include "sync_helpers.h"
#include "zones/exceptions.h"

#include "row_name.h"

#include <random>
#include <string>
#include <vector>

using namespace pipeline;
using model::Model;

namespace {

using velmor::test::PrintTo;

using synctest::Recorder;

std::vector<std::string> run(Model& m, SymbolicState* s, Recorder& out)
{
    TransitionFilter filter;
    filter.setSink(&out);
    filter.setProperty({keys::SYSTEM, m.system.get()});
    filter.start();
    out.expected = s;
    filter.put(s);
    return out.seen;
}

using Names = std::vector<std::string>;

TEST(TransitionFilter, InternalEdgesFirstThenChannelsInIdOrder)
{
    Model m;
    const int a = m.channel("a");
    const int b = m.channel("b");
    auto& p = m.process("P", 4);
    auto& q = m.process("Q", 4);
    m.edge(p, 0, 1, b);   // sender on b
    m.edge(p, 0, 2);      // internal
    m.edge(p, 0, 3, -a);  // receiver on a, same process as no sender
    m.edge(q, 0, 1, a);   // sender on a
    m.edge(q, 0, 2, -b);  // receiver on b
    m.edge(q, 0, 3);      // internal
    m.finish();
    Recorder out;
    EXPECT_EQ(run(m, m.initial(), out), (Names{"P.0>2", "Q.0>3", "Q.0>1+P.0>3", "P.0>1+Q.0>2", "end"}));
    EXPECT_TRUE(out.sameState);
}

/// A filter whose hook refuses one synchronisation value.
class RefusingFilter : public TransitionFilter {
public:
    int32_t refused = 0;
    bool acceptSynchronisation(int32_t value) override { return value != refused; }
};

// The hook is asked for every enabled edge of a derived filter; the filter's
// own keeps every edge.
TEST(TransitionFilter, ADerivedFilterRefusesSynchronisationsThroughItsHook)
{
    Model m;
    const int a = m.channel("a");
    auto& p = m.process("P", 3);
    auto& q = m.process("Q", 2);
    m.edge(p, 0, 1, a);
    m.edge(p, 0, 2);
    m.edge(q, 0, 1, -a);
    m.finish();
    struct Row {
        int32_t refused;
        Names expected;
    };
    const Row rows[] = {
        {99, {"P.0>2", "P.0>1+Q.0>1", "end"}},
        {0, {"P.0>1+Q.0>1", "end"}},
        {a, {"P.0>2", "end"}},
        {-a, {"P.0>2", "end"}},
    };
    for (const Row& row : rows) {
        RefusingFilter filter;
        filter.refused = row.refused;
        Recorder out;
        filter.setSink(&out);
        filter.setProperty({keys::SYSTEM, m.system.get()});
        filter.start();
        SymbolicState* s = m.initial();
        out.expected = s;
        filter.put(s);
        EXPECT_EQ(out.seen, row.expected) << row.refused;
    }
    Recorder out;
    EXPECT_EQ(run(m, m.initial(), out), (Names{"P.0>2", "P.0>1+Q.0>1", "end"}));
}

TEST(TransitionFilter, HandshakeNeedsAnotherProcessAndAReceiver)
{
    Model m;
    const int a = m.channel("a");
    const int b = m.channel("b");
    auto& p = m.process("P", 3);
    m.process("Q", 1);
    m.edge(p, 0, 1, a);
    m.edge(p, 0, 2, -a);  // own receiver never pairs
    m.edge(p, 0, 0, b);   // no receiver at all
    m.finish();
    Recorder out;
    EXPECT_EQ(run(m, m.initial(), out), (Names{"end"}));
}

TEST(TransitionFilter, BroadcastCombinationsVaryTheFirstProcessFastest)
{
    Model m;
    const int c = m.channel("c", true);
    auto& s = m.process("S", 3);
    auto& r1 = m.process("R", 4);
    auto& r2 = m.process("U", 3);
    m.edge(s, 0, 1, c);
    m.edge(s, 0, 2, -c);  // the sender's own receiver is ignored
    m.edge(r1, 0, 1, -c);
    m.edge(r1, 0, 2, -c);
    m.edge(r1, 0, 3, -c);
    m.edge(r2, 0, 1, -c);
    m.edge(r2, 0, 2, -c);
    m.finish();
    Recorder out;
    EXPECT_EQ(run(m, m.initial(), out),
              (Names{"S.0>1+R.0>1+U.0>1", "S.0>1+R.0>2+U.0>1", "S.0>1+R.0>3+U.0>1", "S.0>1+R.0>1+U.0>2",
                     "S.0>1+R.0>2+U.0>2", "S.0>1+R.0>3+U.0>2", "end"}));
}

TEST(TransitionFilter, BroadcastSenderWithoutReceiversFiresAlone)
{
    Model m;
    const int c = m.channel("c", true);
    auto& s = m.process("S", 2);
    m.process("R", 1);
    m.edge(s, 0, 1, c);
    m.finish();
    Recorder out;
    EXPECT_EQ(run(m, m.initial(), out), (Names{"S.0>1", "end"}));
}

struct CommittedRow {
    const char* name;
    std::string committedProcess;  // "" none, or the process whose location is committed
    Names expected;
};

class TransitionFilterCommitted : public testing::TestWithParam<CommittedRow> {};

TEST_P(TransitionFilterCommitted, OnlyTransitionsWithACommittedProcess)
{
    Model m;
    const int a = m.channel("a");
    const int c = m.channel("c", true);
    const std::string& who = GetParam().committedProcess;
    auto& p = m.process("P", 4, who == "P" ? "c" : "");
    auto& q = m.process("Q", 4, who == "Q" ? "c" : "");
    auto& r = m.process("R", 4, who == "R" ? "c" : "");
    m.edge(p, 0, 1);      // internal
    m.edge(p, 0, 2, a);   // handshake P -> Q
    m.edge(q, 0, 1, -a);
    m.edge(q, 0, 2, c);   // broadcast from Q to R
    m.edge(r, 0, 1, -c);
    m.edge(r, 0, 2);      // internal
    m.finish();
    Recorder out;
    EXPECT_EQ(run(m, m.initial(), out), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, TransitionFilterCommitted,
    testing::Values(CommittedRow{"NoneCommitted", "", {"P.0>1", "R.0>2", "P.0>2+Q.0>1", "Q.0>2+R.0>1", "end"}},
                    CommittedRow{"PCommitted", "P", {"P.0>1", "P.0>2+Q.0>1", "end"}},
                    CommittedRow{"QCommitted", "Q", {"P.0>2+Q.0>1", "Q.0>2+R.0>1", "end"}},
                    CommittedRow{"RCommitted", "R", {"R.0>2", "Q.0>2+R.0>1", "end"}}),
    velmor::test::RowName{});

TEST(TransitionFilter, TablesCoverDynamicProcesses)
{
    Model m;
    const int a = m.channel("a");
    auto& p = m.process("P", 2);
    auto& d = m.process("D", 2, "", "", true);
    auto& e = m.process("E", 2, "", "", true);
    m.edge(p, 0, 1, -a);
    m.edge(d, 0, 1, a);
    m.edge(e, 0, 1, a);
    m.finish();
    SymbolicState* s = m.initial();
    s->setLocation(1, d.locations[0]);
    s->setLocation(2, e.locations[0]);
    Recorder out;
    EXPECT_EQ(run(m, s, out), (Names{"D.0>1+P.0>1", "E.0>1+P.0>1", "end"}));
}

TEST(TransitionFilter, BroadcastCombinationsBeyond32BitsAreRefused)
{
    Model m;
    const int c = m.channel("c", true);
    auto& s = m.process("S", 2);
    m.edge(s, 0, 1, c);
    for (int k = 0; k < 4; ++k) {
        auto& r = m.process("R" + std::to_string(k), 1);
        for (int e = 0; e < 256; ++e) m.edge(r, 0, 0, -c);  // 256^4 = 2^32 combinations
    }
    m.finish();
    Recorder out;
    const size_t pooled = m.system->statePool.size();
    try {
        run(m, m.initial(), out);
        FAIL() << "no exception";
    } catch (const SuccessorException& e) {
        EXPECT_STREQ(e.what(), "$Combinatorial_explosion_caused_overflow");
        EXPECT_STREQ(e.transition(), "c");
    }
    EXPECT_TRUE(out.seen.empty());
    EXPECT_EQ(m.system->statePool.size(), pooled + 1);  // the state went back to the pool
}

TEST(TransitionFilter, GuardErrorRecyclesTheState)
{
    Model m;
    auto& p = m.process("P", 2);
    m.edge(p, 0, 1, 0, model::lambda([](EvaluationContext&) -> int32_t {
               throw CannotEvaluateExpression("boom", {});
           }));
    m.finish();
    Recorder out;
    const size_t pooled = m.system->statePool.size();
    EXPECT_THROW(run(m, m.initial(), out), CannotEvaluateExpression);
    EXPECT_EQ(m.system->statePool.size(), pooled + 1);
}

// Generated systems whose guards and synchronisations are constants or
// expressions (true, false, a channel id either way), evaluated on generated
// values: the transitions, in order, are those of the plain walk: the enabled
// internal edges in process and edge order, then per channel in id order each
// enabled sender with each enabled receiver of another process.
TEST(TransitionFilter, GeneratedGuardsAndSynchronisationsActAsThePlainWalk)
{
    std::mt19937 rng(59);
    size_t emitted = 0;
    for (int round = 0; round < 300; ++round) {
        Model m;
        const int32_t channels = 1 + static_cast<int32_t>(rng() % 3);
        for (int32_t c = 0; c < channels; ++c) m.channel("c" + std::to_string(c));
        // An edge: its guard and synchronisation as constants, or as the
        // entry of `values` that the expression reads.
        struct Made {
            Edge* edge;
            int process;
            int guardValue;  // constant guard, or -1: values[guardEntry]
            size_t guardEntry;
            bool constantSync;
            int32_t syncValue;
            size_t syncEntry;
        };
        std::vector<Made> made;
        std::vector<int32_t> values;
        const int processes = 2 + static_cast<int>(rng() % 3);
        for (int i = 0; i < processes; ++i) {
            auto& p = m.process("P" + std::to_string(i), 2);
            for (int k = static_cast<int>(rng() % 5); k > 0; --k) {
                Made e{nullptr, i, static_cast<int>(rng() % 3) - 1, 0, rng() % 2 == 0, 0, 0};
                std::shared_ptr<Expression> guard;
                if (e.guardValue == 0) guard = makeConstant(0);
                if (e.guardValue < 0) {
                    e.guardEntry = values.size();
                    values.push_back(0);
                    guard = model::lambda([&values, at = e.guardEntry](EvaluationContext&) { return values[at]; });
                }
                e.syncValue = static_cast<int32_t>(rng() % static_cast<uint32_t>(2 * channels + 1)) - channels;
                e.edge = &m.edge(p, 0, static_cast<int>(rng() % 2), e.syncValue, guard);
                if (!e.constantSync) {
                    e.syncEntry = values.size();
                    values.push_back(0);
                    IntervalSet ids;
                    ids.insert(Interval{-channels, channels});
                    e.edge->setSync(model::lambda([&values, at = e.syncEntry](EvaluationContext&) { return values[at]; }),
                                    ids, {});
                }
                made.push_back(e);
            }
        }
        m.finish();
        for (int draw = 0; draw < 4; ++draw) {
            for (const Made& e : made) {
                if (e.guardValue < 0) values[e.guardEntry] = static_cast<int32_t>(rng() % 2);
                if (!e.constantSync)
                    values[e.syncEntry] = static_cast<int32_t>(rng() % static_cast<uint32_t>(2 * channels + 1)) - channels;
            }
            Names internal;
            std::vector<std::vector<const Made*>> senders(static_cast<size_t>(channels) + 1);
            std::vector<std::vector<const Made*>> receivers(static_cast<size_t>(channels) + 1);
            for (const Made& e : made) {
                const bool enabled = e.guardValue < 0 ? values[e.guardEntry] != 0 : e.guardValue != 0;
                const int32_t v = e.constantSync ? e.syncValue : values[e.syncEntry];
                if (!enabled) continue;
                if (v == 0) internal.push_back(model::name(Transition::view(std::vector<Edge*>{e.edge, nullptr}.data())));
                if (v > 0) senders[static_cast<size_t>(v)].push_back(&e);
                if (v < 0) receivers[static_cast<size_t>(-v)].push_back(&e);
            }
            Names expected = internal;
            for (int32_t c = 1; c <= channels; ++c)
                for (const Made* s : senders[static_cast<size_t>(c)])
                    for (const Made* r : receivers[static_cast<size_t>(c)])
                        if (s->process != r->process)
                            expected.push_back(
                                model::name(Transition::view(std::vector<Edge*>{s->edge, r->edge, nullptr}.data())));
            expected.push_back("end");
            emitted += expected.size() - 1;
            Recorder out;
            ASSERT_EQ(run(m, m.initial(), out), expected) << "round " << round << " draw " << draw;
        }
    }
    EXPECT_GT(emitted, 1000u);
}

TEST(TransitionFilter, ASynchronisationNamingNoChannelIsABugOnceItsEdgeIsEnabled)
{
    for (const bool enabled : {false, true}) {
        Model m;
        m.channel("a");
        auto& p = m.process("P", 2);
        m.edge(p, 0, 1, 3, makeConstant(enabled ? 1 : 0));  // one channel only: 3 names none
        m.finish();
        Recorder out;
        if (enabled)
            EXPECT_THROW(run(m, m.initial(), out), Bug);
        else
            EXPECT_EQ(run(m, m.initial(), out), (Names{"end"}));
    }
}

TEST(TransitionFilter, StartWithoutSystemIsABug)
{
    TransitionFilter filter;
    EXPECT_THROW(filter.start(), Bug);
}

}  // namespace

namespace {

/// Notes the zone size of the source state with every transition.
class ZoneRecorder : public Sink<Successor> {
public:
    bool put(Successor* s) override
    {
        zones.push_back(s->state->zone);
        if (s->isEndMarker()) SymbolicState::recycle(s->state);
        return true;
    }
    std::vector<dbm::fed_t> zones;
};

TEST(TransitionFilter, GuardsWithClocksLeaveTheSourceZoneWhole)
{
    // Compiled guards carry their clock constraints in the whole guard too:
    // testing one must not narrow the zone the other edges and the end marker see.
    Model m;
    auto& p = m.process("P", 3);
    m.edge(p, 0, 1, 0, model::bound(0, 1, -20, true));  // x > 20: not enabled here
    m.edge(p, 0, 2, 0, model::bound(1, 0, 3));           // x <= 3: enabled on a part
    m.edge(p, 0, 0);
    m.finish();
    SymbolicState* s = m.initial();
    s->zone.constrain(1, 0, dbm::dbm_bound_le(10));
    const dbm::fed_t whole = s->zone;
    ZoneRecorder out;
    TransitionFilter filter;
    filter.setSink(&out);
    filter.setProperty({keys::SYSTEM, m.system.get()});
    filter.start();
    filter.put(s);
    ASSERT_EQ(out.zones.size(), 3u);  // two transitions and the end marker
    for (const dbm::fed_t& z : out.zones) EXPECT_EQ(z.exactRelation(whole), 3);
}

/// Keeps every successor's transition as it came and the edges it lists.
class TransitionRecorder : public Sink<Successor> {
public:
    bool put(Successor* s) override
    {
        if (s->isEndMarker()) {
            SymbolicState::recycle(s->state);
            return true;
        }
        std::vector<Edge*> edges;
        for (Edge* const* e = s->transition.begin(); *e != nullptr; ++e) edges.push_back(*e);
        got.emplace_back(s->transition, std::move(edges));
        return true;
    }
    std::vector<std::pair<Transition, std::vector<Edge*>>> got;
};

// Generated networks of internal edges guarded by lower bounds on the
// process's clock, in states whose clocks are capped at random: the
// successors are the edges whose bound lies below the cap, in process and
// edge order, and each comes as the interned array of that edge alone.
TEST(TransitionFilter, SingleEdgesComeAsTheirInternedTransitions)
{
    std::mt19937 rng(64);
    for (int net = 0; net < 8; ++net) {
        const int processes = 1 + static_cast<int>(rng() % 4);
        const int locations = 1 + static_cast<int>(rng() % 4);
        Model m(processes);
        std::vector<std::vector<std::vector<std::pair<Edge*, int32_t>>>> plain(processes);
        for (int p = 0; p < processes; ++p) {
            auto& proc = m.process("P" + std::to_string(p), locations);
            plain[p].resize(locations);
            for (int l = 0; l < locations; ++l) {
                for (int k = static_cast<int>(rng() % 4); k > 0; --k) {
                    const auto g = static_cast<int32_t>(rng() % 6);  // x > g
                    const auto x = static_cast<uint32_t>(p + 1);
                    Edge& e = m.edge(proc, l, static_cast<int>(rng() % locations), 0, model::bound(0, x, -g, true));
                    plain[p][l].emplace_back(&e, g);
                }
            }
        }
        m.finish();
        TransitionRecorder out;
        TransitionFilter filter;
        filter.setSink(&out);
        filter.setProperty({keys::SYSTEM, m.system.get()});
        filter.start();
        for (int step = 0; step < 40; ++step) {
            SymbolicState* s = m.initial();
            std::vector<std::pair<Edge*, int32_t>> expected;
            for (int p = 0; p < processes; ++p) {
                const int l = static_cast<int>(rng() % locations);
                const auto cap = static_cast<int32_t>(rng() % 6);
                s->setLocation(static_cast<size_t>(p), m.processes[p]->locations[l]);
                s->zone.constrain(static_cast<uint32_t>(p + 1), 0, dbm::dbm_bound_le(cap));
                for (const auto& [e, g] : plain[p][l]) {
                    if (g < cap) expected.emplace_back(e, g);
                }
            }
            out.got.clear();
            filter.put(s);
            ASSERT_EQ(out.got.size(), expected.size()) << "net " << net << " step " << step;
            for (size_t k = 0; k < expected.size(); ++k) {
                const auto& [t, edges] = out.got[k];
                ASSERT_EQ(edges, std::vector<Edge*>{expected[k].first}) << "net " << net << " step " << step;
                Edge* alone[2] = {expected[k].first, nullptr};
                EXPECT_TRUE(isInternedTransition(t));
                EXPECT_EQ(t.data(), Transition::intern(alone).data());
            }
        }
    }
}

// Handshakes come with the edges of the plain pairing every time; once the
// filters after it have interned a pair it comes as that interned array
// (within a few states), and the filter itself never interns one. The large
// network has more pairs than the filter keeps, so pairs meet in its slots.
TEST(TransitionFilter, HandshakesComeInternedOnceInterned)
{
    for (const int senders : {3, 40}) {
        const int receivers = senders == 3 ? 2 : 30;
        Model m;
        const int a = m.channel("a");
        auto& p = m.process("P", 2);
        for (int k = 0; k < senders; ++k)
            m.edge(p, 0, 1, a);
        for (int k = 0; k < receivers; ++k)
            m.edge(m.process("Q" + std::to_string(k), 2), 0, 1, -a);
        m.finish();
        TransitionRecorder out;
        TransitionFilter filter;
        filter.setSink(&out);
        filter.setProperty({keys::SYSTEM, m.system.get()});
        filter.start();
        std::vector<std::vector<Edge*>> plain;
        for (int step = 0; step < 12; ++step) {
            out.got.clear();
            const uint64_t interned = Transition::tableSize();
            filter.put(m.initial());
            EXPECT_EQ(Transition::tableSize(), interned) << step;
            std::vector<std::vector<Edge*>> edges;
            size_t found = 0;
            for (const auto& [t, e] : out.got) {
                edges.push_back(e);
                if (isInternedTransition(t)) {
                    std::vector<Edge*> null = e;
                    null.push_back(nullptr);
                    EXPECT_EQ(t.data(), Transition::intern(null.data()).data()) << step;
                    ++found;
                }
            }
            if (step == 0) {
                plain = edges;
                ASSERT_EQ(plain.size(), static_cast<size_t>(senders * receivers));
            }
            ASSERT_EQ(edges, plain) << senders << " senders, state " << step;
            // Interned by the filters after it: every other pair from the third state on.
            if (step == 2)
                for (size_t k = 0; k < plain.size(); k += 2) {
                    std::vector<Edge*> null = plain[k];
                    null.push_back(nullptr);
                    Transition::intern(null.data());
                }
            if (step < 3 || (senders == 3 && step >= 8)) {
                EXPECT_EQ(found, step < 3 ? 0u : (plain.size() + 1) / 2) << step;
            }
        }
    }
}

using Code = std::vector<std::pair<Opcode, std::vector<int32_t>>>;

/// `code` (instructions of none, one or three arguments) then Halt, added to
/// the program, as an expression.
std::shared_ptr<Expression> compileCode(Program& program, const Code& code)
{
    const uint32_t start = program.label();
    for (const auto& [op, args] : code) {
        switch (args.size()) {
        case 0: program.emit({}, op); break;
        case 1: program.emit({}, op, args[0]); break;
        default: program.emit({}, op, args[0], args[1], args[2]); break;
        }
    }
    program.emit({}, Opcode::Halt);
    return makeProgramExpression(program, start, {}, {});
}

// Generated internal edges whose guards are compiled: comparisons of a state
// variable with a constant (negated or not) and clock constraints with a
// constant bound, which the filter tests straight on the state's slots and
// zone, and sums it leaves to the guard. From generated variable values and
// zones the successors are the edges whose guard, evaluated as the filter's
// context would, holds, in edge order.
TEST(TransitionFilter, CompiledGuardsActAsTheirEvaluation)
{
    std::mt19937 rng(71);
    Model m(2);
    Variable* variable = m.variable("v", -3, 3);
    const size_t slot = variable->getIndex();
    const int32_t vCell = variable->getId();
    auto program = std::make_shared<Program>(m.system);
    auto compile = [&](const Code& code) { return compileCode(*program, code); };
    auto& p = m.process("P", 2);
    std::vector<std::pair<Edge*, std::shared_ptr<Expression>>> edges;
    int shortcuts = 0;
    for (int k = 0; k < 40; ++k) {
        std::shared_ptr<Expression> guard;
        const int32_t c = static_cast<int32_t>(rng() % 9) - 4;
        switch (rng() % 3) {
        case 0: {
            const Opcode compare = rng() % 3 == 0 ? Opcode::Lt : rng() % 2 == 0 ? Opcode::Le : Opcode::Eq;
            Code code = {
                {Opcode::Lid, {vCell}}, {Opcode::Push, {c}}, {compare, {}}};
            if (rng() % 2 == 0) code.push_back({Opcode::Not, {}});
            guard = compile(code);
            shortcuts += slotComparisonOf(*guard) ? 1 : 0;
            break;
        }
        case 1: {
            const auto i = static_cast<int32_t>(rng() % 3);
            const auto j = static_cast<int32_t>(rng() % 3);
            guard = compile({{Opcode::Cexpri, {i, j, (c << 1) | static_cast<int32_t>(rng() % 2)}}});
            shortcuts += clockTestOf(*guard) ? 1 : 0;
            break;
        }
        default:  // v + c <= 0: left to the guard
            guard = compile({{Opcode::Lid, {vCell}}, {Opcode::Push, {c}}, {Opcode::Plus, {}}, {Opcode::Push, {0}},
                             {Opcode::Le, {}}});
            break;
        }
        edges.emplace_back(&m.edge(p, 0, 1, 0, guard), guard);
    }
    m.finish();
    EXPECT_GT(shortcuts, 20);
    TransitionRecorder out;
    TransitionFilter filter;
    filter.setSink(&out);
    filter.setProperty({keys::SYSTEM, m.system.get()});
    filter.start();
    size_t enabled = 0;
    for (int step = 0; step < 60; ++step) {
        SymbolicState* s = m.initial();
        s->ints[slot] = static_cast<int32_t>(rng() % 7) - 3;
        for (uint32_t x = 1; x <= 2; ++x) {
            s->zone.constrain(x, 0, dbm::dbm_bound_le(static_cast<int32_t>(rng() % 5)));
            s->zone.constrain(0, x, dbm::dbm_bound_le(-static_cast<int32_t>(rng() % 3)));
        }
        if (s->zone.isEmpty()) {
            SymbolicState::recycle(s);
            continue;
        }
        std::vector<Edge*> expected;
        DiscreteGuardContext context(s);
        for (const auto& [e, guard] : edges)
            if (guard->evaluate(context) != 0) expected.push_back(e);
        enabled += expected.size();
        out.got.clear();
        filter.put(s);
        std::vector<Edge*> got;
        for (const auto& [t, list] : out.got) got.push_back(list.front());
        ASSERT_EQ(got, expected) << "step " << step;
    }
    EXPECT_GT(enabled, 300u);
}

// Generated networks in which the filter may gather a channel's receivers
// instead of meeting them edge by edge: edges on several locations with
// guards of every kind (none, constant false, a slot comparison, a clock
// test, one left to evaluation) and synchronisations constant or computed
// (naming sends only, one channel, or any channel), on binary and broadcast
// channels. In generated states the successors are those of the plain walk
// over every edge: each guard evaluated, the enabled internal edges in
// process and edge order, then per channel in id order each enabled sender
// with the enabled receivers of the other processes (one each for a binary
// channel; every combination, the first process varying fastest, for a
// broadcast one).
TEST(TransitionFilter, GatheredReceiversActAsThePlainWalk)
{
    std::mt19937 rng(83);
    size_t pairs = 0;
    for (int net = 0; net < 120; ++net) {
        Model m(2);
        Variable* variable = m.variable("v", -3, 3);
        const size_t slot = variable->getIndex();
        const int32_t vCell = variable->getId();
        auto program = std::make_shared<Program>(m.system);
        auto compile = [&](const Code& code) { return compileCode(*program, code); };
        const auto channels = 1 + static_cast<int32_t>(rng() % 3);
        std::vector<bool> broadcast(static_cast<size_t>(channels) + 1, false);
        for (int32_t c = 1; c <= channels; ++c) {
            broadcast[static_cast<size_t>(c)] = rng() % 4 == 0;
            m.channel("c" + std::to_string(c), broadcast[static_cast<size_t>(c)]);
        }
        struct Made {
            Edge* edge;
            int process;
            int location;
            std::shared_ptr<Expression> guard;  // null: none
            int32_t sync;                       // the constant, or -1 - the entry of `values`
            std::vector<int32_t> choices;       // what a computed synchronisation may give
        };
        std::vector<Made> made;
        std::vector<int32_t> values;
        const int processes = 2 + static_cast<int>(rng() % 3);
        const int locations = 1 + static_cast<int>(rng() % 3);
        for (int i = 0; i < processes; ++i) {
            auto& p = m.process("P" + std::to_string(i), locations);
            for (int l = 0; l < locations; ++l) {
                for (int k = static_cast<int>(rng() % 5); k > 0; --k) {
                    const auto c = static_cast<int32_t>(rng() % 9) - 4;
                    std::shared_ptr<Expression> guard;
                    switch (rng() % 5) {
                    case 0: break;
                    case 1: guard = makeConstant(0); break;
                    case 2: {
                        const Opcode compare = rng() % 3 == 0 ? Opcode::Lt : rng() % 2 == 0 ? Opcode::Le : Opcode::Eq;
                        guard = compile({{Opcode::Lid, {vCell}}, {Opcode::Push, {c}}, {compare, {}}});
                        break;
                    }
                    case 3: {
                        const auto x = static_cast<int32_t>(rng() % 3);
                        const auto y = static_cast<int32_t>(rng() % 3);
                        guard = compile({{Opcode::Cexpri, {x, y, (c << 1) | static_cast<int32_t>(rng() % 2)}}});
                        break;
                    }
                    default:  // v + c <= 0: evaluated
                        guard = compile({{Opcode::Lid, {vCell}}, {Opcode::Push, {c}}, {Opcode::Plus, {}},
                                         {Opcode::Push, {0}}, {Opcode::Le, {}}});
                        break;
                    }
                    const auto sync = static_cast<int32_t>(rng() % static_cast<uint32_t>(2 * channels + 1)) - channels;
                    Made e{&m.edge(p, l, static_cast<int>(rng() % locations), sync, guard), i, l, guard, sync, {}};
                    if (rng() % 5 == 0) {
                        IntervalSet ids;
                        const uint32_t kind = rng() % 3;
                        const auto one = -1 - static_cast<int32_t>(rng() % static_cast<uint32_t>(channels));
                        for (int32_t v = -channels; v <= channels; ++v) {
                            if ((kind == 0 && v >= 0) || (kind == 1 && (v == 0 || v == one)) || kind == 2) {
                                e.choices.push_back(v);
                                ids.insert(v);
                            }
                        }
                        e.sync = -1 - static_cast<int32_t>(values.size());
                        values.push_back(0);
                        e.edge->setSync(
                            model::lambda([&values, at = values.size() - 1](EvaluationContext&) { return values[at]; }),
                            ids, {});
                    }
                    made.push_back(e);
                }
            }
        }
        m.finish();
        Recorder out;
        TransitionFilter filter;
        filter.setSink(&out);
        filter.setProperty({keys::SYSTEM, m.system.get()});
        filter.start();
        for (int step = 0; step < 25; ++step) {
            SymbolicState* s = m.initial();
            std::vector<int> at(static_cast<size_t>(processes));
            for (int p = 0; p < processes; ++p) {
                at[static_cast<size_t>(p)] = static_cast<int>(rng() % static_cast<uint32_t>(locations));
                s->setLocation(static_cast<size_t>(p), m.processes[p]->locations[at[static_cast<size_t>(p)]]);
            }
            s->ints[slot] = static_cast<int32_t>(rng() % 7) - 3;
            for (uint32_t x = 1; x <= 2; ++x) {
                s->zone.constrain(x, 0, dbm::dbm_bound_le(static_cast<int32_t>(rng() % 5)));
                s->zone.constrain(0, x, dbm::dbm_bound_le(-static_cast<int32_t>(rng() % 3)));
            }
            if (s->zone.isEmpty()) {
                SymbolicState::recycle(s);
                continue;
            }
            for (const Made& e : made)
                if (e.sync < 0 && !e.choices.empty())
                    values[static_cast<size_t>(-1 - e.sync)] = e.choices[rng() % e.choices.size()];
            Names expected;
            std::vector<std::vector<const Made*>> senders(static_cast<size_t>(channels) + 1);
            std::vector<std::vector<const Made*>> receivers(static_cast<size_t>(channels) + 1);
            {
                DiscreteGuardContext context(s);
                for (const Made& e : made) {
                    if (at[static_cast<size_t>(e.process)] != e.location) continue;
                    if (e.guard && e.guard->evaluate(context) == 0) continue;
                    const int32_t v = e.choices.empty() ? e.sync : values[static_cast<size_t>(-1 - e.sync)];
                    if (v == 0)
                        expected.push_back(model::name(Transition::view(std::vector<Edge*>{e.edge, nullptr}.data())));
                    if (v > 0) senders[static_cast<size_t>(v)].push_back(&e);
                    if (v < 0) receivers[static_cast<size_t>(-v)].push_back(&e);
                }
            }
            for (int32_t c = 1; c <= channels; ++c) {
                for (const Made* sender : senders[static_cast<size_t>(c)]) {
                    if (!broadcast[static_cast<size_t>(c)]) {
                        for (const Made* r : receivers[static_cast<size_t>(c)])
                            if (sender->process != r->process)
                                expected.push_back(model::name(
                                    Transition::view(std::vector<Edge*>{sender->edge, r->edge, nullptr}.data())));
                        continue;
                    }
                    std::vector<std::vector<Edge*>> of(static_cast<size_t>(processes));
                    for (const Made* r : receivers[static_cast<size_t>(c)])
                        if (sender->process != r->process) of[static_cast<size_t>(r->process)].push_back(r->edge);
                    size_t combinations = 1;
                    for (const auto& list : of) combinations *= std::max<size_t>(list.size(), 1);
                    for (size_t k = 0; k < combinations; ++k) {
                        std::vector<Edge*> edges{sender->edge};
                        size_t rest = k;
                        for (const auto& list : of) {
                            if (list.empty()) continue;
                            edges.push_back(list[rest % list.size()]);
                            rest /= list.size();
                        }
                        edges.push_back(nullptr);
                        expected.push_back(model::name(Transition::view(edges.data())));
                    }
                }
            }
            expected.push_back("end");
            pairs += expected.size() - 1;
            out.seen.clear();
            out.expected = s;
            filter.put(s);
            ASSERT_EQ(out.seen, expected) << "net " << net << " step " << step;
        }
    }
    EXPECT_GT(pairs, 2000u);
}

}  // namespace
