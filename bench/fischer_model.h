#pragma once
// Fischer's mutual exclusion protocol built by hand on the zone library, for
// the storage benchmarks.
//
//   int id; const int K = 2; process P(pid) with clock x:
//   A   -> req   id == 0            x := 0
//   req -> wait  x <= K             id := pid, x := 0     (req has x <= K)
//   wait -> req  id == 0            x := 0
//   wait -> cs   x > K && id == pid
//   cs  -> A                        id := 0
//
// Locations are numbered A 0, req 1, wait 2, cs 3; process p (from 0) owns
// clock p + 1 and has pid p + 1. Successor zones are delayed, cut by the
// invariants and extrapolated by the location-local lower/upper bounds, as a
// search with local extrapolation does: x has the upper bound K in req, the
// lower bound K in wait and no bound in A and cs (it is reset before use).

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "zones/bound.h"
#include "zones/federation.h"

namespace fischer {

constexpr int32_t K = 2;

struct State {
    std::vector<uint32_t> locations;  // one per process
    int32_t id = 0;
    dbm::fed_t zone;
};

class Model {
public:
    explicit Model(uint32_t processes) : n(processes), lower(processes + 1), upper(processes + 1) {}

    uint32_t processes() const { return n; }
    uint32_t dimension() const { return n + 1; }

    State initial() const
    {
        State s;
        s.locations.assign(n, 0);
        s.zone = dbm::fed_t(dimension());
        s.zone.setZero();
        s.zone.up();
        return s;
    }

    /// Calls `emit` with every successor of s (the zone non-empty).
    void successors(const State& s, const std::function<void(State&)>& emit) const
    {
        for (uint32_t p = 0; p < n; ++p) {
            const uint32_t x = p + 1;
            const int32_t pid = static_cast<int32_t>(p + 1);
            switch (s.locations[p]) {
            case 0:
                if (s.id == 0) step(s, p, 1, s.id, x, false, emit);
                break;
            case 1: step(s, p, 2, pid, x, false, emit); break;
            case 2:
                if (s.id == 0) step(s, p, 1, s.id, x, false, emit);
                if (s.id == pid) step(s, p, 3, s.id, 0, true, emit);
                break;
            default: step(s, p, 0, 0, 0, false, emit); break;
            }
        }
    }

private:
    void step(const State& s, uint32_t p, uint32_t target, int32_t id, uint32_t reset, bool waitGuard,
              const std::function<void(State&)>& emit) const
    {
        const uint32_t x = p + 1;
        State t;
        t.locations = s.locations;
        t.locations[p] = target;
        t.id = id;
        t.zone = s.zone;
        if (s.locations[p] == 1 && !t.zone.constrain(x, 0, dbm::dbm_bound_le(K))) return;
        if (waitGuard && !t.zone.constrain(0, x, dbm::dbm_bound_ls(-K))) return;
        if (reset != 0) t.zone.assignValue(reset, 0);
        t.zone.up();
        for (uint32_t q = 0; q < n; ++q) {
            if (t.locations[q] == 1 && !t.zone.constrain(q + 1, 0, dbm::dbm_bound_le(K))) return;
        }
        lower[0] = upper[0] = 0;
        for (uint32_t q = 0; q < n; ++q) {
            lower[q + 1] = t.locations[q] == 2 ? K : dbm::dbm_NO_CONSTANT;
            upper[q + 1] = t.locations[q] == 1 ? K : dbm::dbm_NO_CONSTANT;
        }
        t.zone.extrapolateDiagonalLU(lower.data(), upper.data());
        emit(t);
    }

    uint32_t n;
    mutable std::vector<int32_t> lower, upper;
};

}  // namespace fischer
