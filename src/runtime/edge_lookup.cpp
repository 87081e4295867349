/*
 * Resolves a list of edge parts to one runtime edge by comparing sorted lists. Each part's process
 * number is checked first, then the parts are sorted once, and the origins of each edge in the
 * first part's process are sorted the same way and compared element by element. Duplicates
 * therefore count, and the order of the parts does not.
 */
#include "runtime/edge_lookup.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "runtime/edge.h"
#include "runtime/location.h"
#include "runtime/process.h"
#include "runtime/system.h"
#include "zones/logic_error.h"

namespace {

constexpr const char* invalidEdge = "Invalid edge received";

using Pair = std::pair<int32_t, const std::vector<int32_t>*>;

// Edge number as unsigned, then select values lexicographically (a proper prefix first).
bool pairLess(const Pair& a, const Pair& b)
{
    // As unsigned, -1 sorts after every non-negative number; both lists must use this same order
    // for the comparison in findEdge to work.
    const auto ea = static_cast<uint32_t>(a.first);
    const auto eb = static_cast<uint32_t>(b.first);
    if (ea != eb) return ea < eb;
    return std::lexicographical_compare(a.second->begin(), a.second->end(), b.second->begin(), b.second->end());
}

bool pairEqual(const Pair& a, const Pair& b) { return a.first == b.first && *a.second == *b.second; }

const Process* processAt(const System& system, int32_t number)
{
    if (number < 0) return nullptr;
    const auto n = static_cast<size_t>(number);
    if (n < system.processes.size()) return system.processes[n].get();
    // Dynamic numbers continue after the static ones: with 3 static processes, number 4 is
    // dynamicProcesses[1]. An empty slot gives null, which findEdge rejects like a number out of
    // range.
    const size_t dynamic = n - system.processes.size();
    if (dynamic < system.dynamicProcesses.size()) return system.dynamicProcesses[dynamic].get();
    return nullptr;
}

}  // namespace

std::shared_ptr<Edge> findEdge(const std::vector<EdgePart>& parts, const System& system)
{
    if (parts.empty()) throw std::logic_error(invalidEdge);
    for (const EdgePart& part : parts) {
        if (processAt(system, part.processNumber) == nullptr) throw std::logic_error(invalidEdge);
    }
    const Process* process = processAt(system, parts.front().processNumber);

    std::vector<Pair> wanted;
    wanted.reserve(parts.size());
    // The pairs only point at the select values, so parts must stay unchanged during the search.
    for (const EdgePart& part : parts) wanted.emplace_back(part.edgeNumber, &part.selectValues);
    std::sort(wanted.begin(), wanted.end(), pairLess);

    std::vector<Pair> origins;
    for (const auto& edge : process->edges) {
        origins.clear();
        for (const EdgeOrigin& origin : edge->origins) origins.emplace_back(origin.edgeNumber, &origin.selectValues);
        // std::equal takes its length from origins alone, so unequal sizes must be ruled out
        // before it reads wanted.
        if (origins.size() != wanted.size()) continue;
        std::sort(origins.begin(), origins.end(), pairLess);
        if (std::equal(origins.begin(), origins.end(), wanted.begin(), pairEqual)) return edge;
    }
    throw std::logic_error(invalidEdge);
}
