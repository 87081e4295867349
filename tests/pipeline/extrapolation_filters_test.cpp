/*
 * Checks which clock bounds the extrapolation filters collect and what they do to a zone with
 * them. Bounds come from a query, set as a property, and from the locations of a small hand-built
 * model; start() follows once these are in place, and the collected bounds can then be read back.
 * The zone tests run a filter on a known zone and compare it with the result of calling the zone
 * library directly with bounds worked out in the test.
 */
#include "pipeline/extrapolation_filters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "pipeline/property_keys.h"
#include "runtime/location.h"
#include "runtime/process.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "zones/exceptions.h"

using namespace pipeline;

namespace {

// Stands for a missing bound on one side. The walk test takes std::max over it, which relies on it
// being lower than the real bounds.
constexpr int32_t none = Extrapolator::noBound;

/// Clocks 0 (reference), 1 (the system's time clock) and 2; two processes of
/// two locations each (global numbers 0, 1 and 2, 3).
struct Model {
    std::shared_ptr<System> system = std::make_shared<System>();
    Location* loc[4] = {};

    Model()
    {
        // The order of these calls gives the clocks their indices 0, 1 and 2, which the bounds and
        // zones below use.
        for (const char* c : {"#t(0)", "t", "y"}) system->addClockVariable(c, false, false, 0.0);
        for (int32_t p = 0; p < 2; ++p) {
            auto process = std::make_shared<Process>(system.get(), "P" + std::to_string(p), "P", 2);
            for (int32_t l = 0; l < 2; ++l) {
                // Locations are added process by process, so loc[2 * p + l] matches the global
                // number: location 1 of process 1 is loc[3]. The filters' bound lists are indexed
                // by that same number.
                loc[2 * p + l] = system->locations.addLocation(p, l, "L", {}, false, false, false);
                process->setLocation(l, loc[2 * p + l]);
            }
            process->initial = process->locations.front();
            system->addProcess(process, false);
        }
    }

    // Adds to what the location already has, so two calls can bound two clocks of one location. A
    // location never named here keeps a null localBounds, which the filters have to accept.
    void bound(int location, uint32_t clock, int32_t lower, int32_t upper)
    {
        auto& b = loc[location]->localBounds;
        if (!b) b = std::make_shared<ExtrapolationInfo>();
        if (lower != none) b->addLowerBound(clock, lower);
        if (upper != none) b->addUpperBound(clock, upper);
    }

    // Starts the filter as its last step, so location bounds and further properties such as the LU
    // mode have to be set before this call.
    void configure(Connectable& f, ExtrapolationInfo* query = nullptr)
    {
        f.setProperty({keys::SYSTEM, system.get()});
        if (query != nullptr) f.setProperty({keys::EXPRESSION_INFO, *query});
        f.start();
    }
};

/// The unconstrained zone cut to t - y <= 20 and y <= 30: something to extrapolate.
dbm::fed_t someZone()
{
    dbm::fed_t f(3);
    f.setInit();
    f.constrain(1, 2, dbm::dbm_bound_le(20));
    f.constrain(2, 0, dbm::dbm_bound_le(30));
    // This adds t >= 12, and the two cuts above imply t <= 50. Both lie beyond the small bounds
    // most tests use for clock 1, such as 7, so extrapolation has something to loosen.
    f.constrain(0, 1, dbm::dbm_bound_le(-12));
    return f;
}

// Answers false by default, so a false from the filter's put on a non-empty zone shows that the
// answer was passed back. It does not recycle the state, which stays with the test.
struct Passer : Sink<Successor> {
    bool answer = false;
    int calls = 0;
    bool put(Successor*) override
    {
        ++calls;
        return answer;
    }
};

}  // namespace

