#pragma once
// StrategyTree: a learned strategy document (strategy_document.h) read back.
// It keeps the action names, the observed variable names and, per state key,
// the regressor of that key in every form the learned strategies write:
//   act->point->val   per action a value, or a tree over the point's
//                     dimensions ({"var","bound","low","high"}, leaf values),
//                     or {"immediate": trees, "future": values} (model learning)
//   point->act->val   a count object per action, or a split tree over the
//                     point whose leaves are count objects; "error" objects
//                     (forms that cannot be printed) know no value.
// A value written as "inf" (quoted, the form non-finite values take) is a
// value the learner did not know.
//
// The file is untrusted: nesting is bounded, every shape is checked, and any
// fault raises StrategyFileError with the line and column where reading
// stopped. Copies share the read data; nothing changes after parse.

#include "pipeline/pipeline_errors.h"

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace learning {

/// A strategy file that cannot be read; the query that reads it fails.
class StrategyFileError : public QueryError {
public:
    using QueryError::QueryError;
};

class StrategyTree {
public:
    /// Nesting depth of arrays and objects the reader accepts.
    static constexpr uint32_t maxNesting = 1000;

    StrategyTree();
    ~StrategyTree();
    StrategyTree(const StrategyTree&);
    StrategyTree& operator=(const StrategyTree&);

    /// Reads a whole document from `in`; StrategyFileError when it is not one.
    static StrategyTree parse(std::istream& in);

    /// The action names; a name's index is its action number.
    const std::vector<std::string>& actions() const;
    const std::vector<std::string>& stateVariables() const;
    const std::vector<std::string>& pointVariables() const;
    /// The "minimize" of the first regressor (false without one).
    bool minimize() const;
    /// Number of state keys with a regressor.
    size_t size() const;

    /// The value of `action` at the state key and point; NaN when the tree
    /// has none (unknown key, action or value; a point dimension beyond
    /// `pointLength` takes the high side).
    double value(const double* state, size_t stateLength, const double* point, size_t pointLength,
                 uint32_t action) const;

    /// Writes the regressor entries as the learned strategies write them,
    /// with each action number `renumber[n]` (numbers past its end as read).
    void print(std::ostream& out, const std::vector<uint64_t>& renumber) const;

    struct Data;

private:
    explicit StrategyTree(std::shared_ptr<const Data> data);
    std::shared_ptr<const Data> data;
};

}  // namespace learning
