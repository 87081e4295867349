/*
 * Builds systems for the tests without a parser or the access analysis. A test makes the system,
 * adds its channels and processes, then hangs edges on locations and, where urgency matters, marks
 * them. Processes receive a raw pointer to their system and edges one to their process, so the
 * owners must be kept alive as long as these are in use.
 */
#pragma once
// Small hand-built systems for the runtime tests.

#include "runtime/discrete_state.h"
#include "runtime/edge.h"
#include "runtime/expressions.h"
#include "runtime/location.h"
#include "runtime/process.h"
#include "runtime/system.h"
#include "runtime/variable.h"

#include <memory>
#include <string>
#include <vector>

namespace fixture {

inline std::shared_ptr<System> makeSystem() { return std::make_shared<System>(); }

/// A static process with `locationCount` locations named L0, L1, ...
inline std::shared_ptr<Process> addProcess(System& system, const std::string& name, int locationCount,
                                           bool dynamic = false)
{
    auto p = std::make_shared<Process>(&system, name, name + "T", static_cast<size_t>(locationCount));
    system.addProcess(p, dynamic);
    for (int i = 0; i < locationCount; ++i) {
        Location* l = system.locations.addLocation(p->index, i, "L" + std::to_string(i), {}, false, false, dynamic);
        // The constant 1 makes the invariant trivially true until a test replaces it.
        l->setInvariant(makeConstant(1), {});
        p->setLocation(i, l);
    }
    // Reads the first location, so locationCount must be at least 1.
    p->initial = p->locations[0];
    return p;
}

/// An edge from `source` with an integer guard and a sync value.
inline std::shared_ptr<Edge> addEdge(Process& p, Location* source, std::shared_ptr<Expression> guard, int32_t sync)
{
    auto e = std::make_shared<Edge>();
    e->source = source;
    // Source and target are the same: taking the edge leaves the process where it was.
    e->target = source;
    e->process = &p;
    e->setGuard(guard, makeConstant(1), {});
    e->setSync(makeConstant(sync), {}, {});
    p.edges.push_back(e);
    return e;
}

/// Marks what the access analysis would: urgent channel bits and lists.
inline void markUrgent(System& system, Location* l, const std::shared_ptr<Edge>& e, int32_t sync)
{
    const size_t words = (system.channelCount() + 31) / 32;
    // A change in word count resets both masks to zero and loses earlier marks, so add the
    // channels before marking.
    if (l->urgentSend.size() != words) {
        l->urgentSend.assign(words, 0);
        l->urgentReceive.assign(words, 0);
    }
    const ChannelRecord& c = system.channel(sync > 0 ? sync : -sync);
    l->urgentSyncs = true;
    if (c.broadcast) {
        // A broadcast send is listed on its own, while a broadcast receive just sets urgentSyncs.
        if (sync > 0)
            l->urgentBroadcastSends.push_back(e);
        l->summariseUrgency();
        return;
    }
    // Channel ids start at 1, so id 33 is bit 32: word 1, bit 0. A positive sync sets the send
    // mask, a negative one the receive mask.
    const uint32_t k = static_cast<uint32_t>(c.id - 1);
    (sync > 0 ? l->urgentSend : l->urgentReceive)[k / 32] |= 1u << (k % 32);
    l->urgentEdges.push_back(e);
    l->summariseUrgency();
}

}  // namespace fixture
