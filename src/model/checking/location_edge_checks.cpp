// Locations and edges: invariants (split into the clock bounds and the cost
// rate), exponential rates, selects, guards, synchronisations, updates and
// probabilities, and the document flags that the later stages consult.
#include "model/checking/type_checker.h"
#include "model/checking/type_predicates.h"

#include "model/document/document.h"
#include "model/document/template.h"

#include <cstdint>
#include <vector>

namespace ZOLT {

using namespace Constants;

namespace {

const char* const context = "(typechecking)";

/// Splits a location invariant into its clock-bound part, the value of its
/// cost rate and its rate equations of other variables.
class RateDecomposer
{
public:
    expression_t costRate;
    // Starts as the neutral element of a conjunction, so a location that has only cost rates still
    // ends up with a valid invariant that always holds.
    expression_t invariant = expression_t::createConstant(1);
    uint32_t costRateCount = 0;
    bool hasStrictInvariant = false;
    bool hasClockRates = false;

    /// Inside a forall (`insideForall`) nothing is conjoined: the whole
    /// quantified invariant is.
    void decompose(const expression_t& expr, bool insideForall)
    {
        // For "x <= 5 && cost' == 2" the AND is split: the first half is an invariant and is
        // conjoined to the constant 1, the second goes to decomposeRate, which stores 2 as the
        // cost rate and leaves the invariant alone. The invariant test comes first, so an
        // expression that is already free of rates is kept in one piece.
        if (isInvariant(expr)) {
            if (expr.getKind() == LT)
                hasStrictInvariant = true;
            if (!insideForall)
                conjoin(expr, INVARIANT);
        } else if (expr.getKind() == AND) {
            decompose(expr[0], insideForall);
            decompose(expr[1], insideForall);
        } else if (expr.getKind() == EQ) {
            decomposeRate(expr, insideForall);
        } else {
            // Operand 1 is the body of a quantifier. It is walked only to collect flags and cost
            // rates, with insideForall set so that its parts, which mention the bound variable,
            // are not conjoined outside the quantifier. The quantified expression itself is then
            // added once, by the outermost call.
            if (expr.getSize() >= 2)
                decompose(expr[1], true);
            if (!insideForall)
                conjoin(expr, RATE_INVARIANT);
        }
    }

private:
    void decomposeRate(const expression_t& equation, bool insideForall)
    {
        // The equation may be written either way round, as "x' == 2" or "2 == x'". If the left
        // side is not a rate, the right side is taken to be one.
        const bool rateOnLeft = equation[0].getType().is(RATE);
        const expression_t& rate = rateOnLeft ? equation[0] : equation[1];
        const expression_t& value = rateOnLeft ? equation[1] : equation[0];
        if (rate.getSize() > 0 && isCost(rate[0])) {
            // A later cost rate replaces an earlier one, and the counter lets visitLocation report
            // the duplicate. The equation is left out of the invariant because its value is
            // returned separately in costRate.
            costRate = value;
            ++costRateCount;
            return;
        }
        hasClockRates = true;
        if (!insideForall)
            conjoin(equation, RATE_INVARIANT);
    }

