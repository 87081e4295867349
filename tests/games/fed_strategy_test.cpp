// The federation strategy: move tables, symbolic and concrete answers, the
// text form and what the strategy gives back when it goes.

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../support/row_name.h"
#include "../zones/federation_oracle.h"
#include "game_fixture.h"
#include "games/discrete_hash.h"
#include "games/fed_strategy.h"
#include "pipeline/successor.h"
#include "concrete/concrete_errors.h"
#include "runtime/concrete_state.h"
#include "runtime/errors.h"

using namespace game_fixture;
using zuba::FedStrategy;
using zuba::moveKey;

namespace {

// Given to chooseMove as the horizon when the wait for a move is not to be limited.
constexpr double inf = std::numeric_limits<double>::infinity();

/// A strategy over the game with, for L0 (v = 0): c01 in [2, 5], waiting in
/// [0, 5] (kept where c01 is not: [0, 2)).
struct Strategic {
    // Declared before the strategy, so that it is destroyed after it: the strategy is made from
    // this game's state set and system.
    Game g;
    Entry* a;
    std::shared_ptr<FedStrategy> strategy;

    Strategic()
    {
        a = g.insert(0, interval(0, 10)).entry;
        // The factory returns the common strategy type. The federations store is what makes the
        // static cast down to FedStrategy right, so the store and the cast have to change
        // together.
        strategy = std::static_pointer_cast<FedStrategy>(
            zuba::makeZubaStrategy(StrategyStore::federations,
                                   false, g.set, *g.m.system, GenerateStrategy::some, false));
        // The order counts. Where the moves exclude each other, a point stays with the move that
        // came first, so [0, 5] for waiting, added second, keeps [0, 2). Added the other way
        // round, waiting would already hold all of [2, 5].
        add(a, g.c01, interval(2, 5));
        add(a, Transition(), interval(0, 5));
    }
    // Stores the move under the entry's own handles and hash, the triple by which the table finds
    // a discrete state again. The zone is copied into a local federation because addMove takes one
    // it may change. A default Transition gives the key for waiting.
    void add(Entry* e, Transition t, const dbm::dbm_t& zone, bool winSide = true)
    {
        dbm::fed_t f(zone);
        strategy->addMove(e->locations, e->integers, e->hash, f, moveKey(t), winSide);
    }
    // Builds a concrete state in location `loc` with the clock at x. Index 0 of the valuation
    // belongs to the reference clock, so x goes to index 1.
    ConcreteState at(int loc, double x) const
    {
        ConcreteState s(g.m.system.get());
        s.setLocation(0, g.p->locations[static_cast<size_t>(loc)]);
        (*s.valuation())[1] = x;
        return s;
    }
};

struct PointRow {
    const char* name;
    double x;
    // A raw bound is twice the integer bound, plus one if it is not strict. So 5 = 2*2 + 1 means
    // <= 2 and 6 = 2*3 means < 3; likewise -3 = 2*(-2) + 1 means <= -2 and -4 means < -2.
    dbm::raw_bound_t upper, lower;  // raw bounds of x - 0 and 0 - x
};
using velmor::test::PrintTo;

class PointZoneTest : public ::testing::TestWithParam<PointRow> {};

// A clock on an integer gets two non-strict bounds and the zone is that single point. A clock
// between integers gets strict bounds to its neighbours: 2.5 gives the open interval (2, 3).
TEST_P(PointZoneTest, BoundsThePointByItsIntegerNeighbours)
{
    const PointRow& row = GetParam();
    const double v[2] = {0, row.x};
    // The dimension counts the reference clock, so one real clock makes it 2.
    const dbm::fed_t point = FedStrategy::pointZone(v, 2);
    ASSERT_EQ(point.size(), 1u);
    EXPECT_EQ(point.const_dbmt()(1, 0), row.upper);
    EXPECT_EQ(point.const_dbmt()(0, 1), row.lower);
    EXPECT_TRUE(point.containsPoint(v, 2));
}

const PointRow pointRows[] = {
    {"integer_corner_non_strict", 2.0, 5, -3},    // x <= 2, -x <= -2
    {"fraction_strict_next_integer", 2.5, 6, -4},  // x < 3, -x < -2
    {"below_one", 0.5, 2, 0},                     // x < 1, -x < 0
};
INSTANTIATE_TEST_SUITE_P(Rows, PointZoneTest, ::testing::ValuesIn(pointRows), velmor::test::RowName{});

struct WindowRow {
    const char* name;
    int loc;
    double x;
    // An index into the transitions array of the test below; the two orders must agree.
    int transition;  // 0 c01, 1 u02, 2 c11
    bool valid;
    // span is how far time can pass under the moves, while lo and hi bound the delays at which
    // this transition can happen. An empty window is told by lo > hi, not by ok being false.
    double span, lo, hi;
};

class MoveWindowTest : public ::testing::TestWithParam<WindowRow> {};

TEST_P(MoveWindowTest, GivesTheDelaysOfAMove)
{
    // For x = 1 in L0, waiting holds until 2, so span is 1. The controllable c01 fits at delay 1
    // exactly, and the uncontrollable u02 at any delay from 0 to 1. c11 has no move there, which
    // gives the empty window 1 to 0. At x = 7 no move covers the state, and L1 has no entry at
    // all; both make the window invalid.
    const WindowRow& row = GetParam();
    Strategic s;
    const Transition transitions[] = {s.g.c01, s.g.u02, s.g.c11};
    const StrategyDelayWindow w = s.strategy->delayWindow(s.at(row.loc, row.x), transitions[row.transition]);
    EXPECT_EQ(w.ok, row.valid);
    // The numbers of an invalid window are not compared; the zeros in those rows are fillers.
    if (!row.valid) return;
    EXPECT_DOUBLE_EQ(w.span, row.span);
    EXPECT_DOUBLE_EQ(w.lo, row.lo);
    EXPECT_DOUBLE_EQ(w.hi, row.hi);
}

// From x = 1 time passes until c01's region is entered, at x = 2, where it is taken.
const WindowRow windowRows[] = {
    {"allowed_controllable", 0, 1, 0, true, 1, 1, 1},
    {"uncontrollable_until_the_move", 0, 1, 1, true, 1, 0, 1},
    {"controllable_not_allowed_is_empty", 0, 1, 2, true, 1, 1, 0},
    {"outside_the_moves", 0, 7, 0, false, 0, 0, 0},
    {"no_entry", 1, 1, 0, false, 0, 0, 0},
};
INSTANTIATE_TEST_SUITE_P(Rows, MoveWindowTest, ::testing::ValuesIn(windowRows), velmor::test::RowName{});

// The symbolic calls work on the state they are given: allows cuts its zone down to the region of
// the move, and delay replaces it by what can be reached by waiting. That is why the zone is set
// afresh between the checks.
TEST(FedStrategy, RestrictionsFollowTheMoves)
{
    Strategic s;
    SymbolicState* state = s.g.state(0, interval(0, 3));
    // A refusal must leave the zone as it was, which the next line checks before the same state is
    // used again.
    EXPECT_FALSE(s.strategy->allows(state, &s.g.c11)) << "never stored for this state";
    EXPECT_EQ(state->zone.exactRelation(dbm::fed_t(interval(0, 3))), dbm::dbm_EQUAL) << "unchanged";
    EXPECT_TRUE(s.strategy->allows(state, &s.g.c01));
    // [0, 3] cut with c01's [2, 5] leaves [2, 3].
    EXPECT_EQ(state->zone.exactRelation(dbm::fed_t(interval(2, 3))), dbm::dbm_EQUAL);

    state->zone = interval(0, 1);
    s.strategy->delay(state);
    // The zone includes 2 itself although waiting is stored for [0, 2): the border has to be
    // reached for c01 to be taken there.
    EXPECT_EQ(state->zone.exactRelation(dbm::fed_t(interval(0, 2))), dbm::dbm_EQUAL)
        << "waiting ends where c01's region is entered";

    // The fixture stores moves for L0 alone, so moving the state to L1 makes the lookup miss. An
    // upper limit of -1 stands for none, so the expected zone is all of x >= 0.
    state->setLocation(0, s.g.p->locations[1]);
    state->zone = interval(0, 1);
    s.strategy->delay(state);
    EXPECT_EQ(state->zone.exactRelation(dbm::fed_t(interval(0, -1))), dbm::dbm_EQUAL)
        << "without an entry nothing is cut";
    // The state is a raw pointer taken from the fixture and has to be handed back explicitly.
    SymbolicState::recycle(state);
}

// From x = 1, c01's region [2, 5] is entered after a delay of 1, so taking the edge has the
// one-point window [1, 1], and waiting has [0, 1].
TEST(FedStrategy, ConcreteDelaysOfAWonGame)
{
    Strategic s;
    // The concrete questions are asked of a game that was won. No solver runs here, so the test
    // sets the result by hand.
    s.strategy->result = true;
    double lo = 0, hi = 0;
    ASSERT_TRUE(s.strategy->allowedDelay(s.at(0, 1), s.g.e01, &lo, &hi));
    EXPECT_DOUBLE_EQ(lo, 1) << "taken as soon as its region is entered";
    EXPECT_DOUBLE_EQ(hi, 1);
    // A null edge asks how long the state may wait, rather than when an edge may be taken.
    ASSERT_TRUE(s.strategy->allowedDelay(s.at(0, 1), nullptr, &lo, &hi));
    EXPECT_DOUBLE_EQ(lo, 0);
    EXPECT_DOUBLE_EQ(hi, 1) << "no waiting inside the move's region";
    EXPECT_FALSE(s.strategy->allowedDelay(s.at(0, 1), s.g.e11, &lo, &hi)) << "no move holds that edge";

    // From x = 0 the region opens after a delay of 2, beyond the horizon of 1. The answer is then
    // no edge and no delay, not an error.
    const StrategyMove none = s.strategy->chooseMove(s.at(0, 0), 1);
    EXPECT_EQ(none.edge, nullptr) << "c01 opens only after the horizon";
    EXPECT_EQ(none.delay, 0);
    const StrategyMove taken = s.strategy->chooseMove(s.at(0, 0), inf);
    EXPECT_EQ(taken.edge, s.g.e01);
    EXPECT_EQ(taken.delay, 2);
}

// With a closed border the move has a first instant, and one delay is enough. With x > 2 there is
// no first instant, so the answer is a range whose ends lie strictly inside (2, 3).
TEST(FedStrategy, AMovePastAnOpenBorderHasAWindow)
{
    // c01 from x > 2 on, waiting up to x = 2: the move is taken within the
    // unit after 2, a window of several delays.
    Game g;
    Entry* a = g.insert(0, interval(0, 10)).entry;
    auto strategy = std::static_pointer_cast<FedStrategy>(
        zuba::makeZubaStrategy(StrategyStore::federations, false, g.set, *g.m.system, GenerateStrategy::some, false));
    strategy->result = true;
    // The closed interval gets its strict lower border from the raw bound -4 = 2*(-2), which reads
    // 0 - x < -2. Waiting, added afterwards, keeps [0, 2], so the two regions meet without a gap.
    dbm::dbm_t afterTwo = interval(2, 5);
    afterTwo.constrain(0, 1, -4);  // 2 < x
    dbm::fed_t move(afterTwo), wait(interval(0, 5));
    strategy->addMove(a->locations, a->integers, a->hash, move, moveKey(g.c01), true);
    // Key 0 is the waiting move, the same one that an empty transition gives in the fixture above.
    strategy->addMove(a->locations, a->integers, a->hash, wait, 0, true);
    ConcreteState c(g.m.system.get());
    c.setLocation(0, g.p->locations[0]);
    double lo = 0, hi = 0;
    ASSERT_TRUE(strategy->allowedDelay(c, g.e01, &lo, &hi));
    EXPECT_NEAR(lo, 2, 1e-5) << "just past 2";
    EXPECT_NEAR(hi, 3, 1e-5) << "just before 3";
    // The comparisons above would accept 2 and 3 themselves; these two make sure that the ends are
    // strictly inside.
    EXPECT_GT(lo, 2);
    EXPECT_LT(hi, 3);
    EXPECT_THROW(strategy->chooseMove(c, inf), MissingInvariantAndRate)
        << "a window of several delays needs a clock invariant or a rate to draw from";
}

// At x = 7 the state lies outside both stored regions, which end at 5. A user can bring this
// about, so it must surface as a LogicError with a readable text and not as a Bug.
TEST(FedStrategy, ReachingALosingStateIsAnOrdinaryError)
{
    Strategic s;
    s.strategy->result = true;
    double lo = 0, hi = 0;
    try {
        s.strategy->allowedDelay(s.at(0, 7), s.g.e01, &lo, &hi);
        FAIL() << "no error";
    } catch (const Bug&) {
        // Handlers are tried in order. Bug stands first so that an internal error is reported as
        // one even if the handler below could also catch it.
        FAIL() << "an internal error";
    } catch (const LogicError& e) {
        EXPECT_STREQ(e.what(), "Strategies only work from winning states.");
    }
}

// collect derives the moves from what the state set knows instead of from addMove. b loses on [0,
// 3], so c01 is a winning move from a for x in (3, 10], and on the remaining [0, 3] the strategy
// waits.
TEST(FedStrategy, CollectCopiesTheDecidedMovesOfTheStateSet)
{
    Game g;
    Entry* a = g.insert(0, interval(0, 10)).entry;
    Entry* b = g.insert(1, interval(0, 10)).entry;
    g.set->addEdge(a, b, g.c01);
    b->lose = dbm::fed_t(interval(0, 3));
    auto strategy = std::static_pointer_cast<FedStrategy>(
        zuba::makeZubaStrategy(StrategyStore::federations, false, g.set, *g.m.system, GenerateStrategy::some, false));
    strategy->collect(0, false);

    SymbolicState* inA = g.state(0, interval(0, 10));
    // Both moves together cover a's zone: [0, 3] for waiting and (3, 10] for c01.
    EXPECT_EQ(strategy->moveZone(*inA).exactRelation(dbm::fed_t(interval(0, 10))), dbm::dbm_EQUAL);
    ASSERT_TRUE(strategy->allows(inA, &g.c01));
    dbm::fed_t open(interval(0, 10));
    open -= dbm::fed_t(interval(0, 3));
    EXPECT_EQ(inA->zone.exactRelation(open), dbm::dbm_EQUAL) << "c01 only where b is not losing";
    // The previous call cut the zone down to (3, 10]. Without the reset the question about waiting
    // would start from a zone that has nothing in common with [0, 3].
    inA->zone = interval(0, 10);
    const Transition delay = pipeline::emptyTransition();
    ASSERT_TRUE(strategy->allows(inA, &delay)) << "the delay move";
    EXPECT_EQ(inA->zone.exactRelation(dbm::fed_t(interval(0, 3))), dbm::dbm_EQUAL) << "exclusive: wait elsewhere";
    SymbolicState::recycle(inA);

    // True names the winning side, the one that holds the two moves collected above, so nothing is
    // left for a.
    strategy->clearSide(true);
    SymbolicState* again = g.state(0, interval(0, 10));
    EXPECT_TRUE(strategy->moveZone(*again).isEmpty());
    SymbolicState::recycle(again);
}

/// The same DBMs in the same order.
bool sameList(const dbm::fed_t& a, const dbm::fed_t& b)
{
    // The sizes have to be compared first: std::equal takes only the start of the second list and
    // would read past its end if that were shorter. Comparing DBM by DBM is stricter than
    // comparing sets, since the same points split up differently count as a difference.
    if (a.size() != b.size()) return false;
    return std::equal(a.begin(), a.end(), b.begin(), [](const dbm::dbm_t& x, const dbm::dbm_t& y) { return x == y; });
}

/// The same DBMs in a list of its own.
dbm::fed_t ownList(const dbm::fed_t& f)
{
    dbm::fed_t out(f.getDimension());
    for (const dbm::dbm_t& d : f) {
        // appendFrom takes the DBMs out of its argument, so each one goes through a temporary
        // federation and the source stays whole. A plain copy would not do, because it shares its
        // list with the original and a change through one shows in the other.
        dbm::fed_t one(d);
        out.appendFrom(one);
    }
    return out;
}

/// Every key's federation and the union the same, DBM by DBM.
bool samePartition(const dbm::fed_partition_t& got, const dbm::fed_partition_t& want)
{
    if (got.entries() != want.entries() || !sameList(got.getUnion(), want.getUnion())) return false;
    // The generated runs draw their keys from 0 to 2, so these three lookups cover all that can
    // have been stored.
    for (uint64_t key = 0; key < 3; ++key) {
        if (!sameList(got.lookup(key), want.lookup(key))) return false;
    }
    return true;
}

// Three discrete states of one location, for generated runs of moves, and a
// federation strategy over them.
std::vector<Entry*> threeDiscreteStates(Game& g)
{
    std::vector<Entry*> entries;
    // The three entries share the location and differ in the variable's value alone, so they have
    // separate places in the move table.
    for (int32_t v = 0; v < 3; ++v) entries.push_back(g.insert(0, interval(0, -1), v).entry);
    return entries;
}

std::shared_ptr<FedStrategy> federationStrategy(Game& g, bool allWinning)
{
    // allWinning picks the partition mode: false lets each point belong to one move, true lets
    // several moves hold it.
    return std::static_pointer_cast<FedStrategy>(
        zuba::makeZubaStrategy(StrategyStore::federations,
                               allWinning, g.set, *g.m.system, GenerateStrategy::some, false));
}

// The opponent's moves join the table only when the strategy settles; the
// plain form adds every move to a partition of its own at once. Generated
// runs of moves on three discrete states, both sides, both partition modes,
// with sides cleared and cooperative phases now and then.
TEST(FedStrategy, SettledMovesEqualMovesAddedAtOnce)
{
    for (uint32_t seed = 1; seed <= 30; ++seed) {
        for (const bool allWinning : {false, true}) {
            // Seeding inside the mode loop makes both partition modes go through the same sequence
            // of random choices for a given seed.
            fed_oracle::Random random(seed);
            Game g("", false, 2);
            const dbm::cindex_t dim = 3;
            const std::vector<Entry*> entries = threeDiscreteStates(g);
            const std::shared_ptr<FedStrategy> strategy = federationStrategy(g, allWinning);
            // Per table (main, other), per state: the plain win and counter partitions.
            using Sides = std::pair<dbm::fed_partition_t, dbm::fed_partition_t>;
            // The reference model. Index 0 is the main table and index 1 the cooperative one;
            // `table` follows which of them the strategy is writing to.
            std::map<Entry*, Sides> plain[2];
            int table = 0;
            bool cooperative = false;
            for (int step = 0; step < 60; ++step) {
                // Out of thirty outcomes one clears a side and one switches the phase. The other
                // 28 add a move, so moves pile up between the rare events.
                const int what = random.uniform(0, 29);
                if (what == 0) {
                    const bool side = random.coin();
                    strategy->clearSide(side);
                    // Clearing touches one side of the current table alone and leaves the entries
                    // in place. The presence of entries is compared at the end, so the model must
                    // not drop them here.
                    for (auto& [e, sides] : plain[table]) (side ? sides.first : sides.second) =
                        dbm::fed_partition_t(dim, allWinning);
                    continue;
                }
                if (what == 1) {
                    // The call swaps the two tables, so a second call leads back to the main one
                    // with its moves still there. The model mirrors this by flipping the index.
                    strategy->beginCooperative();
                    table = 1 - table;
                    cooperative = !cooperative;
                    continue;
                }
                Entry* e = entries[static_cast<size_t>(random.uniform(0, 2))];
                // Three moves in four are the opponent's, because those are the ones put off until
                // the strategy settles.
                const bool winSide = random.uniform(0, 3) == 0;
                const uint64_t key = static_cast<uint64_t>(random.uniform(0, 2));
                // The caller keeps its federation and hands over a copy that
                // shares its list, as back-propagation does, or hands over its
                // only handle, as collect does; each side has lists of its own.
                const dbm::fed_t zone = random.randomFed(dim, 3);
                const bool callerKeeps = random.coin();
                const dbm::fed_t caller = callerKeeps ? ownList(zone) : dbm::fed_t(dim);
                dbm::fed_t given = callerKeeps ? caller : ownList(zone);
                strategy->addMove(e->locations, e->integers, e->hash, given, key, winSide);
                const dbm::fed_t plainCaller = callerKeeps ? ownList(zone) : dbm::fed_t(dim);
                dbm::fed_t mine = callerKeeps ? plainCaller : ownList(zone);
                // In a cooperative phase the opponent's moves are dropped, and a winning move
                // keeps just the part that the winning moves of the other table do not cover yet.
                if (!(cooperative && !winSide)) {
                    if (cooperative) {
                        const auto known = plain[1 - table].find(e);
                        if (known != plain[1 - table].end()) mine -= known->second.first.getUnion();
                    }
                    // What is empty after the subtraction must not create an entry, or the check
                    // for equal presence below would fail.
                    if (!mine.isEmpty()) {
                        auto [at, fresh] = plain[table].try_emplace(
                            e, dbm::fed_partition_t(dim, allWinning), dbm::fed_partition_t(dim, allWinning));
                        (winSide ? at->second.first : at->second.second).add(key, mine);
                    }
                }
                // Adding can rewrite a list that the caller shares, for instance by merging. The
                // model's caller goes through the same addition, so both must end with the same
                // DBMs even though the moves themselves may be put off.
                EXPECT_TRUE(sameList(caller, plainCaller)) << "the caller's federation, seed " << seed;
            }
            // Returns to the main table if the run ended in a cooperative phase, since that is the
            // table compared below.
            if (cooperative) strategy->beginCooperative();
            table = 0;
            // The put-off moves enter the table here, so the partitions can be compared only after
            // this has answered done. The callback is asked whether to stop, and it lets the work
            // run to its end.
            ASSERT_EQ(strategy->settle([] { return zuba::StopRequest::goOn; }), zuba::SettleOutcome::done);
            const FedStrategy::table_t& moves = strategy->currentTable();
            for (Entry* e : entries) {
                const FedStrategy::entry_t* got = moves.find(e->hash, e->locations, e->integers);
                const auto want = plain[table].find(e);
                ASSERT_EQ(got != nullptr, want != plain[table].end()) << "seed " << seed;
                if (got == nullptr) continue;
                EXPECT_TRUE(samePartition(got->winMoves, want->second.first)) << "seed " << seed;
                EXPECT_TRUE(samePartition(got->counterMoves, want->second.second)) << "seed " << seed;
            }
        }
    }
}

// An unread strategy (an unnamed game's) keeps no move, but the caller goes
// on with the federation it handed over: that must come back as adding the
// move at once leaves it, and untouched where the strategy says that a
// controller's move changes nothing but the region. Generated runs of moves on three discrete states,
// both sides, both partition modes, with sides cleared now and then.
TEST(FedStrategy, AnUnreadStrategyLeavesTheCallersFederationAsAddingDoes)
{
    // Counts how often the untouched-list check below really ran, so that the test cannot pass
    // without having tried it.
    int skippable = 0;
    for (uint32_t seed = 1; seed <= 30; ++seed) {
        for (const bool allWinning : {false, true}) {
            fed_oracle::Random random(seed);
            Game g("", false, 2);
            const dbm::cindex_t dim = 3;
            const std::vector<Entry*> entries = threeDiscreteStates(g);
            const std::shared_ptr<FedStrategy> strategy = federationStrategy(g, allWinning);
            // Set before the first move, so that nothing is stored during the run.
            strategy->unread = true;
            using Sides = std::pair<dbm::fed_partition_t, dbm::fed_partition_t>;
            std::map<Entry*, Sides> plain;
            for (int step = 0; step < 60; ++step) {
                if (random.uniform(0, 29) == 0) {
                    const bool side = random.coin();
                    strategy->clearSide(side);
                    for (auto& [e, sides] : plain) (side ? sides.first : sides.second) =
                        dbm::fed_partition_t(dim, allWinning);
                    continue;
                }
                Entry* e = entries[static_cast<size_t>(random.uniform(0, 2))];
                const bool winSide = random.coin();
                const uint64_t key = static_cast<uint64_t>(random.uniform(0, 2));
                const dbm::fed_t zone = random.randomFed(dim, 3);
                const dbm::fed_t caller = ownList(zone);
                dbm::fed_t given = caller;
                // Asked before the addition, because the answer has to hold for the move that is
                // about to be handed over.
                const bool keepsNothing = winSide && strategy->keepsNoMoveOf(e->locations, e->integers, e->hash);
                strategy->addMove(e->locations, e->integers, e->hash, given, key, winSide);
                // A key kept whole is merged in the caller's list even then: a
                // caller that skips making its regions must drop them.
                if (keepsNothing && !(allWinning && key != 0)) {
                    ++skippable;
                    EXPECT_TRUE(sameList(caller, zone)) << "seed " << seed << " step " << step;
                }
                // The same zone goes through the plain partition. It keeps what the strategy does
                // not, and its effect on the shared list is the yardstick for the caller's
                // federation.
                const dbm::fed_t plainCaller = ownList(zone);
                dbm::fed_t mine = plainCaller;
                if (!mine.isEmpty()) {
                    auto [at, fresh] = plain.try_emplace(e, dbm::fed_partition_t(dim, allWinning),
                                                         dbm::fed_partition_t(dim, allWinning));
                    (winSide ? at->second.first : at->second.second).add(key, mine);
                }
                EXPECT_TRUE(sameList(caller, plainCaller)) << "seed " << seed << " step " << step;
            }
            ASSERT_EQ(strategy->settle([] { return zuba::StopRequest::goOn; }), zuba::SettleOutcome::done);
            const FedStrategy::table_t& moves = strategy->currentTable();
            for (Entry* e : entries) {
                const FedStrategy::entry_t* got = moves.find(e->hash, e->locations, e->integers);
                // An entry may or may not exist for a state. If it does, neither side may have a
                // partition body, which shows that no move was kept.
                if (got == nullptr) continue;
                EXPECT_EQ(got->winMoves.getBody(), nullptr) << "seed " << seed;
                EXPECT_EQ(got->counterMoves.getBody(), nullptr) << "seed " << seed;
            }
        }
    }
    EXPECT_GT(skippable, 100) << "moves that a caller need not make";
}

TEST(FedStrategy, GoalReachedEvaluatesTheGoalExceptInBuchiGames)
{
    Game g;
    for (bool buchi : {false, true}) {
        auto strategy = zuba::makeZubaStrategy(StrategyStore::federations,
                                               false, g.set, *g.m.system, GenerateStrategy::some, buchi);
        // The goal is put in directly, without a query. At x = 4 it holds and at x = 1 it does
        // not; in a Büchi game both answers must be no, as reaching the goal once does not end
        // such a game.
        strategy->win = model::bound(0, 1, -3);  // x >= 3
        Strategic s;
        EXPECT_EQ(strategy->goalReached(s.at(0, 4)), !buchi) << buchi;
        EXPECT_FALSE(strategy->goalReached(s.at(0, 1))) << buchi;
    }
}

TEST(FedStrategy, UnknownStoreIsRefused)
{
    Game g;
    // The cast makes a value that names no store. The factory must refuse it as an internal error
    // rather than hand back a null strategy.
    EXPECT_THROW(zuba::makeZubaStrategy(static_cast<StrategyStore>(2),
                                        false, g.set, *g.m.system, GenerateStrategy::some, false), Bug);
}

struct GrowthRow {
    const char* name;
    int entries;
    // The number of buckets less one. 255 entries do not exceed the mask 255 and the table stays;
    // the 256th does, and the mask becomes 511. In the same way the 512th leads to 1023.
    uint32_t mask;
};

class GrowthTest : public ::testing::TestWithParam<GrowthRow> {};

TEST_P(GrowthTest, TableDoublesWhenItsCountPassesTheMaskAndGivesItsHandlesBack)
{
    const GrowthRow& row = GetParam();
    Game g;
    auto strategy = zuba::makeZubaStrategy(StrategyStore::federations,
                                           false, g.set, *g.m.system, GenerateStrategy::some, false);
    // A second, typed view of the same object. The shared pointer stays the owner, so this one
    // must not be used after the reset below.
    auto* fed = static_cast<FedStrategy*>(strategy.get());
    SymbolicState* state = g.state(0, interval(0, 1));
    for (int32_t v = 0; v < row.entries; ++v) {
        state->ints[0] = v | 1 << 30;  // too large to be its own handle: a counted entry
        const zuba::DiscreteHashes h = zuba::discreteHashes(*g.store, *state);
        const auto locations = g.store->storeLocations(*state, h.locations, false).handle;
        const auto integers = g.store->storeVariables(*state, h.integers, false).handle;
        dbm::fed_t zone(interval(0, 1));
        strategy->addMove(locations, integers, h.entry, zone, 0, true);
        // The test gives up its own hold on both tuples at once. What is still counted after the
        // loop is therefore held by the strategy.
        g.store->releaseLocations(locations);
        g.store->releaseVariables(integers);
    }
    SymbolicState::recycle(state);
    EXPECT_EQ(fed->currentTable().count, static_cast<uint64_t>(row.entries));
    EXPECT_EQ(fed->currentTable().mask, row.mask);
    EXPECT_EQ(g.store->entryCount(), static_cast<uint64_t>(row.entries)) << "the strategy keeps its handles";
    // This was the last owner, so the destructor runs here and must release every handle;
    // otherwise the count below stays above zero.
    strategy.reset();
    EXPECT_EQ(g.store->entryCount(), 0u) << "and gives them back when it goes";
}

const GrowthRow growthRows[] = {
    {"below_the_mask", 255, 255},
    {"past_256_entries", 256, 511},
    {"past_512_entries", 512, 1023},
};
INSTANTIATE_TEST_SUITE_P(Rows, GrowthTest, ::testing::ValuesIn(growthRows), velmor::test::RowName{});

// L0 has its moves in the main table, and L1 gets one in the cooperative table, which is still
// current when printing starts. The writer has to visit both tables and leave the cooperative one
// current.
TEST(FedStrategy, WritingTwiceGivesTheSameTextAndChangesNothing)
{
    Strategic s;
    s.strategy->result = true;
    s.strategy->testing = true;
    Entry* b = s.g.insert(1, interval(0, 10)).entry;
    s.strategy->beginCooperative();
    s.add(b, s.g.c11, interval(1, 2));
    SymbolicState* inB = s.g.state(1, interval(0, 0));
    // The lookup goes to the current table, so a writer that left the other one in place would
    // show up as a different size here.
    const size_t before = s.strategy->moveZone(*inB).size();
    ASSERT_EQ(before, 1u);

    std::ostringstream first, second;
    s.strategy->print(first);
    s.strategy->print(second);
    EXPECT_EQ(first.str(), second.str());
    EXPECT_EQ(s.strategy->moveZone(*inB).size(), before) << "later moves consult the same table";
    SymbolicState::recycle(inB);

    const std::string text = first.str();
    const size_t cooperative = text.find("Cooperative strategy:");
    const size_t heading = text.find("\nStrategy to win:\n");
    const size_t waitLine = text.find("While you are in\t");
    const size_t coopMove = text.find("When you are in ");
    ASSERT_NE(cooperative, std::string::npos);
    ASSERT_NE(heading, std::string::npos);
    // Searching backwards from position 0 can match at the very start alone, so this checks what
    // the text begins with.
    EXPECT_EQ(text.rfind("Initial state:\n", 0), 0u);
    EXPECT_LT(cooperative, coopMove);
    EXPECT_LT(coopMove, heading) << "the cooperative move of L1 comes first";
    EXPECT_LT(heading, waitLine) << "the main moves of L0 come under the heading";
    // The escape sequence switches a terminal to blue; it must not stand before a controllable
    // move.
    EXPECT_EQ(text.find("\33[0;34mWhen"), std::string::npos) << "controllable moves are not coloured";
}

TEST(FedStrategy, ChoosesOnlyCommittedProcessesAtOnceInACommittedState)
{
    // P sits in a committed location, Q does not; both have a controllable edge.
    model::Model m(1);
    Process& p = m.process("P", 2, "c");
    Process& q = m.process("Q", 2);
    Edge& ep = m.edge(p, 0, 1);
    Edge& eq = m.edge(q, 0, 1);
    ep.controllable = eq.controllable = true;
    m.finish();
    auto set = std::make_shared<zuba::ZubaStorageStateSet>(false);
    System* system = m.system.get();
    set->setProperty(pipeline::Property(pipeline::keys::SYSTEM, system));
    set->setDiscreteStorage(storage::makeDiscreteStorage(m.system, DiscreteRepresentation::compressed));
    set->makeZoneStorage(std::make_shared<base::DataAllocator>());
    SymbolicState* start = m.initial();
    Entry* entry = nullptr;
    bool explore = false;
    // Fills in the entry whose handles and hash the moves are stored under below.
    set->insert(*start, entry, explore);
    SymbolicState::recycle(start);

    auto strategy = zuba::makeZubaStrategy(StrategyStore::federations,
                                           false, set, *system, GenerateStrategy::some, false);
    strategy->result = true;
    for (Edge* e : {&ep, &eq}) {
        // Made anew on each pass, since addMove may change the federation it is given.
        dbm::fed_t all(interval(0, -1));
        strategy->addMove(entry->locations, entry->integers, entry->hash, all, moveKey(Game::intern(e)), true);
    }
    ConcreteState s(system);
    s.setLocation(0, p.locations[0]);
    s.setLocation(1, q.locations[0]);
    // Asked repeatedly, so that a choice that varies from call to call would be noticed. The delay
    // must be 0 because time cannot pass in a committed location.
    for (int k = 0; k < 20; ++k) {
        const StrategyMove move = strategy->chooseMove(s, inf);
        EXPECT_EQ(move.edge, &ep);
        EXPECT_EQ(move.delay, 0);
    }
}

}  // namespace
