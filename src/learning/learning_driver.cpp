/*
 * Learns a strategy by repeating batches of simulated runs and keeps the best one found. The
 * system, then the job, then start must come before put, which copies the start state, builds a
 * price monitor for a time or step bound and hands both to learn. Each iteration trains on a
 * batch, lets the trainer learn, measures the result with greedy runs and weighs it against the
 * best so far. Too many iterations without improvement, or a batch without a good run, send the
 * trainer back to a snapshot or to nothing. The iteration and reset counters are members because
 * the batch, the weighing and the telemetry all read them.
 */
#include "learning/learning_driver.h"

#include "driver/query_backends.h"
#include "driver/jobs/verification_job.h"
#include "learning/learning_strategy.h"
#include "learning/price_monitor.h"
#include "learning/trainer.h"
#include "model/document/expression.h"
#include "pipeline/property_keys.h"
#include "runtime/errors.h"
#include "zones/exceptions.h"
#include "runtime/evaluation_context.h"
#include "runtime/expressions.h"
#include "runtime/process.h"
#include "runtime/system.h"
#include "runtime/variable.h"
#include "statistical/single_run.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace learning {

namespace {

// As bestValueInReset this means that no evaluation has counted since the last reset; weigh tests
// for it.
constexpr double infinity = std::numeric_limits<double>::infinity();

// Null passes through and means that nothing is imitated. Any other kind of strategy is refused
// while the driver is being constructed, before a run is made.
std::shared_ptr<AbstractLearningStrategy> asLearned(const std::shared_ptr<StrategyInterface>& s)
{
    if (!s) return nullptr;
    auto learned = std::dynamic_pointer_cast<AbstractLearningStrategy>(s);
    if (!learned) throw Bug("Imitation strategy type not supported");
    return learned;
}

}  // namespace

// Both option objects are kept by address and must outlive the driver. `result` may be null;
// otherwise it is written only when learning ends with a best strategy.
ZubaSMC::ZubaSMC(const LearningOptions& learning, const SmcOptions& statistical,
                 std::shared_ptr<StrategyInterface>* result, std::shared_ptr<StrategyInterface> base,
                 std::shared_ptr<StrategyInterface> imitated)
    : options(&learning), statistical(&statistical), imitation(asLearned(imitated)), base(std::move(base)),
      result(result)
{
}

ZubaSMC::~ZubaSMC() = default;

// The system must arrive before the job, since readJob takes the default price and the default
// observations from it. Properties handled here are still passed on to the base.
void ZubaSMC::setProperty(const pipeline::Property& property)
{
    using namespace pipeline;
    if (const auto* v = property.as(keys::SYSTEM)) {
        system = *v;
    } else if (const auto* v = property.as(keys::SILENT)) {
        silent = *v;
    } else if (const auto* v = property.as(keys::JOB)) {
        readJob(**v);
    } else if (const auto* v = property.as(keys::FEEDBACK)) {
        feedback = *v;
    } else if (property.as(keys::STOP) != nullptr) {
        // The flag is kept here as well because the generator does not exist until beginLearning;
        // the loops test this one, so an early stop still holds.
        stopped = true;
        if (generator) generator->stopped = true;
    }
    CompoundFilter::setProperty(property);
}

void ZubaSMC::readJob(AbstractJob& given)
{
    job = given.shared_from_this();
    const LearningQuery& query = job->recordOf<LearningQuery>();
    bound = query.bound.limit;
    timeBounded = query.bound.timed();
    boundClock = query.bound.clock;
    kind = job->query.type;
    goal = query.goal;
    price = query.price;
    probability = query.probability;
    // A missing or constant price cannot tell one run from another by cost, so the system's time
    // clock takes its place. The cast keeps a clock given as the price, whatever isConstant says
    // of it.
    if (system != nullptr && (!price || (price->isConstant() && !dynamic_cast<ClockVariable*>(price.get()))))
        price = system->getClock(static_cast<uint32_t>(system->timeClock))->shared_from_this();
    // Given lists are taken as they are, even when empty, and no defaults are added to them.
    if (query.observationLists) {
        for (const LearningQuery::Observed& o : query.states) {
            stateVariables.push_back(o.expression);
            stateNames.push_back(o.name);
        }
        for (const LearningQuery::Observed& o : query.points) {
            pointVariables.push_back(o.expression);
            pointNames.push_back(o.name);
        }
        return;
    }
    defaultObservations();
}

