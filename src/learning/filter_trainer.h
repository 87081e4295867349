#pragma once
// FilterTrainer<F>: the trainer of the sample-cloud methods (0 covariance,
// 1 splitting, 2 logistic regression, 3 naive). The steps of a good run go,
// per state key, into run filters F that keep the best samples; at the end of
// a batch each filter hands what it kept to the cloud of its state key. F is
// HeapFilter or SweepFilter (the filters then last one batch), or a
// SplitFilter of either for the splitting method (the filter trees then
// mirror the split clouds and last until the trainer forgets).
//
// The value of a sample is the price still to come after its step (the run's
// price less the price at the step). Under the global filter every step records the
// price 0, so every sample carries the run's whole price; the split trainers
// do the same there.

#include "learning/run_filter.h"
#include "learning/split_filter.h"
#include "learning/trainer.h"

#include <deque>

namespace learning {

template <class F>
class FilterTrainer final : public Trainer {
public:
    /// `withPoints`: steps record the point variables (false: empty points).
    /// The options must outlive the trainer.
    FilterTrainer(const LearningOptions& options, bool minimise, bool withPoints)
        : options(&options), minimise(minimise), withPoints(withPoints)
    {
        filters.max_load_factor(1.0);
    }

    /// Records a step when every edge is controllable and the sampling
    /// strategy has a pending decision (which is then cleared).
    void setTransition(Edge* const* edges, const ConcreteState& state) override;
    /// Heap and sweep filters: each finishes and its state's cloud learns;
    /// then they go. Split filters: splitAndLearn; they stay.
    void learn() override;
    /// The learning strategy forgets; the filters and the interned keys go.
    void forget() override;
    void beginRun(const ConcreteState&, uint64_t, uint64_t) override {}
    /// The steps, from the last, become samples of their state keys' filters.
    void goodRun(const ConcreteState& final, uint64_t plannedGoodRuns, uint64_t goodRunIndex, double price) override;
    void badRun() override { steps.clear(); }

    const FilterMap<F>& getFilters() const { return filters; }
    size_t stepCount() const { return steps.size(); }

private:
    struct RecordedStep {
        ValueVector key;
        ValueVector point;     ///< empty without withPoints
        Edge* action;          ///< representative edge; null: waiting
        double price;          ///< 0 under "filter" 2
    };

    bool globalPrice() const { return options->filter == LearningFilter::global; }

    const LearningOptions* options;
    bool minimise;
    FilterMap<F> filters;
    InternSet interned;
    std::deque<RecordedStep> steps;
    bool withPoints;
};

extern template class FilterTrainer<HeapFilter>;
extern template class FilterTrainer<SweepFilter>;
extern template class FilterTrainer<SplitFilter<HeapFilter>>;
extern template class FilterTrainer<SplitFilter<SweepFilter>>;

}  // namespace learning
