/*
 * Holds a location's invariant and rates, and derives shortcuts from them and from its urgent
 * channel masks. Setting the invariant classifies it at once, so the derived pointers and
 * constraint list match the expression passed in. The urgency summary is instead computed on
 * request from the mask vectors and has to be recomputed when these change.
 */
#include "runtime/location.h"

#include "runtime/clock_expressions.h"
#include "runtime/expressions.h"

#include "runtime/edge.h"
#include "runtime/expression.h"

#include <algorithm>
#include <ostream>

Location::Location(uint32_t id, int32_t localIndex, int32_t processIndex, std::string name,
                   ZOLT::position_t position, bool committed, bool urgent)
    : id(id), localIndex(localIndex), committed(committed), urgent(urgent), name(std::move(name)),
      processIndex(processIndex), position(position)
{
}

Location::~Location() = default;

namespace {

/// Appends the constraints of a conjunction of constant clock constraints
/// and true constants; false for anything else.
bool collectConstantConstraints(const Expression& e, std::vector<dbm::clock_constraint_t>& out)
{
    if (const auto* c = dynamic_cast<const Constant*>(&e)) return c->getValue() != 0;
    if (const auto* a = dynamic_cast<const AndExpr*>(&e)) {
        return collectConstantConstraints(*a->getLeft(), out) && collectConstantConstraints(*a->getRight(), out);
    }
    if (const auto* s = dynamic_cast<const SimpleConstraintExpr*>(&e)) {
        out.push_back({s->getI(), s->getJ(), s->getRaw()});
        return true;
    }
    if (const auto* clock = dynamic_cast<const ClockExpr*>(&e)) {
        const std::vector<dbm::clock_constraint_t>& fixed = clock->getFixed();
        out.insert(out.end(), fixed.begin(), fixed.end());
        // With no fixed constraints the clock expression can't be represented in the list, so the
        // whole conjunction fails.
        return !fixed.empty();
    }
    return false;
}

}  // namespace

void Location::accept(ModelVisitor& visitor) { visitor.visitLocation(*this); }

// The derived pointers are non-owning and refer to the object that invariant keeps alive. A null
// expression leaves them all null. Assigning invariant directly would leave them describing the
// old expression.
void Location::setInvariant(std::shared_ptr<Expression> expression, ZOLT::expression_t model)
{
    invariant = std::move(expression);
    invariantModel = std::move(model);
    const auto* constant = dynamic_cast<const Constant*>(invariant.get());
    trueInvariant = constant != nullptr && constant->getValue() != 0 ? invariant.get() : nullptr;
    steppedInvariantOf = invariant != nullptr && !invariant->isSolvable() ? invariant.get() : nullptr;
    constantConstraints.clear();
    // The list counts only while this pointer is set, as a failed collection can leave a partial
    // list behind. An invariant that is just true collects nothing, so it ends up null here and is
    // recorded by trueInvariant instead.
    constantInvariantOf =
        invariant != nullptr && collectConstantConstraints(*invariant, constantConstraints) && !constantConstraints.empty()
            ? invariant.get()
            : nullptr;
    // True when each constraint bounds one clock from above against reference clock 0. x <= 5
    // qualifies; x >= 2 has i == 0 and x - y <= 3 has j != 0, so either one clears the flag. The
    // null test matters because all_of also holds for an empty list.
    ceilingsOnly = constantInvariantOf != nullptr &&
                   std::all_of(constantConstraints.begin(), constantConstraints.end(),
                               [](const dbm::clock_constraint_t& c) { return c.j == 0 && c.i != 0; });
}

void Location::setExponentialRate(std::shared_ptr<Expression> expression, ZOLT::expression_t model)
{
    exponentialRate = std::move(expression);
    exponentialRateModel = std::move(model);
}

void Location::addRate(std::shared_ptr<Expression> clock, std::shared_ptr<Expression> rate)
{
    rates.push_back(ClockRate{std::move(clock), std::move(rate)});
}

bool Location::canSynchroniseUrgently(const Location& other) const
{
    // Bit masks are compared word by word, one side's receives against the other's sends, in both
    // directions. Stopping at the shortest of the four vectors keeps each index in range.
    const size_t n = std::min({urgentReceive.size(), urgentSend.size(), other.urgentReceive.size(),
                               other.urgentSend.size()});
    for (size_t k = 0; k < n; ++k)
        if ((urgentReceive[k] & other.urgentSend[k]) || (urgentSend[k] & other.urgentReceive[k]))
            return true;
    return false;
}

bool Location::hasUrgentChannels() const
{
    // A non-empty vector may still hold nothing but zero words, so the words themselves are
    // tested.
    for (uint32_t w : urgentReceive)
        if (w)
            return true;
    for (uint32_t w : urgentSend)
        if (w)
            return true;
    return false;
}

void Location::summariseUrgency()
{
    // A location without urgent synchronisations is narrow with no bits, so
    // that the urgency check need not branch on which locations have some.
    const bool narrow =
        !urgentSyncs || (urgentBroadcastSends.empty() && urgentSend.size() <= 1 && urgentReceive.size() <= 1);
    urgencySummary = narrow ? UrgencySummary::narrow : UrgencySummary::unknown;
    // Both words are copies, and they stay 0 when the summary is unknown, so a zero means no
    // channels only in the narrow case. With urgentSyncs set, sends {5} and no receives give
    // narrow with words 5 and 0.
    urgentSendWord = urgentSyncs && narrow && !urgentSend.empty() ? urgentSend[0] : 0u;
    urgentReceiveWord = urgentSyncs && narrow && !urgentReceive.empty() ? urgentReceive[0] : 0u;
}

void Location::print(std::ostream& out) const
{
    // Prints the model expressions, not the runtime ones; with both empty the line is "{ ; }".
    out << "{ " << (invariantModel.empty() ? std::string() : invariantModel.str(false)) << "; "
        << (exponentialRateModel.empty() ? std::string() : exponentialRateModel.str(false)) << "}" << std::endl;
}
