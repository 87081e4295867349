#pragma once
// The learners' value type and the action numbering of the strategy document.
//
// An estimate is a mean with the number of values behind it and their
// variance; a NaN mean means that there is no value. Adding a value uses the
// count as the caller left it, so a caller that caps the count before each
// addition gets a learning rate of 1/(cap + 1) from then on.

#include <cmath>
#include <cstdint>
#include <limits>
#include <algorithm>
#include <map>
#include <utility>
#include <vector>

namespace learner {

struct qvar_t {
    double mean = 0.0;
    double count = 0.0;
    double variance = 0.0;

    /// The estimate that has no value.
    static qvar_t none() { return {std::numeric_limits<double>::quiet_NaN(), 0.0, 0.0}; }
    bool known() const { return !std::isnan(mean); }

    /// Adds one value: mean and variance move by 1/(count + 1); count grows by 1.
    qvar_t& operator+=(double x)
    {
        const double n = count + 1;
        const double delta = x - mean;
        mean += delta / n;
        variance = (count * variance + delta * (x - mean)) / n;
        count = n;
        return *this;
    }
};

/// Action identity (an edge's address, 0 for waiting) to its number in the
/// strategy document. The edges of dynamically created processes have no
/// number: the document leaves their values out.
using ActionNumbers = std::map<uint64_t, uint64_t>;

/// The items that have a number (their action identity by `identity`):
/// waiting (identity 0) first, then the edges in the order of their numbers.
/// Printed strategies go in this order: the learners keep their entries by
/// identity, which is an address, and an order by address changes with the
/// heap's layout from one build or run to another.
template <typename Range, typename Identity>
auto inNumberOrder(const Range& items, const ActionNumbers& numbers, Identity identity)
{
    std::vector<std::pair<uint64_t, const typename Range::value_type*>> ordered;
    const typename Range::value_type* waiting = nullptr;
    uint64_t waitingNumber = 0;
    for (const auto& item : items) {
        const uint64_t id = identity(item);
        const auto number = numbers.find(id);
        if (number == numbers.end()) continue;
        if (id == 0) {
            waiting = &item;
            waitingNumber = number->second;
        } else {
            ordered.emplace_back(number->second, &item);
        }
    }
    std::sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    if (waiting != nullptr) ordered.insert(ordered.begin(), {waitingNumber, waiting});
    return ordered;
}

/// `better` than `than` for the direction: smaller when minimising.
inline bool isBetter(double value, double than, bool minimize) { return minimize ? value < than : value > than; }
/// The start of a search for the best value: the worst infinity.
inline double worstValue(bool minimize)
{
    return minimize ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity();
}

}  // namespace learner