// Splits what is observed into discrete state variables (locations and integer cells), which form
// the key of a learner, and point variables (clocks and floating-point cells), which a learner
// distinguishes within one key.
void ZubaSMC::defaultObservations()
{
    if (system == nullptr) throw Bug("The learning driver needs its system before its job");
    for (const auto& p : system->processes) {
        if (!p->locationExpression) continue;
        stateVariables.push_back(p->locationExpression);
        stateNames.push_back(p->getName() + ".location");
    }
    // Every cell of an array is observed on its own, named like "a[2]".
    forEachCell(system->intVariables, [&](Variable& v, int32_t cell) {
        // With start position 0, rfind can match only the first character, so this skips names
        // that begin with '#'.
        if (v.getName().rfind('#', 0) == 0) return;
        stateVariables.push_back(v.cellVariable(cell)->shared_from_this());
        stateNames.push_back(v.cellName(cell));
    });
    for (ClockVariable* c : system->clocks) {
        if (c->getName() == "t(0)" || c->getName() == "#t(0)") continue;  // the reference clock
        pointVariables.push_back(c->shared_from_this());
        pointNames.push_back(c->getName());
    }
    forEachCell(system->fpVariables, [&](Variable& v, int32_t cell) {
        pointVariables.push_back(v.cellVariable(cell)->shared_from_this());
        pointNames.push_back(v.cellName(cell));
    });
}

// Needs the job to have been read: `kind` sets the direction, and an empty list of point variables
// asks the factory for a strategy without points. A null strategy from the factory means the
// method is not supported.
void ZubaSMC::start()
{
    CompoundFilter::start();
    const bool minimise = kind == QueryKind::LearnMinimum;
    trainer = makeTrainer(*options, minimise);
    auto strategy = makeLearningStrategy(system, base, options->learningMethod, minimise, pointVariables.empty());
    if (!strategy)
        throw RuntimeException("Learning method %d is not supported yet", static_cast<int>(options->learningMethod));
    trainer->setLearningStrategy(std::move(strategy));
}

// Mixes what is left with what is done: ids 4 and 5 count down, 6 and 7 count up. With 100 total
// runs and 60 remaining, id 7 gives 40.
int64_t ZubaSMC::telemetryValue(int32_t id)
{
    switch (id) {
    case 4: return static_cast<int32_t>(options->maxIterations - iteration);
    case 5: return static_cast<int32_t>(options->maxResetLearning - resets);
    case 6: return static_cast<int32_t>(iterationsInReset);
    case 7: return static_cast<int32_t>(options->totalRuns - remainingRuns);
    default: return 0;
    }
}

// Returns true when some strategy was kept as the best.
bool ZubaSMC::put(ConcreteState* state)
{
    if (system == nullptr || !job || !trainer || state == nullptr)
        throw Bug("A learning driver without its system, job, trainer or state");
    // Each run starts from this copy, so the caller's state is not what the runs work from.
    const ConcreteState start(*state);
    if (timeBounded) {
        uint32_t clock = static_cast<uint32_t>(system->timeClock);
        if (boundClock) clock = static_cast<uint32_t>(boundClock->evaluate(globalEvaluationContext));
        PriceMonitor<TimeBound> monitor(*system, goal, TimeBound{clock, bound}, price);
        return learn(start, monitor);
    }
    // Checked before the cast to unsigned, which would turn -1 into 18446744073709551615 steps.
    if (bound < 0) throw std::logic_error("Step bounds cannot have negative numbers");
    PriceMonitor<StepBound> monitor(*system, goal, StepBound{static_cast<uint64_t>(bound), 0}, price);
    return learn(start, monitor);
}

