#pragma once
// Clocks of a bound query that grow without limit.
//
// A sup, inf or bounds query keeps the clocks it reads exact: the search
// never extrapolates them (nor, in a fastest-trace search, the time clock's
// lower bounds). Where such a clock is not reset round a loop that takes
// time, its bounds grow with every round and the zone graph has no end.
// ClockGrowthFilter, the stage between the extrapolation and the
// passed-waiting list of the search, finds those loops and drops the upper
// bounds of the growing clocks in the state where a loop closes, so that the
// search ends; the values read there are unbounded above, which is the
// answer (sup: "∞", bounds: [lo, ∞)), and inf never reads them.
//
// The rule and why it holds, for the clocks E kept exact, K(c) the largest
// constant c is compared with anywhere in the model and the condition (-1
// for none):
//
//  - Above K(c) the value of c is seen by no guard, invariant or condition:
//    valuations that differ only in clocks of E above their K have the same
//    futures, delay for delay, with those clocks shifted alike. A zone in
//    which c >= K(c) + 1 holds for every c of a set R is in R's regime.
//  - The stage splits a zone so that each piece lies within the regime of
//    each c or below it (c < K(c) + 1), and, in a regime, so that each other
//    clock x bound to a clock of R lies below M(x) + 1 or at or above it,
//    M(x) its largest constant; at or above it, x keeps that bound alone, as
//    the extrapolation would leave it (its value is seen by nothing).
//    Pieces go on as states of their own, each with a trace record of its
//    own; a split bound is weak on the side that keeps the clock's values.
//  - The shape of a regime piece: its discrete part and its zone with the
//    lower bounds of R's clocks dropped to the regime's floor (the values it
//    adds behave as values the piece has) and each bound of a clock of R
//    from above taken relative to that clock's maximum. In a piece every such
//    bound is within M(x) + 1 of the maximum, so there are finitely many
//    shapes.
//  - A loop closes at a piece b when an ancestor a has the same shape (its
//    regime included), the clocks S of R that no step between wrote have
//    each a maximum larger by d >= 1 or more in b, and the others of R no
//    smaller. Then b holds a with the clocks of S d later. The steps from a
//    to b, taken again from b, see the same guards (shifting clocks above
//    their K commutes with every step that does not write them) and lead to
//    the same again, d later still, and so on: the clocks of S take
//    arbitrarily large values with the same other clocks, and all that is
//    reachable from b without writing them is reachable with them
//    arbitrarily large. The stage drops their upper bounds at b, which adds
//    only valuations that behave as reachable ones with those clocks as
//    large or larger: no verdict, lower bound or value below K changes, and
//    every maximum read past b is unbounded. What lies between a and b may
//    leave and re-enter regimes: the clocks of S, never written there, stay
//    in theirs, and the others are compared only where a and b agree.
//  - Clock copies: a copy y = z shows z's value wherever y is compared, so
//    K(z) takes in K(y), and a clock copied into an exact clock is kept
//    exact with it. Shifting z then shifts y alike where it is copied, past
//    K(y), and y is written on the way, so it is not in S. The local
//    extrapolations carry exactness over the edges of copies more coarsely
//    (every clock an edge reads takes the bounds of every clock it writes),
//    so a clock some location's own bounds keep exact is watched as well:
//    none of the above needs a clock to be read by the query, only K.
//  - Difference constraints x_i - x_j ~ c see a clock past its constants
//    through the other clock (K takes in |c|). Their clocks keep their lower
//    bounds in the shape (taken relative to the maxima, as the rows are;
//    but a clock at its regime's floor keeps those against clocks outside
//    the regime as they are: a piece that only widens upwards round a loop
//    then holds the earlier one with the clocks that ran later still),
//    and a loop closes only where each such constraint cannot tell b's
//    shifted valuations from b's own: both its clocks are in S (they move
//    together, the difference stays), or neither moved (a clock of R
//    outside S with the same maximum in a and b holds the same values in
//    both, lower bounds aside), or only x_j moved and every piece from a to
//    b lies within the constraint (shifting x_j up keeps it so), or only x_i
//    moved and every piece lies outside it. Every clock of a difference
//    constraint is watched, exact or not: the extrapolation may leave it
//    tied to an exact clock, so that its bounds grow with that clock's. The
//    clocks of S that such a constraint reads are moved up together (a delay
//    in which only they advance) instead of each on its own.
//  - Drifting clocks: a clock of R unbounded above (a loop closed for it
//    before) and written by no step between a and b advances round the loop
//    exactly as the clocks of S do, as every clock no step writes does. One
//    that a difference constraint reads cannot be left behind by the shape:
//    its relations to the clocks of S hold only if it moves with them. So a
//    shape leaves the rows and columns of such clocks out, and a loop closes
//    over it only where the zones themselves show it: b contains a with the
//    clocks of S that constraints read, and every drifting clock, shifted by
//    one amount d >= 1 (the others of S by their own growth). The steps from
//    a to b commute with that shift (its clocks are above their K and not
//    written, and each constraint between a shifted and an unshifted clock
//    lies on one side all the way, as above), so taken again from the
//    shifted a, within b, they lead to b shifted, and so on. The constrained
//    clocks of S and the drifting ones they read then move up together.
//  - Shapes are a shortcut to what a loop needs: b holds a with the clocks
//    of S shifted. Bounds that widen round a loop beside the growth keep
//    the shapes apart (lower bounds of a constrained clock that stay where
//    they were while its maximum grows; a clock copied on the way whose
//    maximum changed), so the stage also closes a loop at b over an
//    ancestor a of the same discrete part and regime that b holds shifted
//    so (the zones show what the other clocks keep). The shift then leaves
//    every clock outside S where it was: only the difference constraints
//    between a clock of S and one outside must lie on one side all the way.
//  - The search ends: a branch of pieces in one regime either has bounded
//    maxima, and then its zones come from a finite set, or shapes repeat with
//    growing maxima of the clocks that run, and a loop closes. Past that the
//    upper bounds of those clocks are free and the lower bounds kept only
//    grow, so among infinitely many zones of one discrete part one lies
//    within an earlier one and is covered. With difference constraints a
//    loop may stay open where a constraint on a growing clock is crossed
//    round it, or where the constraint's other clock is written on the way
//    and yet grows with the loop (a copy of the growing clock: shifting one
//    without the other is not sound, and which writes copy which is not
//    followed). Where that other clock grows past every bound its constants
//    could pass on to it, the loop never closes: once a branch has gone
//    round such a loop undecidedRounds times, each time growing, the stage
//    stops the search with a QueryError that names the clocks and the
//    constraint, instead of searching for ever. Another clock bounded by
//    constants is not counted: its crossing is left behind as the growing
//    clock moves on, and the loop closes then. A condition that no
//    reachable state meets is found by the plain search for it before the
//    query's own (ModelChecker::boundConditionNeverMet), which then does
//    not run.
//  - States fewer than watchedDepth steps from the root go on as they came,
//    unless a watched clock's maximum is finite and past its K by more than
//    twice the largest constant of the model: a loop that makes a clock grow
//    shows on long branches or in such maxima only (a bound from above
//    passed on from other clocks' constants stays below that), and every
//    endless branch gets past that depth, where the above holds for its
//    rest. Searches that end sooner are left as they were; one whose clock
//    grows round a short loop closes it within a few rounds, before it
//    explores the same moves again and again at every step of growth.
//
// The reachability filter starts the stage itself for a bound query (begin),
// with the search's system, job, trace store (the ancestors come from its
// records) and extrapolation; without an exact clock put passes successors
// on as they are. A successor split into pieces goes on as one successor per
// piece, each owning its state; put answers whether the next sink kept any.
// Allocates per state only where it splits a zone (and as its per-record
// tables grow, which share each piece's zone), and per new shape, discrete
// part or edge; single-threaded.

