// The walks of the randomized search: choice of moves and delays by the
// heuristic, the step loop, and the tokens of the tokenized heuristic.

#include "statistical/random/random_walker.h"

#include "runtime/edge.h"
#include "runtime/evaluation_context.h"
#include "runtime/system.h"
#include "zones/exceptions.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

// Read in pairs with upperTable by mixIndex. The first ten pairs add up to 100; the last is 40 and
// 40, which leaves 20 percent for inner delays.
constexpr int32_t lowerTable[11] = {40, 30, 20, 10, 0, 100, 90, 80, 70, 60, 40};
constexpr int32_t upperTable[11] = {60, 70, 80, 90, 100, 0, 10, 20, 30, 40, 40};
// Limits the tokens open for choice; retired ones are not counted.
constexpr size_t maxTokens = 100;
constexpr int32_t usesPerToken = 5;

uint64_t visitsOf(const WalkMove& m) { return m.edges[0]->visits; }

}  // namespace

// Members are built in declaration order, so system is set before working and before read it. They
// must use this->system, because the parameter has already been moved from.
RandomWalker::RandomWalker(std::shared_ptr<System> system, bool liveness, const RandOptions& options)
    : system(std::move(system)),
      liveness(liveness),
      heuristic(options.heuristic),
      working(this->system.get()),
      before(this->system.get())
{
    if (heuristic == RandHeuristic::tokenized) {
        tokens.reserve(maxTokens);
        retiredTokens.reserve(maxTokens);
    }
}

// The search needs this call before its first walk, which reads token 0 as the start state.
void RandomWalker::addToken(const ConcreteState& state) { tokens.push_back({state, 0, 0}); }

void RandomWalker::nextDelayMix()
{
    mixIndex = mixIndex >= 10 ? 0 : mixIndex + 1;
    lowerPercent = lowerTable[mixIndex];
    upperPercent = upperTable[mixIndex];
}

void RandomWalker::foundAtStart(uint32_t depthBound)
{
    reached = true;
    resultText = "Found with probability distribution: LB/UB: " + std::to_string(lowerPercent) + "/" +
                 std::to_string(upperPercent) + " and curr. depth/max depth: 0/" + std::to_string(depthBound);
}

double RandomWalker::chooseDelay(double lower, double upper)
{
    if (lower == upper) return lower;
    uint32_t r = 0;
    // In so narrow a window an inner delay is pointless, so the draw covers only the two end
    // shares: a 40/40 mix draws from 0 to 79, half for each end. The zero test keeps n - 1 from
    // wrapping when both shares are 0.
    if (upper - lower < 1e-9) {
        const int32_t n = lowerPercent + upperPercent;
        if (n == 0) return random.uniformIndex(1) != 0 ? lower : upper;
        r = random.uniformIndex(static_cast<uint32_t>(n - 1));
    } else {
        // With the 40/40 mix, a draw of 25 gives the lower end, 65 the upper end and 90 a uniform
        // delay between them.
        r = random.uniformIndex(99);
    }
    if (static_cast<int32_t>(r) < lowerPercent) return lower;
    if (static_cast<int32_t>(r) < lowerPercent + upperPercent) return upper;
    return random.uniformReal(lower, upper);
}

std::pair<size_t, double> RandomWalker::semanticChoice(std::span<const WalkMove> list)
{
    merged.clear();
    for (const WalkMove& m : list)
        if (m.lower <= m.upper) merged.emplace_back(m.lower, m.upper);
    std::sort(merged.begin(), merged.end());
    size_t n = 0;
    for (const auto& w : merged) {
        // Sorting by lower end means that only the last merged window can touch the next one.
        // nextafter also joins windows that lie one representable double apart.
        if (n > 0 && w.first <= std::nextafter(merged[n - 1].second, HUGE_VAL)) {
            merged[n - 1].second = std::max(merged[n - 1].second, w.second);
        } else {
            // Compacts in place: n never passes the position being read, so no unread window is
            // overwritten.
            merged[n++] = w;
        }
    }
    merged.resize(n);
    const auto count = static_cast<uint32_t>(list.size());
    // When every merged window is a single point the total length is 0 and no delay can be drawn
    // by length, so the move is drawn instead.
    if (std::all_of(merged.begin(), merged.end(), [](const auto& w) { return w.first == w.second; })) {
        const uint32_t o = random.uniformUInt(0, count - 1);
        return {o, list[o].lower};
    }
    double total = 0;
    for (const auto& w : merged) total += w.second - w.first;
    const double u = random.uniformReal0(total);
    double d = 0, sum = 0;
    for (const auto& w : merged) {
        const double next = sum + (w.second - w.first);
        // If rounding leaves the running sum below u to the end, d stays 0, and the search for
        // candidates may then come up empty and throw.
        if (next >= u) {
            d = w.first + (u - sum);
            break;
        }
        sum = next;
    }
    candidates.clear();
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].lower <= d && d <= list[i].upper) candidates.push_back(i);
    if (candidates.empty()) throw RuntimeException("Precision issues!");
    const uint32_t c = random.uniformUInt(0, static_cast<uint32_t>(candidates.size() - 1));
    return {candidates[c], d};
}

