/*
 * Estimates a value per action that depends on the point, with one binary tree per action whose
 * leaves hold the statistics. All trees live in the one vector nodes and link by index, while
 * roots maps actions, in sorted order, to root indices. update walks to the leaf of the point,
 * adds the target there and to one side of a trial bound in each coordinate, and then splits the
 * leaf if two sides differ clearly enough. lookup and getBestQ walk down through the same leafOf
 * and read the leaf.
 */
#include "learning/refinement_tree.h"

#include "learning/strategy_document.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>

namespace learner {

namespace {

/// Samples a leaf needs on each side of a bound before it may split there.
constexpr double minimumSide = 3;

bool rootBefore(const std::pair<uint64_t, uint32_t>& r, uint64_t action) { return r.first < action; }

bool goesLow(double x, double bound) { return x <= bound; }  // false for NaN

void tabs(std::ostream& out, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i) out << '\t';
}

}  // namespace

const RefinementTree::Node* RefinementTree::rootOf(uint64_t action) const
{
    auto it = std::lower_bound(roots.begin(), roots.end(), action, rootBefore);
    return it != roots.end() && it->first == action ? &nodes[it->second] : nullptr;
}

uint32_t RefinementTree::leafOf(uint32_t node, const double* point, size_t dimension) const
{
    while (nodes[node].var >= 0) {
        const Node& n = nodes[node];
        const auto d = static_cast<size_t>(n.var);
        // A coordinate the point lacks goes the way NaN goes.
        const double x = point != nullptr && d < dimension ? point[d] : std::numeric_limits<double>::quiet_NaN();
        node = goesLow(x, n.bound) ? n.low : n.high;
    }
    return node;
}

qvar_t RefinementTree::lookup(uint64_t action, const double* point, size_t dimension) const
{
    const Node* root = rootOf(action);
    if (root == nullptr) return qvar_t::none();
    const Node& leaf = nodes[leafOf(static_cast<uint32_t>(root - nodes.data()), point, dimension)];
    if (leaf.value.count == 0) return qvar_t::none();
    return leaf.value;
}

double RefinementTree::getBestQ(const double* point, bool minimize, const uint64_t* labels, size_t labelCount) const
{
    double best = worstValue(minimize);
    for (const auto& [action, root] : roots) {
        if (labelCount > 0 && !std::binary_search(labels, labels + labelCount, action)) continue;
        const Node& leaf = nodes[leafOf(root, point, std::numeric_limits<size_t>::max())];
        if (leaf.value.count == 0) continue;
        const double m = leaf.value.mean;
        if (std::isfinite(m) && isBetter(m, best, minimize)) best = m;
    }
    return best;
}

void RefinementTree::update(uint64_t action, const double* point, size_t dimension, double target, double spread,
                            const LearnerOptions& options)
{
    auto it = std::lower_bound(roots.begin(), roots.end(), action, rootBefore);
    if (it == roots.end() || it->first != action) {
        // The index is taken before emplace_back, so it names the node appended next, which starts
        // as an empty leaf.
        it = roots.insert(it, {action, static_cast<uint32_t>(nodes.size())});
        nodes.emplace_back();
    }
    const uint32_t leaf = leafOf(it->second, point, dimension);
    Node& n = nodes[leaf];
    // Bounds the weight of the past: at a cap of 9 the new target makes up at least a tenth of the
    // mean, however many samples came before.
    n.value.count = std::min(n.value.count, static_cast<double>(options.qlearningAlpha));
    n.value += target;
    if (dimension == 0) return;
    // The first point to reach a leaf supplies the trial bounds; being equal to them, it counts on
    // the low side in each coordinate that is not NaN.
    if (n.sides.empty()) {
        n.sides.resize(dimension);
        for (size_t d = 0; d < dimension; ++d) n.sides[d].bound = point[d];
    }
    for (size_t d = 0; d < n.sides.size() && d < dimension; ++d) {
        Side& s = n.sides[d];
        (goesLow(point[d], s.bound) ? s.low : s.high) += target;
    }
    // Comes last because a split appends to nodes, which can invalidate n.
    maybeSplit(leaf, spread, options);
}

