#pragma once
// A System built by hand for the symbolic tests: the reference clock, the
// global time clock and named clocks, processes with locations and edges, and
// small factories of clock constraints and zones.

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "runtime/clock_expressions.h"
#include "runtime/edge.h"
#include "runtime/expressions.h"
#include "runtime/location.h"
#include "runtime/process.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "runtime/variable.h"
#include "zones/federation.h"

namespace symbolic_fixture {

inline std::shared_ptr<Expression> c(int32_t v) { return makeConstant(v); }

/// One record x_i - x_j < b (strict) or <= b with constant operands.
inline ClockExprRecord record(int32_t i, int32_t j, int32_t b, bool strict)
{
    IntervalSet iv, jv;
    if (i != 0) iv.insert(i);
    if (j != 0) jv.insert(j);
    return ClockExprRecord(c(i), c(j), c(b), strict, iv, jv, b, b, IntervalSet());
}

struct Row {
    int32_t i, j, b;
    bool strict;
};

inline std::shared_ptr<ClockExpr> clockExpr(std::initializer_list<Row> rows)
{
    std::vector<ClockExprRecord> records;
    for (const Row& r : rows) records.push_back(record(r.i, r.j, r.b, r.strict));
    return std::make_shared<ClockExpr>(std::move(records));
}

inline dbm::raw_bound_t le(int32_t v) { return dbm::dbm_bound_le(v); }
inline dbm::raw_bound_t ls(int32_t v) { return dbm::dbm_bound_ls(v); }

/// The unconstrained zone of dimension dim narrowed by the constraints.
inline dbm::fed_t zone(dbm::cindex_t dim, std::initializer_list<dbm::clock_constraint_t> constraints)
{
    dbm::fed_t f(dim);
    f.setInit();
    std::vector<dbm::clock_constraint_t> list(constraints);
    f.constrainAll(list.data(), list.size());
    return f;
}

class SymbolicSystem {
public:
    /// Reference clock, "#time" and the named clocks (indices 2, 3, ...).
    explicit SymbolicSystem(std::vector<std::string> clockNames = {"x", "y"})
        : system(std::make_shared<System>())
    {
        system->addClockVariable("#t(0)", false, false, 0.0);
        system->addClockVariable("#time", false, false, 0.0);
        for (const std::string& name : clockNames) system->addClockVariable(name, false, false, 0.0);
    }

    uint32_t clock(const std::string& name) const
    {
        for (ClockVariable* v : system->clocks)
            if (v->getName() == name) return static_cast<uint32_t>(v->getClockIndex());
        ADD_FAILURE() << "no clock " << name;
        return 0;
    }
    dbm::cindex_t dim() const { return static_cast<dbm::cindex_t>(system->clocks.size()); }

    /// A static process with the named locations (the first one initial).
    Process* addProcess(const std::string& name, std::initializer_list<std::string> locationNames)
    {
        auto p = std::make_shared<Process>(system.get(), name, name, locationNames.size());
        const auto index = static_cast<int32_t>(system->processes.size());
        int32_t local = 0;
        for (const std::string& ln : locationNames) {
            Location* l = system->locations.addLocation(index, local, ln, {}, false, false, false);
            p->setLocation(local++, l);
        }
        p->initial = p->locations.front();
        system->addProcess(p, false);
        return p.get();
    }

    /// An edge of p from location a to b (local indices), still pending.
    std::shared_ptr<Edge> addEdge(Process* p, int32_t a, int32_t b, std::shared_ptr<Expression> clockGuard = nullptr,
                                  std::shared_ptr<Expression> update = nullptr)
    {
        auto e = std::make_shared<Edge>();
        e->source = p->locations[a];
        e->target = p->locations[b];
        e->setGuard(c(1), clockGuard ? clockGuard : c(1), {});
        e->setSync(c(0), IntervalSet(), {});
        if (update) e->setUpdate(update, {});
        p->pendingEdges.push_back(e);
        return e;
    }

    /// A pooled state in every process's initial location with the given zone.
    SymbolicState* state(const dbm::fed_t& z)
    {
        SymbolicState* s = SymbolicState::create(system.get());
        for (size_t p = 0; p < system->processes.size(); ++p) s->setLocation(p, system->processes[p]->initial);
        s->zone = z;
        return s;
    }

    std::shared_ptr<System> system;
};

/// Frees a pooled state at the end of a scope.
struct Recycled {
    SymbolicState* s;
    ~Recycled() { SymbolicState::recycle(s); }
};

}  // namespace symbolic_fixture