bool RandomWalker::walk(WalkMonitor& monitor, uint32_t depthBound)
{
    // Zero means not yet computed, since the result is at least 1. It is a tenth of the number of
    // state components, cut to an integer: 47 components give 4.
    if (noveltyThreshold == 0) {
        const ConcreteState& s = tokens[0].state;
        const double n = static_cast<double>(system->processCount() + system->clockCount() + s.ints.size() +
                                             s.metas.size() + s.doubles.size());
        noveltyThreshold = std::max(1, static_cast<int32_t>(noveltyFactor * n));
    }
    size_t k = 0;
    if (heuristic == RandHeuristic::tokenized)
        k = random.uniformIndex(static_cast<uint32_t>(tokens.size() - 1));
    const auto start = static_cast<uint32_t>(tokens[k].depth);
    tokens[k].uses += 1;
    working = tokens[k].state;
    // Token 0 is never retired, so there is always a state to start from. Any other token leaves
    // on its fifth use, after its depth and state have been copied out, and stays in the retired
    // list for the novelty test of storeToken.
    if (k != 0 && tokens[k].uses == usesPerToken) {
        retiredTokens.push_back(std::move(tokens[k]));
        tokens.erase(tokens.begin() + static_cast<std::ptrdiff_t>(k));
    }
    working.resizeToSystem();
    working.clearDynamicLocations();
    ConcreteEvalContext context(&working);
    system->runOnBegin(context);
    monitor.goalHolds = false;
    // Only this heuristic resets the statistics before each walk; leastCoverageKept lets them
    // carry over.
    if (heuristic == RandHeuristic::leastCoverage) system->resetStatistics();
    if (heuristic == RandHeuristic::leastCoverage || heuristic == RandHeuristic::leastCoverageKept)
        working.countEntries();
    const bool r = steps(monitor, start, depthBound);
    // Runs after a sanity violation too, but an error thrown by a step skips both this and the
    // system's end code.
    monitor.finish(working);
    system->runOnEnd(context);
    return r;
}