#include "pipeline/connectable.h"
#include "pipeline/successor.h"
#include "runtime/extrapolation.h"
#include "zones/dbm.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class AbstractJob;
class Edge;
class SymbolicState;
class System;
class TraceStore;

class ClockGrowthFilter : public pipeline::AbstractFilter<Successor, Successor> {
public:
    /// States closer to the root go on untouched (see put), unless a clock
    /// outgrew its constants (see above).
    static constexpr uint32_t watchedDepth = 64;

    /// Reads the exact clocks of `info` and the constants of `system` and of
    /// the job's condition; forgets the last search. `store` may be null only
    /// when the job reads no clock: Bug otherwise. All four outlive the search.
    void begin(System& system, AbstractJob& job, TraceStore* store, const ExtrapolationInfo& info);
    bool put(Successor* successor) override;

    /// Rounds of an undecided loop (see above) a branch may go before the
    /// search stops.
    static constexpr uint8_t undecidedRounds = 8;

    /// Loops closed since start.
    uint64_t loopsClosed() const { return closed; }

private:
    /// A set of exact clocks: bit k % 64 of word k / 64 stands for exact[k];
    /// every set has `words` words.
    using Word = uint64_t;

    /// Splits the zone at the K of the exact clocks and, in a regime, at the
    /// M of the clocks compared with the regime's clocks.
    void split(const dbm::dbm_t& zone);
    /// A watched clock of the state has a finite maximum past its outgrown.
    bool outgrew(const SymbolicState& state) const;
    /// Into out (words words): the exact clocks the zone lies in the regime of.
    void regimeOf(const dbm::dbm_t& zone, Word* out) const;
    /// The trace record of a state at `depth` steps from the root, outside
    /// every regime until follow says otherwise.
    void remember(int32_t record, uint32_t depth);
    /// Records the piece under its trace record and drops the upper bounds
    /// of its regime's clocks where a loop closes.
    void follow(SymbolicState& state, int32_t record, int32_t parent);
    /// The number of the piece's discrete part and regime.
    int32_t partOf(const SymbolicState& state, const Word* regime);
    /// The number of the piece's shape (see above).
    int32_t shapeOf(const SymbolicState& state, const Word* regime);
    /// Into written: the exact clocks the successor's edges write.
    void writtenBy(const Successor& successor);
    /// Per difference constraint: 1 the zone lies within it, 2 outside, 0 both.
    void settle(const dbm::dbm_t& zone, uint8_t* out) const;
    /// The shape drops the clock's lower bounds in a regime: no difference
    /// constraint reads it, or the piece lies wholly within or outside each
    /// that does (`how`, see settle).
    bool relaxes(uint32_t clock, const uint8_t* how) const;
    /// The difference constraints allow the loop that moves the clocks of
    /// ran up together and those of moved each by an amount of its own (see
    /// above).
    bool differencesAllow(const Word* ran, const Word* moved) const;
    /// The piece before, with the clocks of ran shifted by their growth
    /// between the records from and at, lies within now (see above).
    bool holdsShifted(const dbm::dbm_t& before, const dbm::dbm_t& now, size_t from, size_t at);
    /// The difference constraint that keeps the loop from the record `from`
    /// to `at` open for good (see above), or -1.
    int32_t undecidedBy(size_t from, size_t at) const;
    /// The error text that names the loop's clocks and constraint d.
    std::string undecidedText(int32_t d) const;
    /// Moves the clocks of ran up (see above).
    void release(SymbolicState& state, const Word* ran);

