#pragma once
// The model-based learners (learning method 5). Instead of a target computed
// by the strategy, a learner takes each sample as it comes: it keeps, per
// action, the mean immediate value and how often each next state's learner
// followed, and values an action as
//   immediate + discount * sum over next learners f of P(f) * best value at f,
// where learner 0 (the end of a run) is worth 0. The best values of the next
// learners are read from the vector of all learners when a sample arrives,
// so a lookup needs no other learner.
//
// SimpleMLearning serves strategies without point variables; MLearning keeps
// the immediate values in a refinement tree over the point and the next
// states' best values as seen at the observed next points.

#include "driver/options/verification_options.h"
#include "learning/estimate.h"
#include "learning/refinement_tree.h"

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <vector>

namespace learner {

/// A learner that followed an action: its best value as seen after the action.
struct Follower {
    uint64_t learner = 0;
    qvar_t best;
};

class SimpleMLearning {
public:
    SimpleMLearning() = default;
    SimpleMLearning(const SimpleMLearning&) = default;
    SimpleMLearning& operator=(const SimpleMLearning&) = default;
    virtual ~SimpleMLearning() = default;

    /// The action's value; count: its samples. No value for an unseen action.
    qvar_t lookup(uint64_t action, const double* point, size_t dimension) const;
    /// Best finite value over the actions (restricted to `labels`, ascending,
    /// when `labelCount` > 0); the worst infinity when none.
    double getBestQ(const double* point, bool minimize, const uint64_t* labels, size_t labelCount) const;
    /// One sample: `value` gained by `action`, which led to learners[next]
    /// (0: the end of the run), whose best value is taken over `labels`.
    /// Pre: next < learners.size().
    void addSample(size_t dimension, const double* point, const double* nextPoint, const uint64_t* labels,
                   size_t labelCount, uint64_t action, uint64_t next, double value,
                   const std::vector<SimpleMLearning>& learners, bool minimize, double spread,
                   const LearnerOptions& options);
    /// n tabs and "{", per action "\"number\":value" on its own line, n tabs and "}".
    void print(std::ostream& out, uint32_t indentation, ActionNumbers& numbers,
               const std::vector<SimpleMLearning>& learners) const;

private:
    struct Action {
        uint64_t action = 0;
        qvar_t immediate;
        std::vector<Follower> followers;
        double future = 0.0;  ///< expected best value after the action
    };
    std::vector<Action> actions;  ///< sorted by action
};

class MLearning {
public:
    qvar_t lookup(uint64_t action, const double* point, size_t dimension) const;
    double getBestQ(const double* point, bool minimize, const uint64_t* labels, size_t labelCount) const;
    /// As SimpleMLearning::addSample; the next learner's best value is asked
    /// at `nextPoint`.
    void addSample(size_t dimension, const double* point, const double* nextPoint, const uint64_t* labels,
                   size_t labelCount, uint64_t action, uint64_t next, double value,
                   const std::vector<MLearning>& learners, bool minimize, double spread,
                   const LearnerOptions& options);
    /// n tabs and {"immediate": the tree, "future": per action its expected
    /// best value after it}.
    void print(std::ostream& out, uint32_t indentation, ActionNumbers& numbers,
               const std::vector<MLearning>& learners) const;

private:
    struct Action {
        uint64_t action = 0;
        std::vector<Follower> followers;
        double future = 0.0;
    };
    const Action* find(uint64_t action) const;

    RefinementTree immediate;
    std::vector<Action> actions;  ///< sorted by action
};

}  // namespace learner