    void conjoin(const expression_t& expr, node_kind_t type)
    {
        if (invariant.empty())
            invariant = expr;
        else
            invariant = expression_t::createBinary(AND, invariant, expr, expr.getPosition(),
                                                   type_t::createPrimitive(type));
    }
};

/// A clock bounded strictly from below by an integral value (c < x, x > c)
/// somewhere in `e`; `upper` asks for the mirror (x < c, c > x).
bool hasStrictBound(const expression_t& e, bool upper)
{
    if (e.empty())
        return false;
    // Operands are searched before the node itself, so a bound buried in a conjunction is found.
    const uint32_t size = e.getSize();
    for (uint32_t i = 0; i < size; ++i)
        if (hasStrictBound(e[i], upper))
            return true;
    const node_kind_t kind = e.getKind();
    if (kind != LT && kind != GT)
        return false;
    // Normalised to "low < high".
    const expression_t& low = kind == LT ? e[0] : e[1];
    // For "x > 3" low is 3 and high is x, which is a strict lower bound; for "x < 5" low is x and
    // high is 5, a strict upper bound. A comparison of two clocks is neither, since one side must
    // be integral.
    const expression_t& high = kind == LT ? e[1] : e[0];
    return upper ? isClock(low) && isIntegral(high) : isIntegral(low) && isClock(high);
}

bool hasStrictLowerBound(const expression_t& e) { return hasStrictBound(e, false); }
bool hasStrictUpperBound(const expression_t& e) { return hasStrictBound(e, true); }

}  // namespace

void TypeChecker::visitLocation(location_t& location)
{
    expression_t& invariant = location.invariant;
    if (!invariant.empty() && checkExpression(invariant)) {
        if (!isInvariantWithRate(invariant)) {
            handleError(invariant,
                        "$Expression_of_type " + invariant.getType().str() + " $cannot_be_used_as_an_invariant");
        } else if (invariant.changesAnyVariable()) {
            handleError(invariant, "$Invariant_must_be_side-effect_free");
        } else {
            // Copied before the assignment below, because `invariant` refers to location.invariant
            // and would show the decomposed form afterwards.
            const expression_t written = invariant;
            RateDecomposer decomposer;
            decomposer.decompose(invariant, false);
            location.invariant = decomposer.invariant;
            // Left empty when no cost equation was found.
            location.costRate = decomposer.costRate;
            // An invariant of cost rates alone leaves the constant 1, which has
            // no place in the text: point at what was written instead.
            const expression_t& at =
                location.invariant.getPosition().isUnknown() ? written : location.invariant;
            if (decomposer.costRateCount > 1)
                handleError(at, "$Only_one_cost_rate_is_allowed");
            if (decomposer.hasClockRates)
                document.locationRateFlag = true;
            if (decomposer.hasStrictInvariant) {
                document.hasStrictInvariants = true;
                handleWarning(at, "$Strict_invariant");
            }
        }
    }

    const expression_t& rate = location.exponentialRate;
    if (!rate.empty() && checkExpression(rate)) {
        // Fractions are accepted by node kind, the other numbers by type.
        if (!isIntegral(rate) && rate.getKind() != FRACTION && !rate.getType().is(DOUBLE))
            handleError(rate, "$Number_expected");
    }

    if (location.uid != symbol_t{} && location.uid.getName() == "__RESET__")
        document.addWarning(location.uid.getPosition(),
                            "Deprecated __RESET__ annotation: use \"{ integers } -> { floats }\" in learning query.",
                            context);
}

void TypeChecker::visitEdge(edge_t& edge)
{
    // An edge without selects has the default frame, which is ruled out before its size is asked
    // for.
    if (edge.select != frame_t{})
        for (uint32_t i = 0; i < edge.select.getSize(); ++i)
            checkType(edge.select[i].getType(), false, false);

    const expression_t& guard = edge.guard;
    bool strict = false;
    if (!guard.empty() && checkExpression(guard)) {
        if (!isGuard(guard))
            handleError(guard, "$Expression_of_type " + guard.getType().str() + " $cannot_be_used_as_a_guard");
        else if (guard.changesAnyVariable())
            handleError(guard, "$Guard_must_be_side-effect_free");
        strict = hasStrictLowerBound(guard);
        // The flag concerns lower bounds on controllable edges only, so it must be set before
        // upper bounds are merged into `strict`. From there on `strict` means a strict bound in
        // either direction, as the urgency warning needs.
        if (strict && edge.control)
            document.controllableGuardFlag = true;
        strict = strict || hasStrictUpperBound(guard);
    }

    const expression_t& sync = edge.sync;
    if (!sync.empty() && checkExpression(sync)) {
        const expression_t& channel = sync[0];
        const type_t channelType = channel.getType();
        const synchronisation_t direction = sync.getSync();
        if (!channelType.is(CHANNEL)) {
            handleError(channel, "$Channel_expected");
        } else if (sync.changesAnyVariable()) {
            handleError(sync, "$Synchronisation_must_be_side-effect_free");
        } else {
            // A guard that compares clocks does not have an integral type, whereas one over
            // integers alone, such as "n > 2", does. Only the former can clash with urgency or
            // with a broadcast receiver.
            const bool clockGuard = !guard.empty() && !isIntegral(guard);
            const bool urgent = channelType.is(URGENT);
            const bool broadcast = channelType.is(BROADCAST);
            auto urgentClockGuard = [&] {
                document.clockGuardOnUrgentEdge = true;
                handleWarning(sync, "$Clock_guards_are_not_allowed_on_urgent_edges");
            };
            // A receiver on a broadcast channel may have a clock guard as long as the channel is
            // not urgent; this is only recorded in the document. On every other synchronisation a
            // clock guard matters only if the channel is urgent.
            if (broadcast && direction == SYNC_RECEIVE) {
                if (clockGuard && urgent)
                    urgentClockGuard();
                else if (clockGuard)
                    document.broadcastGuardFlag = true;
                // A receiving edge whose guard is plainly true and which ends in a branchpoint
                // draws this warning, since a branchpoint can continue along several edges.
                if (guard.isTrue() && edge.dstb != nullptr)
                    handleWarning(sync, "SMC requires input edges to be deterministic");
            } else if (clockGuard && urgent) {
                urgentClockGuard();
            }
            if (strict && urgent)
                handleWarning(guard, "$Strict_bounds_on_urgent_edges_may_not_make_sense");
        }

        const bool io = direction != SYNC_UNDIRECTED;
        // syncUsed carries over from edge to edge, so the mix is found even when each edge is
        // consistent in itself. Send and receive count as one style, an undirected synchronisation
        // as the other.
        syncUsed = combineSyncStyles(syncUsed, io, !io);
        if (syncUsed == sync_style_t::MIXED)
            handleError(sync, "$CSP_and_IO_synchronisations_cannot_be_mixed");

        if (refinementWarnings) {
            if (direction == SYNC_SEND && edge.control)
                handleWarning(sync, "$Outputs_should_be_uncontrollable_for_refinement_checking");
            else if (direction == SYNC_RECEIVE && !edge.control)
                handleWarning(sync, "$Inputs_should_be_controllable_for_refinement_checking");
            else if (direction == SYNC_UNDIRECTED)
                handleWarning(sync, "$CSP_synchronisations_are_incompatible_with_refinement_checking");
        }
    }

    checkAssignmentExpression(edge.assign);

    const expression_t& probability = edge.prob;
    if (!probability.empty() && checkExpression(probability)) {
        const type_t type = probability.getType();
        if (!type.is(INT) && !type.is(DOUBLE) && !type.is(CLOCK) && !type.is(RESERVED_PREFIX))
            handleError(probability,
                        "$Expression_of_type " + type.str() + " $cannot_be_used_as_a_probability");
        else if (probability.changesAnyVariable())
            handleError(probability, "$Probability_must_be_side-effect_free");
    }
}

// Works in two passes: all edges are gathered into one set of bits per branchpoint, then the
// branchpoints are judged. The verdict depends on what is absent as well as present, so it cannot
// be given while edges are still being read.
void TypeChecker::checkBranchpoints(const template_t& templ)
{
    if (templ.branchpoints.empty())
        return;
    enum : uint8_t { entered = 1, left = 2, leadsOn = 4 };
    std::vector<uint8_t> seen(templ.branchpoints.size(), 0);
    // The branchpoint's nr serves as the index, so the numbers must run from 0 to one less than
    // the number of branchpoints.
    auto of = [&](const branchpoint_t* b) -> uint8_t& { return seen[static_cast<size_t>(b->nr)]; };
    for (const edge_t& edge : templ.edges) {
        if (edge.dstb != nullptr)
            of(edge.dstb) |= entered;
        // For an edge from branchpoint 0 to branchpoint 1, branchpoint 1 gains `entered` (1) and
        // branchpoint 0 gains `left` and `leadsOn` (2 + 4 = 6). The first is then reported for
        // leading to another branchpoint, and the second as well unless some edge leaves it.
        if (edge.srcb != nullptr)
            of(edge.srcb) |= edge.dstb != nullptr ? left | leadsOn : left;
    }
    for (const branchpoint_t& branchpoint : templ.branchpoints) {
        const uint8_t s = of(&branchpoint);
        // At most one error is given per branchpoint. One that no edge touches has no bits set and
        // is not reported.
        if (s & leadsOn)
            handleError(branchpoint.uid, "$Edges_from_a_branchpoint_must_lead_to_a_location");
        else if ((s & entered) && !(s & left))
            handleError(branchpoint.uid, "$Branchpoint_without_outgoing_edges");
    }
}

}  // namespace ZOLT
