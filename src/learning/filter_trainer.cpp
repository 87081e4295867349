/*
 * Records the decisions of a run and turns them into samples for learning. During a run
 * setTransition stores a step for each controllable transition that follows a fresh choice;
 * goodRun then gives the steps their values and files them into filters by state key; learn passes
 * the filters' samples to the learning strategy. Split filters take a separate path that also
 * works on the strategy's split clouds.
 */
#include "learning/filter_trainer.h"

#include "learning/learned_strategy.h"
#include "learning/learning_strategy.h"
#include "runtime/edge.h"
#include "runtime/expression.h"
#include "runtime/transition.h"

#include <type_traits>

namespace learning {

namespace {

template <class F>
constexpr bool isSplit = std::is_same_v<F, SplitFilter<HeapFilter>> || std::is_same_v<F, SplitFilter<SweepFilter>>;

// Names the filter type inside a split filter. The primary template stays undefined, as only split
// filters ask for it.
template <class F>
struct Leaf;
template <class H>
struct Leaf<SplitFilter<H>> {
    using type = H;
};

}  // namespace

template <class F>
void FilterTrainer<F>::setTransition(Edge* const* edges, const ConcreteState& state)
{
    if (edges == nullptr || !Transition::isControllable(Transition::view(edges))) return;
    if (!samplingStrategy || !learningStrategy) return;
    // A choice is pending if an edge is set or the strategy waited; without one there is no
    // decision to record.
    if (samplingStrategy->lastChoice.edge == nullptr && !samplingStrategy->waited) return;
    RecordedStep step{evaluateObservations(state, learningStrategy->stateVariables),
                      withPoints ? evaluateObservations(state, learningStrategy->pointVariables) : ValueVector{},
                      representativeEdge(samplingStrategy->lastChoice.edge), 0.0};
    if (!globalPrice() && price) step.price = observationValue(state, *price);
    // Interning must come before the step is moved away below.
    interned.intern(step.key);
    interned.intern(step.point);
    // Consumes the choice, so that a following transition does not record it again.
    samplingStrategy->lastChoice.edge = nullptr;
    samplingStrategy->waited = false;
    steps.push_back(std::move(step));
}

template <class F>
void FilterTrainer<F>::goodRun(const ConcreteState&, uint64_t, uint64_t, double v)
{
    const uint64_t capacity = options->runsPerState;
    auto* splitLearners = dynamic_cast<LearningStrategy<SplitCloud>*>(learningStrategy.get());
    while (!steps.empty()) {
        const RecordedStep& s = steps.back();
        // Unless the price is global, a step is charged only for what came after it: a final 30
        // with 12 at the decision gives 18.
        const double value = globalPrice() ? v : v - s.price;
        F& filter = filters[s.key];
        if constexpr (isSplit<F>) {
            SplitCloud* root = splitLearners != nullptr ? &(*splitLearners)[s.key] : nullptr;
            filter.route(root, s.point, s.action, capacity, minimise, value);
        } else {
            filter.add(s.point, s.action, capacity, minimise, value);
        }
        // `s` refers to this element, so it is removed only after its last use. Steps are thus
        // handled last first, and none remain for the next run.
        steps.pop_back();
    }
}

template <class F>
void FilterTrainer<F>::learn()
{
    if (!learningStrategy) return;
    const uint64_t capacity = options->runsPerState;
    if constexpr (isSplit<F>) {
        auto* splitLearners = dynamic_cast<LearningStrategy<SplitCloud>*>(learningStrategy.get());
        if (splitLearners == nullptr) return;  // no split clouds to mirror
        splitAndLearn<typename Leaf<F>::type>(
            filters, capacity, minimise,
            [splitLearners](const ValueVector& key) -> SplitCloud& { return (*splitLearners)[key]; }, random);
    } else {
        for (auto& [key, filter] : filters) {
            // The filter is finished before its samples are read.
            filter.finish(capacity, minimise);
            learningStrategy->updateDistribution(key, filter.samples());
        }
        // The next round then starts from newly recorded runs only.
        filters.clear();
    }
}

template <class F>
void FilterTrainer<F>::forget()
{
    if (learningStrategy) learningStrategy->forget();
    filters.clear();
    interned.clear();
}

// The member templates are defined here, so other sources can link only these four; a new filter
// type needs a line here and, if split, a place in isSplit.
template class FilterTrainer<HeapFilter>;
template class FilterTrainer<SweepFilter>;
template class FilterTrainer<SplitFilter<HeapFilter>>;
template class FilterTrainer<SplitFilter<SweepFilter>>;

}  // namespace learning
