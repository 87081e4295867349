#pragma once
// Helpers for the tests of the transition, broadcast, priority and CSP stages
// and of the basic filters.

#include "model.h"
#include "pipeline/connectable.h"
#include "pipeline/successor.h"
#include "runtime/symbolic_contexts.h"

#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace synctest {

/// Keeps every successor (state, transition name, condition); recycles the
/// states at the end. Null successors are logged as "flush". Answers `answer`.
class Collector : public pipeline::Sink<Successor> {
public:
    ~Collector() override
    {
        for (SymbolicState* s : states) SymbolicState::recycle(s);
    }
    bool put(Successor* s) override
    {
        if (s == nullptr) {
            log.push_back("flush");
            return true;
        }
        if (throwNext) {
            throwNext = false;
            SymbolicState::recycle(s->state);
            throw std::runtime_error("downstream");
        }
        log.push_back(model::name(s->transition));
        states.push_back(s->state);
        conditions.push_back(s->condition);
        return answer;
    }
    std::vector<std::string> log;
    std::vector<SymbolicState*> states;
    std::vector<std::shared_ptr<Expression>> conditions;
    bool answer = true;
    bool throwNext = false;
};

/// Records the transitions and whether every successor carried `expected`;
/// takes the state with the end marker and recycles it.
class Recorder : public pipeline::Sink<Successor> {
public:
    bool put(Successor* s) override
    {
        seen.push_back(model::name(s->transition));
        sameState = sameState && s->state == expected;
        if (s->isEndMarker()) SymbolicState::recycle(s->state);
        return true;
    }
    std::vector<std::string> seen;
    SymbolicState* expected = nullptr;
    bool sameState = true;
};

/// The unconstrained zone of the model narrowed by the constraints.
inline dbm::fed_t zoneOf(model::Model& m, std::initializer_list<std::shared_ptr<Expression>> constraints)
{
    SymbolicState* s = m.initial();
    SymbolicEvalContext context(s);
    for (const auto& c : constraints) c->evaluate(context);
    dbm::fed_t zone = s->zone;
    SymbolicState::recycle(s);
    return zone;
}

inline bool sameZone(const dbm::fed_t& a, const dbm::fed_t& b) { return a.isSubsetOf(b) && b.isSubsetOf(a); }

/// x >= c and x < c on clock `clock`.
inline std::shared_ptr<Expression> atLeast(uint32_t clock, int32_t c) { return model::bound(0, clock, -c); }
inline std::shared_ptr<Expression> below(uint32_t clock, int32_t c) { return model::bound(clock, 0, c, true); }

}  // namespace synctest