// Returns the number of good runs. The batch ends when goodRuns of them are found, when totalRuns
// are used up, or on a stop.
template <typename Monitor>
uint64_t ZubaSMC::trainingBatch(const ConcreteState& start, Monitor& monitor)
{
    // Evaluation leaves the trainer greedy, so each batch has to switch that off again.
    trainer->setGreedy(false);
    if (imitation) imitation->setGreedy(true);
    remainingRuns = options->totalRuns;
    uint64_t good = 0;
    if (stopped) return 0;
    while (static_cast<int64_t>(remainingRuns) > 0) {
        // Imitation takes every second run: with 5 total runs, remainingRuns goes 5, 4, 3, 2, 1
        // and the runs at 4 and 2 imitate.
        const bool imitating = imitation && iteration < options->maxImitation && remainingRuns % 2 == 0;
        std::shared_ptr<AbstractLearningStrategy> sampling = imitating ? imitation : trainer->getLearningStrategy();
        // The trainer and the generator must hold the same strategy, because a trainer such as
        // FilterTrainer records a step only when its sampling strategy has a decision pending.
        trainer->setSamplingStrategy(sampling);
        generator->strategy = sampling;
        // One start state; the draw is made all the same.
        (void)random.uniformIndex(0);
        monitor.countRun();
        // Tested before totalRuns grows, so a run that a stop prevents is not reported in the
        // statistics.
        if (stopped) break;
        ++totalRuns;
        trainer->beginRun(start, good, options->totalRuns);
        monitor.recorder = trainer.get();
        runOnce(*generator, start, monitor);
        // A probability objective learns from every run, valued 1 when it
        // reached the goal and 0 when not: the learners' expected values are
        // then the goal's probability, whichever way it is optimised.
        if (monitor.goalReached || probability) {
            const double left = static_cast<double>(options->maxIterations) - static_cast<double>(iteration);
            // The good runs to expect before learning ends or a reset may come. With goodRuns 100,
            // 20 iterations at most, iteration 15 and resetNoBetter 2, it is 100 * min(5, 3) =
            // 300. Doubles keep the sum and the product from wrapping around.
            const double n = static_cast<double>(options->goodRuns) *
                             std::min(left, static_cast<double>(options->resetNoBetter) + 1);
            ++good;
            const double value = probability ? (monitor.goalReached ? 1.0 : 0.0) : monitor.lastPrice;
            // goodRunIndex counts from 0 since the last reset or the end of imitation, and so runs
            // on across batches, unlike `good`.
            trainer->goodRun(*generator->currentState, static_cast<uint64_t>(n), goodRunIndex, value);
            ++goodRunIndex;
            if (good >= options->goodRuns) break;
        } else {
            trainer->badRun();
        }
        --remainingRuns;
        if (stopped) break;
    }
    return good;
}

// Starts a new attempt but leaves the overall best alone. The trainer gets a copy of the snapshot,
// so the snapshot stays untouched for later resets.
void ZubaSMC::reset()
{
    if (snapshot) trainer->setLearningStrategy(std::shared_ptr<AbstractLearningStrategy>(snapshot->copy()));
    else trainer->forget();
    goodRunIndex = 0;
    ++resets;
    iterationsInReset = 0;
    bestGoalCountInReset = 0;
    bestValueInReset = infinity;
    noImprovement = 0;
}