// Returns false only for a sanity violation; reaching the goal, the bound, a dead end or a stop
// all return true.
bool RandomWalker::steps(WalkMonitor& monitor, uint32_t start, uint32_t bound)
{
    stepsSinceToken = 0;
    rates.resize(working.getSize(), 1.0);
    resetProcessCache(working);
    const bool coverage =
        heuristic == RandHeuristic::leastCoverage || heuristic == RandHeuristic::leastCoverageKept;
    // A token of depth 20 under a bound of 32 gets the steps 21 to 32. The 64-bit counter lets the
    // loop end even at the largest 32-bit bound.
    for (uint64_t h = static_cast<uint64_t>(start) + 1; h <= bound; ++h) {
        computeRates(working);
        std::span<WalkMove> list = enabledMoves(working);
        size_t leastIndex = 0;
        if (coverage && list.size() >= 2) {
            std::sort(list.begin(), list.end(), [](const WalkMove& a, const WalkMove& b) {
                return visitsOf(a) < visitsOf(b);
            });
            const uint64_t least = visitsOf(list[0]);
            // Gives the index of the last among the least visited moves: visits 0, 0, 3 give 1, so
            // the choice below falls on index 0 or 1.
            leastIndex = static_cast<size_t>(
                std::partition_point(list.begin(), list.end(), [&](const WalkMove& m) { return visitsOf(m) == least; }) -
                list.begin() - 1);
        }
        // State and cache are saved together before the delay, because a rejected move has to undo
        // both.
        before = working;
        cacheBefore = processCache;
        size_t o = 0;
        double d = 0;
        for (;;) {
            // Reached on a retry as well, once each enabled move has been tried and removed.
            if (moveCount == 0) return true;
            switch (heuristic) {
            case RandHeuristic::leastCoverage:
            case RandHeuristic::leastCoverageKept:
                o = static_cast<size_t>(random.uniformInt(0, static_cast<int32_t>(leastIndex)));
                // A rejected move is removed from the list, so the range for a retry shrinks by
                // one with it.
                if (leastIndex >= 1) --leastIndex;
                d = chooseDelay(moves[o].lower, moves[o].upper);
                break;
            case RandHeuristic::semantic: {
                // The result is dropped, but the draw can advance the generator, so removing it
                // would change later choices for the same seed.
                random.uniformUInt(0, static_cast<uint32_t>(moveCount - 1));
                const auto choice = semanticChoice({moves.data(), moveCount});
                o = choice.first;
                d = choice.second;
                break;
            }
            default:
                o = random.uniformUInt(0, static_cast<uint32_t>(moveCount - 1));
                d = chooseDelay(moves[o].lower, moves[o].upper);
                break;
            }
            monitor.delay(working, rates, d);
            if (d != 0) advance(working, d);
            working.addTimeSpent(d);
            // Branches are drawn after the delay, since their weights are evaluated in the state
            // the move is made in.
            chooseBranches(working, moves[o]);
            if (makeMove(working, moves[o])) break;
            // Has to run before the rollback, as it works on the state the failed move left
            // behind.
            const double t = latestAcceptableDelay(working, moves[o].lower, d);
            working = before;
            processCache = cacheBefore;
            working.subtractTimeSpent(d);
            // No delay suits this move, so it is dropped and another is chosen from the restored
            // state.
            if (t == -1) {
                removeMove(o);
                continue;
            }
            // The same move is tried again with its window cut to [lower, t], keeping the branches
            // already drawn.
            d = chooseDelay(moves[o].lower, t);
            if (d != 0) {
                advance(working, d);
                working.addTimeSpent(d);
            }
            makeMove(working, moves[o]);  // a second failure stays in the sanity report
            break;
        }
        if (heuristic == RandHeuristic::tokenized) storeToken(static_cast<int32_t>(h));
        // The null entry that ends the list is skipped. These counts steer the coverage heuristics
        // in later steps.
        for (Edge* e : moves[o].edges)
            if (e != nullptr) ++e->visits;
        working.countEntries();
        monitor.afterDelay(working, -1, d);
        monitor.observeTransition(working, moves[o].edges);
        monitor.afterTransition(working, moves[o].edges);
        // The goal is tested before the violation flag, so a step that brings both counts as a
        // success.
        reached = monitor.goalHolds;
        if (reached) {
            resultText = "Found with probability distribution: LB/UB: " + std::to_string(lowerPercent) + "/" +
                         std::to_string(upperPercent) + " and curr. depth/max depth: " + std::to_string(h) + "/" +
                         std::to_string(bound);
            return true;
        }
        if (violated) return false;
        if (stopRequested) return true;
    }
    return true;
}

void RandomWalker::storeToken(int32_t depth)
{
    // The counter starts at 0 in each walk, so the first 100 steps only count and step 101 is the
    // earliest to store a token. A step with one move and one possible delay is passed over, as it
    // left nothing to choose.
    if (tokens.size() == maxTokens || stepsSinceToken < minStepsBetweenTokens ||
        (moveCount == 1 && moves[0].lower == moves[0].upper)) {
        ++stepsSinceToken;
        return;
    }
    auto near = [&](const Token& t) { return distance(t.state, working) < noveltyThreshold; };
    // Retired tokens are compared too, which keeps a used-up region from being stored again. The
    // counter is not reset here, so the next step tries again.
    if (std::any_of(tokens.begin(), tokens.end(), near) ||
        std::any_of(retiredTokens.begin(), retiredTokens.end(), near))
        return;
    stepsSinceToken = 0;
    tokens.push_back({working, depth, 0});
}

// Counts the components that differ, not by how much: a clock at 3 against 9 adds 1. Entries
// beyond the shorter of two lists are ignored.
int32_t RandomWalker::distance(const ConcreteState& a, const ConcreteState& b) const
{
    int32_t n = 0;
    const size_t processes = std::min(a.locations.size(), b.locations.size());
    for (size_t i = 0; i < processes; ++i) n += a.locations[i] != b.locations[i] ? 1 : 0;
    // The minimum of all three sizes keeps the index inside both valuations.
    const size_t clocks = std::min({system->clockCount(), a.getSize(), b.getSize()});
    for (size_t i = 0; i < clocks; ++i) n += !(a.getValuation()[i] == b.getValuation()[i]) ? 1 : 0;
    auto count = [&](const auto& x, const auto& y) {
        const size_t m = std::min(x.size(), y.size());
        for (size_t i = 0; i < m; ++i) n += !(x[i] == y[i]) ? 1 : 0;
    };
    count(a.ints, b.ints);
    count(a.doubles, b.doubles);
    count(a.metas, b.metas);
    return n;
}
