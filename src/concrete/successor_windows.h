#pragma once
// The transitions of a concrete state with the delays at which each can be
// taken: edges composed into internal transitions, handshakes and
// broadcasts with their receiver groups, under the rules of committed
// locations and urgent channels, and narrowed to what a strategy allows.

#include "concrete/trace_generator.h"

#include <cstdint>
#include <vector>

class ChannelLibrary;
class ConcreteState;

struct GanttEntry {
    int32_t row;
    int32_t value;
};

struct SuccessorWindows {
    ConcreteState* state = nullptr;  // not owned
    std::vector<TransitionWindows> transitions;
    std::vector<GanttEntry> gantt;
    double maxDelay = 0.0;
};

/// Receivers enabled together at the same delays.
using ReceiverGroup = std::vector<EdgeWindows>;

SuccessorWindows successorWindows(const ChannelLibrary& channels, TraceGenerator& generator, ConcreteState& state,
                                  double horizon);
std::vector<TransitionWindows> composeTransitions(const ChannelLibrary& channels, const std::vector<EdgeWindows>& edges,
                                                  ConcreteState& state);
std::vector<const EdgeWindows*> matchingReceivers(const std::vector<const EdgeWindows*>& receivers, int32_t process,
                                                  int32_t channel, const WindowList& senderWindows);
void handshakeTransitions(const EdgeWindows& sender, const std::vector<const EdgeWindows*>& receivers,
                          ConcreteState& state, std::vector<TransitionWindows>& out, int32_t channel);
void broadcastTransitions(const EdgeWindows& sender, int32_t channel, const std::vector<const EdgeWindows*>& receivers,
                          ConcreteState& state, std::vector<TransitionWindows>& out);
void addReceiverGroup(std::vector<ReceiverGroup>& groups, EdgeWindows receiver);
/// Narrows every window to the first moment an urgent synchronisation is
/// possible, drops transitions left without windows, returns that bound.
double clipToUrgentBound(const ChannelLibrary& channels, std::vector<TransitionWindows>& transitions,
                         ConcreteState& state);
std::vector<GanttEntry> ganttEntries(const ConcreteState& state);
