/*
 * Builds a System in memory and hands out states and printable transition names for it. Edges are
 * parked in pending until finish() gives them to their processes, fills in missing invariants and
 * analyses accesses, so processes, edges and invariants are added first and the filters run
 * afterwards. Guards and updates come from bound(), lambda() and reset(), and name() turns a
 * transition into the text the tests compare.
 */
#pragma once
// Small hand-built systems with clocks, channels and updates for the pipeline
// tests: what the compiler would make, without the compiler.

#include "runtime/clock_expressions.h"
#include "runtime/edge.h"
#include "runtime/evaluation_context.h"
#include "runtime/expressions.h"
#include "runtime/location.h"
#include "runtime/process.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "runtime/variable.h"
#include "zones/bound.h"
#include "zones/dbm_raw.h"

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace model {

/// An expression computed by a plain function (guards, updates, syncs).
class Lambda : public Expression {
public:
    // In the initialiser the inner f is the parameter, which hides the member, so the function is
    // moved in rather than copied.
    explicit Lambda(std::function<int32_t(EvaluationContext&)> f, bool clocks = false)
        : Expression(!clocks, true, clocks), f(std::move(f))
    {
    }
    void accept(ExpressionVisitor&) override {}
    // An arbitrary function has no structure to turn round, so there is no negated form: a guard
    // that has to be negated cannot be a Lambda.
    std::shared_ptr<Expression> negate() override { return nullptr; }
    int32_t evaluate(EvaluationContext& c) override { return f(c); }
    std::ostream& print(std::ostream& out) const override { return out << "lambda"; }

private:
    std::function<int32_t(EvaluationContext&)> f;
};

inline std::shared_ptr<Expression> lambda(std::function<int32_t(EvaluationContext&)> f, bool clocks = false)
{
    return std::make_shared<Lambda>(std::move(f), clocks);
}

/// x_i - x_j <= c (or < c when strict).
inline std::shared_ptr<Expression> bound(uint32_t i, uint32_t j, int32_t c, bool strict = false)
{
    // The raw bound is the constant doubled, with the low bit set when equality is allowed: c = 5
    // gives 11 for <= 5 and 10 for < 5, so the smaller number is the tighter bound.
    return std::make_shared<SimpleConstraintExpr>(i, j, strict ? (c << 1) : ((c << 1) | 1));
}

struct Model {
    std::shared_ptr<System> system = std::make_shared<System>();

    explicit Model(int clocks = 1)
    {
        // The reference clock has to come first to get index 0. The clocks asked for start at
        // index 1, so "x0" is clock 1 in bound() and reset().
        system->addClockVariable("t(0)", false, false, 0);
        for (int c = 0; c < clocks; ++c) system->addClockVariable("x" + std::to_string(c), false, false, 0);
    }

    int channel(const std::string& name, bool broadcast = false, bool urgent = false)
    {
        // The flags change places here: addChannel takes urgent before broadcast.
        return system->addChannel(urgent, broadcast, name);
    }

    Variable* variable(const std::string& name, int32_t lo, int32_t hi, int32_t initial = 0)
    {
        return system->addStateVariable(name, lo, hi, initial, false).get();
    }

    /// A process with `locations` locations L0..; `committed`/`urgent` are per-location flags.
    Process& process(const std::string& name, int locations, std::string committed = "", std::string urgent = "",
                     bool dynamic = false)
    {
        auto p = std::make_shared<Process>(system.get(), name, name + "T", static_cast<size_t>(locations));
        system->addProcess(p, dynamic);
        for (int i = 0; i < locations; ++i) {
            // Flags are read by position and a short string leaves the remaining locations plain:
            // "-c" commits L1 only.
            const bool c = i < static_cast<int>(committed.size()) && committed[i] == 'c';
            const bool u = i < static_cast<int>(urgent.size()) && urgent[i] == 'u';
            Location* l = system->locations.addLocation(p->index, i, "L" + std::to_string(i), {}, c, u, dynamic);
            p->setLocation(i, l);
        }
        // Location 0 is the start, so a process needs at least one location.
        p->initial = p->locations[0];
        processes.push_back(p);
        pending.emplace_back();
        // The reference stays valid when more processes are added, because the vector holds shared
        // pointers and not the processes themselves.
        return *p;
    }

    /// An edge; sync > 0 sends, < 0 receives on channel |sync|.
    Edge& edge(Process& p, int from, int to, int32_t sync = 0, std::shared_ptr<Expression> guard = nullptr,
               std::shared_ptr<Expression> clockGuard = nullptr, std::shared_ptr<Expression> update = nullptr)
    {
        auto e = std::make_shared<Edge>();
        e->source = p.locations[from];
        e->target = p.locations[to];
        e->process = &p;
        // A guard left out becomes the constant 1, so the edge is not restricted by it.
        e->setGuard(guard ? guard : makeConstant(1), clockGuard ? clockGuard : makeConstant(1), {});
        IntervalSet ids;
        // The sign is kept in the set, so a send on channel 2 is stored as 2 and a receive as -2;
        // an edge without synchronisation has an empty set.
        if (sync != 0) ids.insert(sync);
        e->setSync(makeConstant(sync), ids, {});
        if (update) e->setUpdate(update, {});
        // The index picks the list, so p must have come from process() on this same model.
        pending[static_cast<size_t>(indexOf(p))].push_back(e);
        return *e;
    }

    void invariant(Process& p, int location, std::shared_ptr<Expression> e) { p.locations[location]->setInvariant(e, {}); }

    /// Hands the edges over as the compiler does and runs the access analysis.
    void finish()
    {
        for (size_t i = 0; i < processes.size(); ++i) {
            for (Location* l : processes[i]->locations)
                if (!l->invariant) l->setInvariant(makeConstant(1), {});
            processes[i]->setEdges(pending[i]);
            processes[i]->analyseAccesses(*system, false);
        }
    }

    /// The initial state with an unconstrained zone (every clock >= 0).
    SymbolicState* initial()
    {
        // The caller owns the returned state and must recycle it or pass it to a filter that takes
        // it over. Location invariants are not applied to its zone.
        SymbolicState* s = SymbolicState::create(system.get());
        for (size_t p = 0; p < processes.size(); ++p) s->setLocation(p, processes[p]->initial);
        s->zone.setInit();
        return s;
    }

    int indexOf(const Process& p) const
    {
        for (size_t i = 0; i < processes.size(); ++i)
            if (processes[i].get() == &p) return static_cast<int>(i);
        return -1;
    }

    std::vector<std::shared_ptr<Process>> processes;
    // Runs parallel to processes: pending[i] holds the edges that leave processes[i], in the order
    // they were added.
    std::vector<std::vector<std::shared_ptr<Edge>>> pending;
};

/// Clock reset x := 0 as an update.
inline std::shared_ptr<Expression> reset(uint32_t clock)
{
    return lambda([clock](EvaluationContext& c) {
        c.setClock(clock, 0, nullptr);
        return 1;
    });
}

/// Writes a name of every edge of a transition: "P.from>to" joined by '+'.
inline std::string name(Transition t)
{
    if (!t || t[0] == nullptr) return "end";
    std::string out;
    // The edge list ends with a null pointer. A send from S and a receive in R, both from location
    // 0 to 1, give "S.0>1+R.0>1".
    for (Edge* const* e = t.begin(); *e != nullptr; ++e) {
        if (!out.empty()) out += '+';
        out += (*e)->process->name + "." + std::to_string((*e)->source->localIndex) + ">" +
               std::to_string((*e)->target->localIndex);
    }
    return out;
}

}  // namespace model