void RefinementTree::maybeSplit(uint32_t leaf, double spread, const LearnerOptions& options)
{
    int32_t bestVar = -1;
    // Starting at the threshold means a coordinate must exceed it to be chosen; on a tie the
    // earlier coordinate wins.
    double bestT = options.splitUpperT;
    const double indifferent = std::isfinite(spread) ? std::fabs(spread) * options.indifferenceScale : 0.0;
    const std::vector<Side>& sides = nodes[leaf].sides;
    for (size_t d = 0; d < sides.size(); ++d) {
        const Side& s = sides[d];
        if (s.low.count < minimumSide || s.high.count < minimumSide) continue;
        const double difference = std::fabs(s.low.mean - s.high.mean);
        // Written as a negation so that a NaN difference is skipped as well.
        if (!(difference > indifferent)) continue;
        // Welch's t: means 10 and 16 with variances 4 and 5 over 4 and 5 samples give an error of
        // sqrt(1 + 1) = 1.41 and t = 4.24. With zero variance on both sides t is infinite.
        const double error = std::sqrt(s.low.variance / s.low.count + s.high.variance / s.high.count);
        const double t = error > 0 ? difference / error : std::numeric_limits<double>::infinity();
        if (t > bestT) {
            bestT = t;
            bestVar = static_cast<int32_t>(d);
        }
    }
    if (bestVar < 0) return;
    // A copy, since the push_backs below may move the node that owns sides.
    const Side chosen = sides[static_cast<size_t>(bestVar)];
    const auto cap = static_cast<double>(options.qlearningAlpha);
    Node low, high;
    // Children start from the statistics of their side, so the split keeps what was learned; their
    // own sides are empty and get new bounds from the next sample.
    low.value = chosen.low;
    low.value.count = std::min(low.value.count, cap);
    high.value = chosen.high;
    high.value.count = std::min(high.value.count, cap);
    const auto lowIndex = static_cast<uint32_t>(nodes.size());
    nodes.push_back(std::move(low));
    nodes.push_back(std::move(high));
    // Fetched again because the push_backs may have moved it. As an inner node it is only passed
    // through, so its sides can be freed.
    Node& n = nodes[leaf];
    n.var = bestVar;
    n.bound = chosen.bound;
    n.low = lowIndex;
    n.high = lowIndex + 1;
    n.sides.clear();
    n.sides.shrink_to_fit();
}

void RefinementTree::printNode(std::ostream& out, uint32_t node, uint32_t indentation) const
{
    const Node& n = nodes[node];
    tabs(out, indentation);
    if (n.var < 0) {
        // A leaf without samples or with a non-finite mean prints as the string "inf".
        if (n.value.count > 0 && std::isfinite(n.value.mean)) out << n.value.mean;
        else out << "\"inf\"";
        return;
    }
    out << "{\"var\":" << n.var << ",\"bound\":";
    learning::writeDocumentValue(out, n.bound);
    out << ",\n";
    tabs(out, indentation + 1);
    out << "\"low\":\n";
    printNode(out, n.low, indentation + 2);
    out << "\n";
    tabs(out, indentation + 1);
    out << ",\"high\":\n";
    printNode(out, n.high, indentation + 2);
    out << "\n";
    tabs(out, indentation);
    out << "}";
}

void RefinementTree::print(std::ostream& out, uint32_t indentation, ActionNumbers& numbers) const
{
    tabs(out, indentation);
    out << "{";
    bool first = true;
    for (const auto& [number, entry] : inNumberOrder(roots, numbers, [](const auto& r) { return r.first; })) {
        if (!first) out << ',';
        first = false;
        out << "\n";
        tabs(out, indentation + 1);
        out << "\"" << number << "\":\n";
        printNode(out, entry->second, indentation + 2);
    }
    out << "\n";
    tabs(out, indentation);
    out << "}";
}

}  // namespace learner