// Opens the phase without imitation from the best strategy so far. It does not add to `resets`, so
// it uses up none of the allowed resets.
void ZubaSMC::endImitation(const std::shared_ptr<AbstractLearningStrategy>& best)
{
    goodRunIndex = 0;
    iterationsInReset = 0;
    if (best) {
        // Two copies are needed: one is kept to return to, the other is changed by further
        // learning.
        snapshot = std::shared_ptr<AbstractLearningStrategy>(best->copy());
        trainer->setLearningStrategy(std::shared_ptr<AbstractLearningStrategy>(snapshot->copy()));
    } else {
        // Nothing reached the goal while imitating: start learning afresh,
        // with no snapshot to come back to.
        trainer->forget();
    }
    bestGoalCountInReset = 0;
    bestValueInReset = infinity;
    noImprovement = 0;
}

// Leaves the loop on a stop, after maxIterations, or once enough resets have been made.
template <typename Monitor>
bool ZubaSMC::learn(const ConcreteState& start, Monitor& monitor)
{
    beginLearning(monitor);
    Best best;
    for (iteration = 0; !stopped && iteration < options->maxIterations; ++iteration) {
        AbstractLearningStrategy& learning = *trainer->getLearningStrategy();
        // Set again in each iteration, because a reset or the end of imitation may have put
        // another strategy object into the trainer.
        learning.setStateVariables(stateVariables, stateNames);
        learning.setPointVariables(pointVariables, pointNames);
        ++iterationsInReset;
        // Without a good run there is nothing to learn from, so the attempt is dropped at once and
        // neither evaluated nor weighed.
        if (trainingBatch(start, monitor) == 0) {
            reset();
        } else {
            trainer->learn();
            weigh(evaluation(start, monitor), best);
        }
        afterIteration(best.strategy);
        // Tested after the iteration, so a limit of 0 resets still allows one iteration.
        if (resets >= options->maxResetLearning) break;
    }
    return finishLearning(best);
}

template <typename Monitor>
void ZubaSMC::beginLearning(Monitor& monitor)
{
    // With the count at 0, the first evaluation that reaches the goal becomes the best whatever
    // its price, except when the fewest goal runs are wanted.
    bestGoalCount = 0;
    bestValue = 0;
    resets = 0;
    iterationsInReset = 0;
    bestGoalCountInReset = 0;
    bestValueInReset = infinity;
    noImprovement = 0;
    // Without a price the trainers value a step by the run's value alone.
    trainer->setObjective(probability ? nullptr : price);
    generator = std::make_unique<TraceGenerator>(*system, statistical->options());
    monitor.job = job;
    monitor.silent = silent;
}

// Measures the strategy as it would be used, with greedy choices and no recorder, so that these
// runs teach the trainer nothing. The average covers only the runs that reached the goal.
template <typename Monitor>
ZubaSMC::Evaluation ZubaSMC::evaluation(const ConcreteState& start, Monitor& monitor)
{
    trainer->setGreedy(true);
    generator->strategy = trainer->getLearningStrategy();
    monitor.recorder = nullptr;
    Evaluation result;
    double sum = 0;
    for (uint64_t r = 0; !stopped && r < options->evalRuns; ++r) {
        monitor.countRun();
        if (stopped) break;
        ++totalRuns;
        runOnce(*generator, start, monitor);
        if (monitor.goalReached) {
            ++result.goalRuns;
            sum += monitor.lastPrice;
        }
    }
    if (result.goalRuns > 0 && !probability) result.average = sum / static_cast<double>(result.goalRuns);
    // Negated so that weigh can take the smaller average as better in both directions: when
    // maximising, an average of 12 becomes -12 and beats -8.
    if (kind == QueryKind::LearnMaximum) result.average = -result.average;
    return result;
}

