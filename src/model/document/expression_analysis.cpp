// Analyses over whole expression trees: what an expression may change or read,
// and whether it uses dynamic processes, floating point, hybrid clocks, clocks
// or the deadlock predicate. The checker sees side effects exactly as these
// rules find them.
#include "model/document/declarations.h"
#include "model/document/expression.h"
#include "model/document/expression_node.h"

#include <algorithm>

namespace ZOLT {

using namespace Constants;

namespace {

// The test relies on enumerator order: a kind inserted between ASSIGN and ASS_RSHIFT becomes an
// assignment for every analysis here.
bool is_assignment(node_kind_t kind) { return kind >= ASSIGN && kind <= ASS_RSHIFT; }

bool is_increment(node_kind_t kind) { return kind >= POST_INCREMENT && kind <= PRE_DECREMENT; }

bool is_random_function(node_kind_t kind) { return kind >= FN_RANDOM && kind <= FN_RANDOM_WEIBULL; }

// This range and the random one both end at FN_RANDOM_WEIBULL, so a function kind numbered after
// it falls in neither.
bool is_floating_point_function(node_kind_t kind) { return kind >= FN_FABS && kind <= FN_RANDOM_WEIBULL; }

/// The record of a called user or external function, or null when the callee
/// is no function symbol with a record.
const function_t* called_function(const symbol_t& callee, type_t& type)
{
    if (callee == symbol_t{})
        return nullptr;
    // `type` is also a result: collectChanges reads the parameter types from it once a record
    // comes back.
    type = callee.getType();
    if (!type.is(FUNCTION) && !type.is(FUNCTION_EXTERNAL))
        return nullptr;
    // The symbol's data is untyped; the cast holds only because the type test above has admitted
    // function symbols alone. The record may still be null, so callers test it.
    return static_cast<const function_t*>(callee.getData());
}

bool intersects(const std::set<symbol_t>& found, const std::set<symbol_t>& wanted)
{
    // One lookup per wanted symbol; an empty `wanted` gives false.
    return std::any_of(wanted.begin(), wanted.end(), [&](const symbol_t& s) { return found.count(s) > 0; });
}

}  // namespace

// Follows the expression down to the variables it designates, leaving out those that merely select
// among them: `a[i]` yields a but not i, `c ? x : y` yields x and y but not c, and a comma yields
// its right side. Symbols are added to the set, so callers can accumulate over several
// expressions.
void expression_t::collectLvalueSymbols(std::set<symbol_t>& symbols) const
{
    if (empty())
        return;
    const node_kind_t kind = getKind();
    if (is_assignment(kind) || kind == ARRAY || kind == PRE_INCREMENT || kind == PRE_DECREMENT || kind == DOT ||
        kind == SYNC) {
        (*this)[0].collectLvalueSymbols(symbols);
    } else if (kind == IDENTIFIER) {
        symbols.insert(data->symbol);
    } else if (kind == INLINE_IF) {
        (*this)[1].collectLvalueSymbols(symbols);
        (*this)[2].collectLvalueSymbols(symbols);
    } else if (kind == COMMA) {
        (*this)[1].collectLvalueSymbols(symbols);
    }
}

void expression_t::collectChanges(std::set<symbol_t>& changes) const
{
    if (empty())
        return;
    const uint32_t size = getSize();
    // Operands come first and whatever the kind of this node, so that changes nested in a harmless
    // expression are found. In `a[i++] = 3` this loop finds i, and the assignment case below adds
    // a.
    for (uint32_t i = 0; i < size; ++i)
        (*this)[i].collectChanges(changes);

    const node_kind_t kind = getKind();
    if (is_assignment(kind) || is_increment(kind)) {
        (*this)[0].collectLvalueSymbols(changes);
    } else if (kind == FUNCALL || kind == FUNCALL_EXT) {
        type_t type;
        const function_t* function = called_function((*this)[0].getSymbol(), type);
        if (function == nullptr)
            return;
        // The callee's body is not walked here; its recorded change set stands in for it, so that
        // set has to be filled before this analysis runs.
        changes.insert(function->changes.begin(), function->changes.end());
        // An argument passed to a non-constant reference parameter may be changed.
        for (uint32_t i = 1; i < size && i < type.size(); ++i) {
            // Operand 0 is the callee, so argument i pairs with type[i], both counted from 1. The
            // loop stops at the shorter of the two.
            const type_t parameter = type[i];
            if (!parameter.empty() && parameter.is(REF) && !parameter.isConstant())
                (*this)[i].collectLvalueSymbols(changes);
        }
    }
}

bool expression_t::changesAnyVariable() const
{
    std::set<symbol_t> changes;
    collectChanges(changes);
    return !changes.empty();
}

// Counts side effects anywhere in the tree, whereas targetsAny looks only at what the expression
// designates: for `a[i++]`, this finds i and targetsAny finds a.
bool expression_t::changesVariable(const std::set<symbol_t>& symbols) const
{
    std::set<symbol_t> changes;
    collectChanges(changes);
    return intersects(changes, symbols);
}

bool expression_t::targetsAny(const std::set<symbol_t>& symbols) const
{
    std::set<symbol_t> targets;
    collectLvalueSymbols(targets);
    return intersects(targets, symbols);
}

void expression_t::collectReads(std::set<symbol_t>& reads, bool randomMarker) const
{
    if (empty())
        return;
    const uint32_t size = getSize();
    for (uint32_t i = 0; i < size; ++i)
        (*this)[i].collectReads(reads, false);

    const node_kind_t kind = getKind();
    // Position plays no part: the target of an assignment counts as read too, so `x = y` reports
    // both x and y.
    if (kind == IDENTIFIER) {
        reads.insert(data->symbol);
    } else if (kind == FUNCALL) {
        type_t type;
        if (const function_t* function = called_function((*this)[0].getSymbol(), type))
            reads.insert(function->depends.begin(), function->depends.end());
    } else if (is_random_function(kind) && randomMarker) {
        // The empty symbol marks that the expression draws a random value.
        reads.insert(symbol_t{});
    }
}

bool expression_t::readsVariable(const std::set<symbol_t>& symbols) const
{
    std::set<symbol_t> reads;
    collectReads(reads, false);
    return intersects(reads, symbols);
}

// Judges the root node alone, by its place between SPAWN and SUM_DYNAMIC in the enumeration.
bool expression_t::isDynamic() const
{
    if (empty())
        return false;
    const node_kind_t kind = getKind();
    return kind >= SPAWN && kind <= SUM_DYNAMIC;
}

// Searches strictly below the root; a caller that wants the whole tree must ask isDynamic as well.
bool expression_t::hasDynamicSub() const
{
    if (empty())
        return false;
    const uint32_t size = getSize();
    for (uint32_t i = 0; i < size; ++i) {
        const expression_t& sub = (*this)[i];
        if (!sub.empty() && (sub.isDynamic() || sub.hasDynamicSub()))
            return true;
    }
    return false;
}

bool expression_t::usesFP() const
{
    if (empty())
        return false;
    // Either test suffices: the node's own type, or a function kind from the floating point range
    // whatever its type.
    if (data->type.is(DOUBLE) || is_floating_point_function(getKind()))
        return true;
    // A node of another type can still have a double operand, so the search goes on below it.
    const uint32_t size = getSize();
    for (uint32_t i = 0; i < size; ++i)
        if ((*this)[i].usesFP())
            return true;
    return false;
}

bool expression_t::usesHybrid() const
{
    if (empty())
        return false;
    if (data->type.is(HYBRID))
        return true;
    const uint32_t size = getSize();
    for (uint32_t i = 0; i < size; ++i)
        if ((*this)[i].usesHybrid())
            return true;
    return false;
}

bool expression_t::usesClock() const
{
    if (empty())
        return false;
    if (data->type.is(CLOCK))
        return true;
    const uint32_t size = getSize();
    for (uint32_t i = 0; i < size; ++i)
        if ((*this)[i].usesClock())
            return true;
    return false;
}

bool expression_t::containsDeadlock() const
{
    if (empty())
        return false;
    if (getKind() == DEADLOCK)
        return true;
    // A leaf has no operands, so any_of returns false and the recursion ends.
    return std::any_of(data->sub.begin(), data->sub.end(),
                       [](const expression_t& sub) { return sub.containsDeadlock(); });
}

// Recognises only literal constants and evaluates nothing: `1 == 1` is no CONSTANT node and gives
// false. A false result therefore means "not evidently true", not "false".
bool expression_t::isTrue() const
{
    if (empty())
        return true;  // an absent guard or invariant holds
    if (getKind() != CONSTANT)
        return false;
    const type_t& type = data->type;
    // An integer must be exactly 1, so 2 gives false, while the other accepted types take any
    // nonzero value.
    if (type.is(INT))
        return getValue() == 1;
    if (type.is(BOOL) || type.is(PROCESS_VAR) || type.is(LOCATION) || type.is(LOCATION_EXPR))
        return getValue() != 0;
    return false;
}

}  // namespace ZOLT