TEST(ExtrapolationFilter, BoundsComeFromTheModelAndTheQuery)
{
    Model m;
    ExtrapolationFilter f;
    m.configure(f);
    EXPECT_EQ(f.getBounds(), (std::vector<int32_t>{0, none, none}));
    EXPECT_TRUE(f.getConstraints().empty());

    ExtrapolationInfo query;
    query.addLowerBound(1, 5);
    query.addUpperBound(2, 3);
    // A raw bound holds twice the constant, with the low bit set only for a non-strict one: 2 * 3
    // + 0 = 6 means < 3, while <= 3 would be 7.
    query.differences.insert({1, 2, 6});  // t - y < 3
    f.setProperty({keys::EXPRESSION_INFO, query});
    f.start();
    // This filter keeps one value per clock, whichever side it came from: 5 is a lower bound and 3
    // an upper one. Entry 0 is the reference clock.
    EXPECT_EQ(f.getBounds(), (std::vector<int32_t>{0, 5, 3}));
    ASSERT_EQ(f.getConstraints().size(), 1u);
    EXPECT_EQ(f.getConstraints()[0].i, 1u);
    EXPECT_EQ(f.getConstraints()[0].j, 2u);
    EXPECT_EQ(f.getConstraints()[0].bound, 6);

    // A new info replaces the old one.
    ExtrapolationInfo other;
    other.addUpperBound(2, 9);
    f.setProperty({keys::EXPRESSION_INFO, other});
    f.start();
    // The 5 on clock 1 and the difference constraint must vanish with the old info rather than be
    // merged with the new one.
    EXPECT_EQ(f.getBounds(), (std::vector<int32_t>{0, none, 9}));
    EXPECT_TRUE(f.getConstraints().empty());

    // put extrapolates and answers what the next sink answers.
    Passer next;
    f.setSink(&next);
    SymbolicState* s = SymbolicState::create(m.system.get());
    s->zone = someZone();
    dbm::fed_t expected = someZone();
    const int32_t max[] = {0, none, 9};
    expected.splitExtrapolate(nullptr, nullptr, max);
    Successor succ;
    succ.state = s;
    EXPECT_FALSE(f.put(&succ));
    EXPECT_EQ(next.calls, 1);
    // 3 is the relation value for equal zones: the subset and the superset bit together.
    EXPECT_TRUE(s->zone.relation(expected) == 3);
    SymbolicState::recycle(s);
}

TEST(LocalExtrapolationFilters, LocationListsAndTheirMaxima)
{
    Model m;
    m.bound(0, 2, 5, 3);
    m.bound(1, 1, 4, none);
    m.bound(3, 1, none, 7);
    ExtrapolationInfo query;
    query.addUpperBound(2, 1);

    LocalExtrapolationFilter local;
    m.configure(local, &query);
    using Pair = LocalExtrapolationFilter::Pair;
    // Location 0 has 5 and 3 on clock 2 and the query adds 1, so the single maximum is 5. Location
    // 2 has no bounds of its own and lists just the query's.
    EXPECT_EQ(local.getLocationBounds()[0], (std::vector<Pair>{{2, 5}}));
    EXPECT_EQ(local.getLocationBounds()[1], (std::vector<Pair>{{1, 4}, {2, 1}}));
    EXPECT_EQ(local.getLocationBounds()[2], (std::vector<Pair>{{2, 1}}));
    EXPECT_EQ(local.getLocationBounds()[3], (std::vector<Pair>{{1, 7}, {2, 1}}));

    LULocalExtrapolationFilter lu;
    m.configure(lu, &query);
    using Record = LULocalExtrapolationFilter::Record;
    // Here the sides stay apart: the query's upper bound 1 loses to 3 in location 0, but is the
    // sole bound on clock 2 in location 1, whose lower side stays empty.
    EXPECT_EQ(lu.getLocationBounds()[0], (std::vector<Record>{{2, 5, 3}}));
    EXPECT_EQ(lu.getLocationBounds()[1], (std::vector<Record>{{1, 4, none}, {2, none, 1}}));

    // Processes in locations 1 and 3: clock 1 takes max(4, 7).
    SymbolicState* s = SymbolicState::create(m.system.get());
    s->setLocation(0, m.loc[1]);
    s->setLocation(1, m.loc[3]);
    s->zone = someZone();
    local.extrapolate(*s, s->zone);
    dbm::fed_t expected = someZone();
    const int32_t max[] = {0, 7, 1};
    expected.extrapolateDiagonal(max);
    EXPECT_EQ(s->zone.relation(expected), 3);

    // The zone is built anew because the filter above changed it in place.
    s->zone = someZone();
    lu.extrapolate(*s, s->zone);
    expected = someZone();
    // For clock 1 the lower bound 4 comes from location 1 and the upper bound 7 from location 3;
    // for clock 2 there is just the query's upper bound 1.
    const int32_t lower[] = {0, 4, none}, upper[] = {0, 7, 1};
    expected.extrapolateDiagonalLU(lower, upper);
    EXPECT_EQ(s->zone.relation(expected), 3);
    SymbolicState::recycle(s);
}

