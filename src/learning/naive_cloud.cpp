/*
 * Keeps a fading tally of the actions seen in successive sample sets and scores candidates by it.
 * learn and lookup both binary-search counts, so its order by edge address has to survive each
 * insertion; printCounts goes by action numbers instead.
 */
#include "learning/naive_cloud.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <ostream>

namespace learning {

namespace {

void tabs(std::ostream& out, unsigned n)
{
    for (unsigned i = 0; i < n; ++i) out << '\t';
}

}  // namespace

void NaiveCloud::learn(const FilterSamples& samples)
{
    // A count of 5 that gets no more samples goes to 2.5, 1.25 and then stays at 1; no entry is
    // removed.
    for (Count& c : counts) c.second = std::max(1.0, c.second * 0.5);
    for (const FilterSample& s : samples) {
        // std::less gives a total order even for unrelated pointers, which a plain < does not
        // promise.
        auto at = std::lower_bound(counts.begin(), counts.end(), s.action, [](const Count& c, const Edge* a) {
            return std::less<const Edge*>{}(c.first, a);
        });
        if (at != counts.end() && at->first == s.action) at->second += 1.0;
        else counts.insert(at, Count{s.action, 1.0});
    }
}

std::pair<double, double> NaiveCloud::lookup(std::vector<ActionCandidate>& candidates, size_t, const double*) const
{
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (ActionCandidate& a : candidates) {
        const Edge* e = a.edge;
        auto at = std::lower_bound(counts.begin(), counts.end(), e, [](const Count& c, const Edge* x) {
            return std::less<const Edge*>{}(c.first, x);
        });
        // Skipped before the range is updated, so a candidate without a count does not affect lo
        // or hi.
        if (at == counts.end() || at->first != e) continue;
        a.value = at->second;
        lo = std::min(lo, a.value);
        hi = std::max(hi, a.value);
    }
    return {lo, hi};
}

void NaiveCloud::printCounts(std::ostream& out, unsigned indent, learner::ActionNumbers& numbers) const
{
    tabs(out, indent);
    out << '{';
    bool first = true;
    for (const Count& c : counts) numbers.try_emplace(actionIdentity(c.first), 0);  // as numbers[] did
    for (const auto& [number, c] : learner::inNumberOrder(counts, numbers, [](const Count& c) { return actionIdentity(c.first); })) {
        if (!first) out << ',';
        first = false;
        out << '\n';
        tabs(out, indent + 1);
        out << '"' << number << "\":" << c->second;
    }
    out << '\n';
    tabs(out, indent);
    out << '}';
}

}  // namespace learning
