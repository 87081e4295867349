#pragma once
// Finding a runtime edge from a client's identification of it: the process
// number and, per part, the model edge number with the values of its select
// variables. An ordinary edge has one part; an edge merged through a
// probabilistic branchpoint has two (in any order).

#include <cstdint>
#include <memory>
#include <vector>

class Edge;
class System;

struct EdgePart {
    int32_t processNumber;
    int32_t edgeNumber;
    std::vector<int32_t> selectValues;
};

/// The first edge of the process named by the first part whose origins equal
/// the parts as a multiset of (edge number, select values). Only the first
/// part's process is searched, but every part must name an existing process
/// (static, or dynamic after the static ones). Throws LogicError "Invalid edge
/// received" for no parts, a process number out of range and no match.
std::shared_ptr<Edge> findEdge(const std::vector<EdgePart>& parts, const System& system);