// Makes two separate comparisons: against the best of all attempts, which decides what is kept,
// and against the best since the last reset, which decides when to give up. With 90 goal runs at
// 12 as the best, 90 at 11 wins and 89 at 1 loses.
void ZubaSMC::weigh(const Evaluation& evaluation, Best& best)
{
    const uint64_t c = evaluation.goalRuns;
    const double average = evaluation.average;
    // minPr wants the fewest runs to the goal; every other objective the
    // most, then the better price.
    const bool fewest = probability && kind == QueryKind::LearnMinimum;
    const bool better = fewest ? (!best.strategy || c < bestGoalCount)
                               : (c > bestGoalCount || (c == bestGoalCount && bestValue > average));
    if (better) {
        bestGoalCount = c;
        bestValue = average;
        // A copy, because the trainer goes on changing its own strategy in later iterations.
        best.strategy = std::shared_ptr<AbstractLearningStrategy>(trainer->getLearningStrategy()->copy());
        best.resets = resets;
        best.iteration = iteration;
        best.iterationsInReset = iterationsInReset;
    }
    // For the fewest goal runs, the infinity marks the first evaluation after a reset, which then
    // counts as an improvement. For the other objectives, an evaluation that never reached the
    // goal is no improvement.
    const bool improved = fewest ? (std::isinf(bestValueInReset) || c < bestGoalCountInReset)
                                 : (c > 0 && (c > bestGoalCountInReset ||
                                              (c == bestGoalCountInReset && bestValueInReset > average)));
    if (improved) {
        bestGoalCountInReset = c;
        bestValueInReset = average;
        noImprovement = 0;
    } else {
        ++noImprovement;
    }
}

// With maxImitation 10, the end of iteration 9 closes the imitation. In iterations 0 to 8 a lack
// of improvement causes no reset, though a batch without good runs still does.
void ZubaSMC::afterIteration(const std::shared_ptr<AbstractLearningStrategy>& best)
{
    const bool lastImitating = imitation && iteration + 1 == options->maxImitation;
    const bool imitatingOn = imitation && iteration + 1 < options->maxImitation;
    if (lastImitating) endImitation(best);
    else if (noImprovement >= options->resetNoBetter && !imitatingOn) reset();
}

// Reports, hands over the best strategy and answers whether there is one. The iteration is counted
// from 0, so one is added: a best found in the first iteration reports 1.
bool ZubaSMC::finishLearning(const Best& best)
{
    if (feedback != nullptr)
        *feedback = best.strategy ? statistics(best.resets, best.iterationsInReset, best.iteration + 1)
                                  : statistics(0, 0, 1);
    if (best.strategy) {
        // The best strategy goes in before setGreedy is called, and `result` then shares that same
        // object with the trainer.
        trainer->setLearningStrategy(best.strategy);
        trainer->setGreedy(true);
        if (result != nullptr) *result = best.strategy;
    }
    imitation.reset();
    snapshot.reset();
    bool answer = best.strategy != nullptr;
    // The sink gets the address of a local variable, which is valid only during this call.
    if (sink != nullptr) sink->put(&answer);
    return answer;
}

// The run count covers all training and evaluation runs, while the other three numbers describe
// the moment the best strategy was found.
std::string ZubaSMC::statistics(uint64_t resetsAtBest, uint64_t iterationsInResetAtBest, uint64_t iterations) const
{
    std::string text = "(";
    text += std::to_string(totalRuns);
    text += " runs)\nLearning statistics for best strategy: \n\tNumber of resets: ";
    text += std::to_string(resetsAtBest);
    text += "\n\tNumber of iterations in last reset: ";
    text += std::to_string(iterationsInResetAtBest);
    text += "\n\tNumber of iterations in total: ";
    text += std::to_string(iterations);
    text += "\n\n";
    return text;
}

// The driver keeps the address of options.learning, so `options` must live as long as the driver,
// and so must `statistical`.
std::unique_ptr<pipeline::Filter<ConcreteState, bool>> makeLearningDriver(
    const VerificationOptions& options, const SmcOptions& statistical, std::shared_ptr<StrategyInterface>* result,
    std::shared_ptr<StrategyInterface> base, std::shared_ptr<StrategyInterface> imitated)
{
    return std::make_unique<ZubaSMC>(options.learning, statistical, result, std::move(base), std::move(imitated));
}

}  // namespace learning