    System* system = nullptr;
    std::shared_ptr<AbstractJob> job;
    TraceStore* store = nullptr;
    ExtrapolationInfo info;
    bool active = false;
    uint64_t closed = 0;

    std::vector<uint32_t> exact;    ///< clocks kept exact
    std::vector<int32_t> slot;      ///< per clock its place in exact, -1 for none
    std::vector<int32_t> largest;   ///< their K, -1 for none
    std::vector<int32_t> outgrown;  ///< their maxima past which a state is watched at any depth
    std::vector<int32_t> constant;  ///< per clock its M, noBound for none
    std::vector<DifferenceConstraint> differences;
    std::vector<bool> compared;     ///< per clock: read by a difference constraint
    size_t words = 1;
    std::unordered_map<const Edge*, size_t> writers;  ///< offsets into writes
    std::vector<Word> writes;

    // Per trace record: its regime, the exact clocks written by the step into
    // it, its depth, its shape (-1 none), the maxima of the exact clocks and
    // (with difference constraints) how it lies to each.
    std::vector<Word> regimes;
    std::vector<Word> entered;
    std::vector<uint32_t> depths;
    std::vector<int32_t> shapes;
    std::vector<int32_t> maxima;
    std::vector<uint8_t> settled;
    std::vector<uint8_t> undecided;  ///< rounds of an undecided loop ending at the record

    std::unordered_map<uint64_t, std::vector<int32_t>> shapeIndex;
    std::vector<std::vector<int32_t>> shapeKeys;
    std::vector<uint32_t> shapeUses;
    std::vector<bool> shapeDrifts;  ///< per shape: it leaves drifting clocks out
    std::vector<dbm::dbm_t> held;   ///< per trace record: its zone, where it has a shape
    std::vector<int32_t> parts;     ///< per trace record: its partOf, -1 none
    std::unordered_map<uint64_t, std::vector<int32_t>> partIndex;
    std::vector<std::vector<int32_t>> partKeys;
    std::vector<uint32_t> partUses;

    std::vector<dbm::dbm_t> pieces;
    std::vector<int32_t> key;
    std::vector<dbm::raw_bound_t> floors;  ///< per clock, shapeOf's scratch
    std::vector<int32_t> shifts;           ///< per clock, scratch of shapeOf and holdsShifted
    std::vector<uint8_t> grounds;          ///< per clock, shapeOf's scratch
    std::vector<Word> written, regime, bounded, live, drifting, ran, drifts, scratch;  ///< words words each
    std::vector<uint8_t> along;            ///< per difference constraint, follow's scratch
    std::vector<uint32_t> stopped;         ///< release's scratch
};
