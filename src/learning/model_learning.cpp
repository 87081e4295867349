/*
 * Learns action values from raw samples by splitting each into the immediate gain and the
 * discounted best value of what followed. addSample asks the next learner for its best value,
 * updates this learner's immediate statistics, and then stores a fresh future for the action;
 * lookup and getBestQ add the two parts. Both learners share the sorted-list and follower helpers
 * and differ in where the immediate part is kept: one statistic per action, or a tree over the
 * point. A stored future changes only when its own action gets another sample, even if the
 * followers' values have moved since.
 */
#include "learning/model_learning.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>

namespace learner {

namespace {

template <class A>
bool actionBefore(const A& a, uint64_t action)
{
    return a.action < action;
}

// Inserting at the lower bound keeps the list sorted by action, which findIn relies on. The
// reference holds until the next insertion into the list.
template <class A>
A& findOrInsert(std::vector<A>& list, uint64_t action)
{
    auto it = std::lower_bound(list.begin(), list.end(), action, actionBefore<A>);
    if (it == list.end() || it->action != action) {
        it = list.insert(it, A{});
        it->action = action;
    }
    return *it;
}

template <class A>
const A* findIn(const std::vector<A>& list, uint64_t action)
{
    auto it = std::lower_bound(list.begin(), list.end(), action, actionBefore<A>);
    return it != list.end() && it->action == action ? &*it : nullptr;
}

/// A next state's worth: 0 for the end of a run and where nothing is known.
double worth(double best) { return std::isfinite(best) ? best : 0.0; }

/// Adds `best` to the record of the next learner `next` and returns the mean
/// of the followers' best values, weighted by how often each followed.
double followerMean(std::vector<Follower>& followers, uint64_t next, double best)
{
    auto f = std::find_if(followers.begin(), followers.end(), [next](const Follower& x) { return x.learner == next; });
    if (f == followers.end()) {
        followers.push_back({next, {}});
        f = followers.end() - 1;
    }
    // Each arrival adds one observation. If learner 4 followed three times with best value 10 and
    // learner 0 once with 0, the result is (3 * 10 + 1 * 0) / 4 = 7.5.
    f->best += best;
    double total = 0, sum = 0;
    for (const Follower& x : followers) {
        total += x.best.count;
        sum += x.best.count * x.best.mean;
    }
    return total > 0 ? sum / total : 0.0;
}

void tabs(std::ostream& out, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i) out << '\t';
}

void printValue(std::ostream& out, double v)
{
    // Infinities and NaN have no JSON number form, so both are written as the string "inf".
    if (std::isfinite(v)) out << v;
    else out << "\"inf\"";
}

}  // namespace

// ------------------------------------------------------------ SimpleMLearning

qvar_t SimpleMLearning::lookup(uint64_t action, const double*, size_t) const
{
    const Action* a = findIn(actions, action);
    if (a == nullptr || a->immediate.count == 0) return qvar_t::none();
    // The variance covers the immediate values alone; the future shifts the mean only.
    return {a->immediate.mean + a->future, a->immediate.count, a->immediate.variance};
}

double SimpleMLearning::getBestQ(const double*, bool minimize, const uint64_t* labels, size_t labelCount) const
{
    double best = worstValue(minimize);
    for (const Action& a : actions) {
        // binary_search needs ascending labels; a labelCount of 0 admits every action.
        if (labelCount > 0 && !std::binary_search(labels, labels + labelCount, a.action)) continue;
        if (a.immediate.count == 0) continue;
        const double v = a.immediate.mean + a.future;
        if (std::isfinite(v) && isBetter(v, best, minimize)) best = v;
    }
    return best;
}

