#pragma once
// Small helpers that the trace generator's files share; not for other users.

#include "runtime/concrete_state.h"
#include "runtime/edge.h"
#include "runtime/expression.h"
#include "runtime/interval_set.h"
#include "runtime/location.h"
#include "runtime/process.h"
#include "runtime/system.h"

#include <limits>
#include <memory>
#include <vector>

namespace generator_internal {

inline constexpr double inf = std::numeric_limits<double>::infinity();
inline constexpr double maxDouble = std::numeric_limits<double>::max();

/// The outgoing edges of location l of the process (none for an unknown process).
inline const std::vector<std::shared_ptr<Edge>>& outgoingOf(const System& system, size_t process, const Location& l)
{
    static const std::vector<std::shared_ptr<Edge>> none;
    const Process* p = system.getProcess(process);
    const auto k = static_cast<size_t>(l.localIndex);
    if (p == nullptr || k >= p->outgoing.size()) return none;
    return p->outgoing[k];
}

/// A missing expression holds.
inline bool evaluatesTrue(const std::shared_ptr<Expression>& e, EvaluationContext& c)
{
    return !e || e->evaluate(c) != 0;
}

inline ZOLT::position_t positionOf(const std::shared_ptr<Expression>& e)
{
    return e ? e->getPosition() : ZOLT::position_t::unknown();
}

/// Evaluation contexts take a mutable state; reading through one changes nothing.
inline ConcreteState& mutableState(const ConcreteState& s) { return const_cast<ConcreteState&>(s); }

}  // namespace generator_internal
