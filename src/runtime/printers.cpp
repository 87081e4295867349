// Statistics of simulation runs and the text forms of a whole System.

#include <ostream>

#include "runtime/edge.h"
#include "runtime/location.h"
#include "runtime/process.h"
#include "runtime/system.h"
#include "runtime/variable.h"

void System::resetStatistics()
{
    // Locations come from the System's own table, not from the process lists, so this loop also
    // covers a location whose process index matches no process.
    for (uint64_t n = 0; n < locations.size(); ++n) {
        Location* l = locations.get(static_cast<uint32_t>(n));
        l->entries = 0;
        l->timeSpent = 0.0;
    }
    // Walks `edges` only; edges still waiting in pendingEdges are not reached.
    for (const auto& process : processes) {
        for (const auto& edge : process->edges) edge->visits = 0;
    }
}

void System::printStatistics(std::ostream& out) const
{
    // Writes straight to out and returns nothing. An index outside the process list leaves the
    // part before the dot empty; a negative one becomes a huge size_t in the cast and so fails the
    // same test.
    auto locationName = [&](const Location* l) {
        const auto p = static_cast<size_t>(l->getProcessIndex());
        if (p < processes.size()) out << processes[p]->getName();
        out << "." << l->getName();
    };
    out << "\nEntered locations:\n";
    for (uint64_t n = 0; n < locations.size(); ++n) {
        const Location* l = locations.get(static_cast<uint32_t>(n));
        locationName(l);
        out << " => " << l->entries << "\n";
    }
    out << "\nTime spent in locations:\n";
    for (uint64_t n = 0; n < locations.size(); ++n) {
        const Location* l = locations.get(static_cast<uint32_t>(n));
        locationName(l);
        out << " => " << l->timeSpent << "\n";
    }
    out << "\nVisited edges: \n";
    // Edges are grouped by process, in the order of the process list, with the edge's own text as
    // the label.
    for (const auto& process : processes) {
        for (const auto& edge : process->edges) {
            edge->print(out, 0);
            out << " => " << edge->visits << "\n";
        }
    }
}

std::ostream& System::print(std::ostream& out) const
{
    out << "The system has " << processes.size() << " processes.\n\n";
    for (const auto& process : processes) process->print(out);
    return out;
}

std::ostream& System::printVariableLayout(std::ostream& out) const
{
    for (const auto& variable : variables.variables()) {
        variable->print(out);
        // Flushed after each variable, so the lines already written have left the stream buffer if
        // printing a later one fails.
        out << "\n" << std::flush;
    }
    return out;
}