void SimpleMLearning::addSample(size_t, const double*, const double*, const uint64_t* labels, size_t labelCount,
                                uint64_t action, uint64_t next, double value,
                                const std::vector<SimpleMLearning>& learners, bool minimize, double,
                                const LearnerOptions& options)
{
    // A NaN would spoil the running mean for good, so such a sample leaves no trace, not even a
    // new action.
    if (std::isnan(value)) return;
    // Read the next learner before changing this one: it may be this one.
    const double nextBest = next == 0 ? 0.0 : worth(learners[next].getBestQ(nullptr, minimize, labels, labelCount));
    Action& a = findOrInsert(actions, action);
    a.immediate += value;
    // With discount 0.9 and a follower mean of 7.5 the future is 6.75; an immediate mean of 2 then
    // makes the action worth 8.75.
    a.future = options.discount * followerMean(a.followers, next, nextBest);
}

void SimpleMLearning::print(std::ostream& out, uint32_t indentation, ActionNumbers& numbers,
                            const std::vector<SimpleMLearning>&) const
{
    tabs(out, indentation);
    out << "{";
    bool first = true;
    for (const auto& [number, a] : inNumberOrder(actions, numbers, [](const Action& a) { return a.action; })) {
        if (!first) out << ',';
        first = false;
        out << "\n";
        tabs(out, indentation + 1);
        out << "\"" << number << "\":";
        printValue(out, a->immediate.mean + a->future);
    }
    out << "\n";
    tabs(out, indentation);
    out << "}";
}

// ------------------------------------------------------------ MLearning

const MLearning::Action* MLearning::find(uint64_t action) const { return findIn(actions, action); }

qvar_t MLearning::lookup(uint64_t action, const double* point, size_t dimension) const
{
    qvar_t v = immediate.lookup(action, point, dimension);
    // An unknown value is returned as it is, so that a future alone never makes an action look
    // known.
    if (!v.known()) return v;
    if (const Action* a = find(action)) v.mean += a->future;
    return v;
}

double MLearning::getBestQ(const double* point, bool minimize, const uint64_t* labels, size_t labelCount) const
{
    double best = worstValue(minimize);
    for (const Action& a : actions) {
        if (labelCount > 0 && !std::binary_search(labels, labels + labelCount, a.action)) continue;
        // No dimension is passed in, so the largest one tells the tree that a non-null point has
        // every coordinate its splits name; the caller must ensure that.
        const qvar_t v = immediate.lookup(a.action, point, std::numeric_limits<size_t>::max());
        if (!v.known()) continue;
        const double q = v.mean + a.future;
        if (std::isfinite(q) && isBetter(q, best, minimize)) best = q;
    }
    return best;
}

void MLearning::addSample(size_t dimension, const double* point, const double* nextPoint, const uint64_t* labels,
                          size_t labelCount, uint64_t action, uint64_t next, double value,
                          const std::vector<MLearning>& learners, bool minimize, double spread,
                          const LearnerOptions& options)
{
    if (std::isnan(value)) return;
    const double nextBest =
        next == 0 ? 0.0 : worth(learners[next].getBestQ(nextPoint, minimize, labels, labelCount));
    // Immediate values are plain means: the learning rate is for targets that move.
    LearnerOptions averaging = options;
    // The tree caps a leaf's count at this value before adding a sample, so the maximum in effect
    // removes the cap.
    averaging.qlearningAlpha = std::numeric_limits<uint64_t>::max();
    // Runs after nextBest was read because learners[next] may be this learner, whose tree this
    // call changes.
    immediate.update(action, point, dimension, value, spread, averaging);
    Action& a = findOrInsert(actions, action);
    a.future = options.discount * followerMean(a.followers, next, nextBest);
}

void MLearning::print(std::ostream& out, uint32_t indentation, ActionNumbers& numbers,
                      const std::vector<MLearning>&) const
{
    tabs(out, indentation);
    out << "{\"immediate\":\n";
    immediate.print(out, indentation + 1, numbers);
    out << ",\n";
    tabs(out, indentation + 1);
    out << "\"future\":{";
    bool first = true;
    // The future appears once per action because, unlike the immediate part, it does not depend on
    // the point.
    for (const auto& [number, a] : inNumberOrder(actions, numbers, [](const Action& a) { return a.action; })) {
        if (!first) out << ',';
        first = false;
        out << "\"" << number << "\":";
        printValue(out, a->future);
    }
    out << "}\n";
    tabs(out, indentation);
    out << "}";
}

}  // namespace learner
