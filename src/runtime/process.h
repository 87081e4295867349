#pragma once
// A compiled process: its locations (owned by the System's location table),
// its edges (owned here) and the index sets of its own variables. Created
// with std::make_shared and owned by the System's process lists.

#include "runtime/interval_set.h"
#include "runtime/model_element.h"

#include <climits>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

class Expression;
class ExtrapolationInfo;
namespace ZOLT {
struct template_t;
}

struct ParameterDescription {
    std::string name;
    std::string value;
    bool reference;
    bool constant;
};

class Process : public ModelElement, public std::enable_shared_from_this<Process> {
public:
    /// `locationCount` null slots; `system` gives the channel count for the channel bit sets.
    Process(System* system, std::string name, std::string templateName, size_t locationCount);
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    ~Process() override;

    /// Every location (local index order), every edge, then visitProcess.
    void accept(ModelVisitor& visitor) override;

    void setLocation(int32_t localIndex, Location* location) { locations[localIndex] = location; }
    void setEdges(std::vector<std::shared_ptr<Edge>> list) { pendingEdges = std::move(list); }
    void addInputChannel(int32_t id);
    void addOutputChannel(int32_t id);
    void addCspChannel(int32_t id);

    void print(std::ostream& out) const;

    // Access analysis (access_analysis.cpp) and local bounds (extrapolation.cpp).
    /// Once per process: locality flags, urgency aids, outgoing/incoming
    /// lists, moves pendingEdges into edges, and (unless skipLoopMarks) marks
    /// the loop entries reachable from the initial location.
    void analyseAccesses(System& system, bool skipLoopMarks);
    /// Depth-first walk from start over `outgoing` (explicit stack, same order
    /// as the recursive walk); colour has one entry per location, all 0.
    void markLoopEntries(Location* start, std::vector<int32_t>& colour);
    /// Every location's localBounds: global, its invariant and outgoing
    /// edges, then propagated backwards along the edges to a fixpoint.
    void computeLocalBounds(System& system, const ExtrapolationInfo& global);

    int32_t getIndex() const { return index; }
    const std::string& getName() const { return name; }
    Location* getInitial() const { return initial; }
    System* getSystem() const { return system; }

    System* system;
    Location* initial = nullptr;
    std::vector<Location*> locations;
    std::vector<std::vector<std::shared_ptr<Edge>>> outgoing;
    std::vector<std::vector<std::shared_ptr<Edge>>> incoming;
    std::vector<std::shared_ptr<Edge>> pendingEdges;
    std::vector<std::shared_ptr<Edge>> edges;
    IntervalSet locals;
    IntervalSet fpVariables;
    IntervalSet clocks;
    IntervalSet parameters;
    std::vector<std::shared_ptr<Expression>> expressions;
    std::vector<uint32_t> inputChannels;
    std::vector<uint32_t> outputChannels;
    std::vector<uint32_t> cspChannels;
    int32_t index = INT_MAX;
    std::string name;
    std::string templateName;
    std::vector<ParameterDescription> parameterDescriptions;
    int32_t priority = 0;
    int32_t templateIndex = -1;
    const ZOLT::template_t* dynamicTemplate = nullptr;
    std::shared_ptr<Expression> locationExpression;

private:
    void addChannel(std::vector<uint32_t>& set, int32_t id);
};