// Successive successors move one process or both; the filter keeps the
// bounds of the last vector, so each step must still extrapolate with the
// maximum over both processes' current locations, also on the clock that both
// bound (clock 2) when only one of them moves.
TEST(LocalExtrapolationFilters, LUBoundsFollowEveryStepOfAWalk)
{
    Model m;
    m.bound(0, 2, 5, 3);
    m.bound(1, 1, 4, none);
    m.bound(1, 2, none, 25);
    m.bound(2, 2, 12, 8);
    m.bound(3, 1, none, 7);
    LULocalExtrapolationFilter lu;
    m.configure(lu);
    // Pairs of global location numbers, one per process. In {0, 2} clock 2 has lower max(5, 12) =
    // 12 and upper max(3, 8) = 8; after both move to {1, 3} the lower bound must be gone and the
    // upper one be 25.
    const std::vector<std::pair<int, int>> walk = {{0, 2}, {1, 2}, {1, 3}, {0, 3}, {0, 2}, {1, 3},
                                                   {0, 2}, {0, 3}, {1, 3}, {1, 2}, {0, 2}};
    SymbolicState* s = SymbolicState::create(m.system.get());
    for (size_t k = 0; k < walk.size(); ++k) {
        s->setLocation(0, m.loc[walk[k].first]);
        s->setLocation(1, m.loc[walk[k].second]);
        // Recomputed from the location lists at each step, so a value the filter wrongly carries
        // over from the previous vector shows up as a different zone.
        int32_t lower[3] = {0, none, none}, upper[3] = {0, none, none};
        for (const Location* l : s->locations) {
            for (const auto& r : lu.getLocationBounds()[l->id]) {
                lower[r.clock] = std::max(lower[r.clock], r.lower);
                upper[r.clock] = std::max(upper[r.clock], r.upper);
            }
        }
        s->zone = someZone();
        lu.extrapolate(*s, s->zone);
        dbm::fed_t expected = someZone();
        expected.extrapolateDiagonalLU(lower, upper);
        EXPECT_EQ(s->zone.relation(expected), 3) << "step " << k;
    }
    SymbolicState::recycle(s);
}

TEST(LocalExtrapolationFilters, MergedBoundsKeepTheTimeClockApart)
{
    Model m;
    m.bound(0, 1, 5, 3);
    m.bound(0, 2, 5, 3);
    LULocalExtrapolationFilter lu;
    lu.setProperty({keys::EXTRAPOLATE_LU, LowerUpperBounds::joined});
    m.configure(lu);
    using Record = LULocalExtrapolationFilter::Record;
    // Clock 1 is the system's time clock.
    EXPECT_EQ(lu.getLocationBounds()[0], (std::vector<Record>{{1, 5, 3}, {2, 5, 5}}));
}

// A game's coarse zones: each lower bound is raised to the upper one, so the
// bound y <= 3 of an invariant stays where a guard y >= 1 alone would let
// plain LU bounds drop it.
TEST(LocalExtrapolationFilters, UpperKeptBoundsKeepEveryUpperBoundOfTheZone)
{
    Model m;
    m.bound(0, 2, 1, 3);
    using Record = LULocalExtrapolationFilter::Record;
    for (const LowerUpperBounds mode : {LowerUpperBounds::upperKept, LowerUpperBounds::apart}) {
        LULocalExtrapolationFilter lu;
        lu.setProperty({keys::EXTRAPOLATE_LU, mode});
        m.configure(lu);
        const bool kept = mode == LowerUpperBounds::upperKept;
        // upperKept raises the lower bound 1 to max(1, 3) = 3; apart leaves it at 1.
        EXPECT_EQ(lu.getLocationBounds()[0], (std::vector<Record>{{2, kept ? 3 : 1, 3}}));
        SymbolicState* s = SymbolicState::create(m.system.get());
        s->setLocation(0, m.loc[0]);
        // Location 2 has no bounds, so those of location 0 alone decide.
        s->setLocation(1, m.loc[2]);
        s->zone = dbm::fed_t(3);
        s->zone.setInit();
        s->zone.constrain(2, 0, dbm::dbm_bound_le(3));
        lu.extrapolate(*s, s->zone);
        dbm::fed_t beyond = s->zone;
        // An upper bound of the zone is dropped when it exceeds the clock's lower bound: 3 > 1
        // lets y grow past 4, while 3 > 3 fails and y <= 3 stays.
        EXPECT_EQ(beyond.constrain(0, 2, dbm::dbm_bound_le(-4)), !kept) << "y >= 4 after extrapolation";
        SymbolicState::recycle(s);
    }
}

TEST(LocalExtrapolationFilters, RefuseDifferenceConstraints)
{
    Model m;
    m.bound(2, 1, 1, 1);
    // Needs the bound() call before it, which creates localBounds.
    m.loc[2]->localBounds->differences.insert({1, 2, 6});
    for (Connectable* made : {makeLocalExtrapolationFilter(), makeLULocalExtrapolationFilter()}) {
        std::unique_ptr<Connectable> f(made);
        f->setProperty({keys::SYSTEM, m.system.get()});
        try {
            f->start();
            // Records the failure without leaving the test, so the second filter is still tried.
            ADD_FAILURE() << "no error";
        } catch (const RuntimeException& e) {
            EXPECT_STREQ(e.what(), "$Local_extrapolation_is_used_with_diagonal_constraints");
        }
    }
    std::unique_ptr<Connectable> plain(makeExtrapolationFilter());
    plain->setProperty({keys::SYSTEM, m.system.get()});
    EXPECT_NO_THROW(plain->start());  // the global filter reads the model, not the location bounds
}
