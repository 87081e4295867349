/*
 * Passes successors through a search pipeline one put at a time, ownership of the state travelling
 * with them: a filter hands the state to its sink or recycles it. The copy filters differ until
 * the end marker arrives, because earlier puts only lend them the source state, and so they emit
 * copies. Null is a flush signal, and a transition whose first edge is null stands for "nothing
 * held".
 */
#include "pipeline/basic_filters.h"

#include "pipeline/property_keys.h"
#include "runtime/errors.h"
#include "runtime/expression.h"
#include "runtime/symbolic_contexts.h"
#include "runtime/symbolic_state.h"
#include "runtime/transition_table.h"

namespace pipeline {

namespace {
Edge* const emptyEdges[1] = {nullptr};

/// The interned form of t: t itself when it is interned already (interning
/// an interned array gives that array back), without a hash and a lookup.
Transition keep(Transition t) { return isInternedTransition(t) ? t : Transition::intern(t.data()); }
}  // namespace

Transition emptyTransition() { return Transition::view(emptyEdges); }

// For transitions a, b and c: a is only held; b sends a clone with a; c sends a clone with b; the
// end marker sends the source state itself with c, then one null. An end marker with nothing held
// sends nothing.
bool LazyCopyFilter::put(Successor* x)
{
    if (x == nullptr) {
        sink->put(nullptr);
        return true;
    }
    try {
        if (!x->isEndMarker()) {
            if (heldTransition[0] != nullptr) {
                Successor out{x->state->clone(), heldTransition, heldCondition};
                sink->put(&out);
            }
            heldTransition = keep(x->transition);
            heldCondition = x->condition;
        } else if (heldTransition[0] != nullptr) {
            Successor out{x->state, heldTransition, std::move(heldCondition)};
            heldTransition = emptyTransition();
            heldCondition.reset();
            sink->put(&out);
            sink->put(nullptr);
        } else {
            SymbolicState::recycle(x->state);
        }
    } catch (...) {
        finish();
        throw;
    }
    return true;
}

void LazyCopyFilter::finish()
{
    heldTransition = emptyTransition();
    heldCondition.reset();
}

bool ReducingLazyCopyFilter::put(Successor* x)
{
    if (x == nullptr) {
        sink->put(nullptr);
        return true;
    }
    try {
        if (!x->isEndMarker()) {
            if (heldTransition[0] != nullptr) {
                Successor out{x->state->duplicate(), heldTransition, {}};
                sink->put(&out);
            }
            heldTransition = keep(x->transition);
            // Sent after the first successor too, when nothing has been emitted yet: for a and b
            // the sink sees null, a, null, b, null.
            sink->put(nullptr);
        } else if (heldTransition[0] != nullptr) {
            Successor out{x->state, heldTransition, {}};
            heldTransition = emptyTransition();
            sink->put(&out);
            sink->put(nullptr);
        } else {
            SymbolicState::recycle(x->state);
        }
    } catch (...) {
        finish();
        throw;
    }
    return true;
}

void ReducingLazyCopyFilter::finish() { heldTransition = emptyTransition(); }

void QueryFilter::setProperty(const pipeline::Property& property)
{
    auto* given = property.as(keys::EXPRESSION);
    if (given == nullptr) return;
    // A null expression clears the earlier one, and start() then refuses to run.
    expression = *given == nullptr ? nullptr : (*given)->shared_from_this();
}

void QueryFilter::start()
{
    if (!expression) throw Bug("QueryFilter started without an expression");
}

bool QueryFilter::put(Successor* x)
{
    if (x == nullptr) return sink->put(nullptr);
    bool holds;
    // The try covers the evaluation only. Once sink->put(x) is called the state is the sink's, and
    // recycling it here as well would release it twice.
    try {
        SymbolicEvalContext context(x->state);
        holds = expression->evaluate(context) != 0;
    } catch (...) {
        SymbolicState::recycle(x->state);
        throw;
    }
    if (!holds) {
        SymbolicState::recycle(x->state);
        return false;
    }
    return sink->put(x);
}

bool SuccessorToSymbolicStateFilter::put(Successor* x)
{
    if (x == nullptr) return true;
    return sink->put(x->state);
}

Connectable* makeLazyCopyFilter(const FilterConfiguration*) { return new LazyCopyFilter(); }
Connectable* makeReducingLazyCopyFilter(const FilterConfiguration*) { return new ReducingLazyCopyFilter(); }
Connectable* makeQueryFilter(const FilterConfiguration*) { return new QueryFilter(); }
Connectable* makeSuccessorToSymbolicStateFilter(const FilterConfiguration*)
{
    return new SuccessorToSymbolicStateFilter();
}
Connectable* makeCanonizeZoneFilter(const FilterConfiguration*) { return new CanonizeZoneFilter(); }

}  // namespace pipeline
