/*
 * Learns one value estimate per action in a sorted vector. Only update adds entries, and it
 * inserts where its search ends, which keeps the order that find, lookup and the merge in getBestQ
 * depend on. The entry's own update counter sets the count under which a new value is added.
 */
#include "learning/simple_regressor.h"

#include <algorithm>
#include <ostream>

namespace learner {

namespace {

bool before(const SimpleRegressor::Entry& e, uint64_t action) { return e.action < action; }

}  // namespace

std::vector<SimpleRegressor::Entry>::const_iterator SimpleRegressor::find(uint64_t action) const
{
    auto it = std::lower_bound(list.begin(), list.end(), action, before);
    return it != list.end() && it->action == action ? it : list.end();
}

double SimpleRegressor::getBestQ(bool minimize, const std::vector<uint64_t>& labels) const
{
    double best = worstValue(minimize);
    auto label = labels.begin();
    // Both sequences ascend, so the label cursor never moves back: with entries 2, 5, 9 and labels
    // 5, 7, entry 2 is skipped, 5 counts, and 9 runs the cursor off the end and stops the loop.
    for (const Entry& e : list) {
        if (!labels.empty()) {
            while (label != labels.end() && *label < e.action) ++label;
            if (label == labels.end()) break;
            if (*label != e.action) continue;
        }
        const double m = e.estimate.mean;
        if (std::isfinite(m) && isBetter(m, best, minimize)) best = m;
    }
    return best;
}

void SimpleRegressor::update(uint64_t action, double value, const LearnerOptions& options)
{
    auto it = std::lower_bound(list.begin(), list.end(), action, before);
    if (it == list.end() || it->action != action) it = list.insert(it, Entry{action, {}, 0});
    // With alpha 10 the 26th value is added at count 10; updates itself keeps growing, and lookup
    // reports it instead of the capped count.
    it->estimate.count = static_cast<double>(std::min(it->updates, options.qlearningAlpha));
    ++it->updates;
    it->estimate += value;
}

qvar_t SimpleRegressor::lookup(uint64_t action) const
{
    auto it = find(action);
    if (it == list.end() || std::isnan(it->estimate.mean)) return qvar_t::none();
    return {it->estimate.mean, static_cast<double>(it->updates), it->estimate.variance};
}

void SimpleRegressor::print(std::ostream& out, ActionNumbers& numbers) const
{
    out.precision(16);
    out << "\t\t\t\t{";
    bool first = true;
    for (const auto& [number, entry] : inNumberOrder(list, numbers, [](const Entry& e) { return e.action; })) {
        if (!first) out << ',';
        first = false;
        out << "\n\t\t\t\t\"" << number << "\" : ";
        if (std::isfinite(entry->estimate.mean)) out << entry->estimate.mean;
        else out << "\"inf\"";
    }
    out << "\n\t\t\t\t}";
}

}  // namespace learner
