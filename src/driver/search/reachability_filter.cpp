#include "driver/search/reachability_filter.h"

#include "driver/search/clock_growth.h"
#include "driver/search/filter_registry.h"
#include "driver/traces/symbolic_trace.h"
#include "driver/jobs/verification_job.h"
#include "driver/search/widening_cycles.h"
#include "pipeline/basic_filters.h"
#include "pipeline/delay_filter.h"
#include "pipeline/extrapolation_filters.h"
#include "pipeline/property_keys.h"
#include "runtime/clock_expressions.h"
#include "runtime/errors.h"
#include "runtime/symbolic_contexts.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "storage/passed_waiting_list.h"
#include "zones/bound.h"
#include "zones/mingraph.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>

using namespace pipeline;

// ---- checker stages ----------------------------------------------------------

void ReachabilitySup::setProperty(const pipeline::Property& property)
{
    if (auto* feedback = property.as(keys::SUP_FEEDBACK)) {
        results = *feedback;
    } else if (auto* given = property.as(keys::JOB)) {
        job = *given ? (*given)->shared_from_this() : nullptr;
        clockBounds.assign(job ? job->expressionCount() : 0, 0);
        for (size_t i = 1; i < clockBounds.size(); ++i)
            clockBounds[i] = dynamic_cast<AbstractClockBoundsExpr*>(job->expression(i).get()) != nullptr;
    } else if (auto* strategy = property.as(keys::STRATEGY)) {
        underStrategy = *strategy != nullptr;
    }
}

void ReachabilitySup::requireInputs() const
{
    if (!job) throw Bug("A bound query's stage needs its job (verifier:JOB)");
    if (results == nullptr && job->expressionCount() > 1)
        throw Bug("A bound query's stage needs the records of its expressions (verifier:SUP_FEEDBACK)");
}

bool ReachabilitySup::condition(SymbolicState* state)
{
    bool holds;
    try {
        SymbolicEvalContext context(state);
        holds = job->expression(0)->evaluate(context) != 0;
    } catch (...) {
        SymbolicState::recycle(state);
        throw;
    }
    if (!holds) SymbolicState::recycle(state);
    return holds;
}

namespace {
/// Raw bounds of a clock ordered as the values they start and end at: a
/// lower bound x >= c (raw 2c + 1) before x > c (raw 2c), an upper bound
/// x < c (raw 2c) before x <= c (raw 2c + 1), all on one scale of half
/// steps where c is 2c and the values between c and c + 1 are 2c + 1.
int32_t lowerStep(int32_t raw) { return raw ^ 1; }
int32_t upperStep(int32_t raw) { return raw - 1; }

/// The state, its condition met, holds valuations from which time may pass
/// for ever with the condition holding: every clock of the zone then grows
/// without limit. Why this holds on an extrapolated zone: each of its
/// valuations is simulated by a reachable one (the extrapolations keep every
/// constant of the model and of the condition), and a valuation that can
/// delay by d with the invariants and the condition holding has a simulating
/// one that can too, with the condition holding, its clocks d larger. A
/// location that stops time, an urgent synchronisation, stopwatches or a
/// strategy (which decides the delays) rule it out.
bool letsTimeRunFree(const SymbolicState& state, Expression& condition, bool underStrategy)
{
    const System* system = state.getSystem();
    if (underStrategy || system->hasStopwatches || state.isTimeBlocked() || state.hasEnabledUrgentTransition())
        return false;
    SymbolicState* probe = state.copy();
    bool free = false;
    try {
        probe->delay();
        SymbolicEvalContext context(probe);
        if (system->checkInvariants(context, nullptr) && condition.evaluate(context) != 0) {
            const dbm::cindex_t dim = probe->zone.getDimension();
            for (const dbm::dbm_t& zone : probe->zone) {
                bool open = true;
                for (dbm::cindex_t i = 1; i < dim && open; ++i) open = zone(i, 0) == dbm::dbm_LS_INFINITY;
                free = free || open;
            }
        }
    } catch (...) {
        SymbolicState::recycle(probe);
        throw;
    }
    SymbolicState::recycle(probe);
    return free;
}

/// The record learns that the state holds values above its threshold; the
/// first few such states are kept as witnesses.
void passedThreshold(BoundResult& record, const SymbolicState& state)
{
    record.above = true;
    if (state.storeIndex >= 0 && record.witnesses.size() < BoundResult::keptWitnesses)
        record.witnesses.push_back(state.storeIndex);
}

/// Narrows each record by the values of the state: from below (sup) or above
/// (inf). True when the state goes on to end the search: only a query with a
/// condition alone ends at its first state. A value settled at the top of its
/// range ends nothing: the rest of the space may still fail as the plain search
/// of it would (an overflow, say), and the query must say so as that one does.
/// A clock read up to a threshold gives a supremum above it only where time
/// runs free; elsewhere the record learns that values lie above it.
template <bool Upper>
bool narrow(AbstractJob& job, BoundResult* results, const std::vector<uint8_t>& clocks, Successor* s,
            bool underStrategy)
{
    const size_t n = job.expressionCount();
    std::optional<bool> free;  // asked once, where a value passed its threshold
    try {
        SymbolicEvalContext context(s->state);
        for (size_t i = 1; i < n; ++i) {
            auto& set = results[i - 1].intervals;
            int32_t v = job.expression(i)->evaluate(context);
            if (set.empty()) continue;
            // An unbounded supremum has nothing more to learn.
            if (Upper && results[i - 1].unbounded) continue;
            if (Upper && results[i - 1].threshold != BoundResult::noThreshold && i < clocks.size() &&
                clocks[i] != 0 && v > dbm::dbm_bound_le(results[i - 1].threshold)) {
                if (!free) free = letsTimeRunFree(*s->state, *job.expression(0), underStrategy);
                if (*free) {
                    v = dbm::dbm_LS_INFINITY;
                    results[i - 1].unbounded = true;
                } else {
                    passedThreshold(results[i - 1], *s->state);
                    v = dbm::dbm_bound_le(results[i - 1].threshold);
                }
            }
            if (Upper) {
                if (v >= set.front().first) {
                    // Keep only the values at or above v.
                    while (!set.empty() && set.front().second < v) set.erase(set.begin());
                    if (!set.empty() && set.front().first < v) set.front().first = v;
                    results[i - 1].known = true;
                }
            } else if (i < clocks.size() && clocks[i] != 0) {
                // Lower bounds of a clock: x >= c lies below x > c.
                const int32_t at = lowerStep(v);
                if (at <= lowerStep(set.back().second)) {
                    while (!set.empty() && lowerStep(set.back().first) > at) set.pop_back();
                    if (!set.empty() && lowerStep(set.back().second) > at) set.back().second = v;
                    results[i - 1].known = true;
                }
            } else {
                if (v <= set.back().second) {
                    while (!set.empty() && set.back().first > v) set.pop_back();
                    if (!set.empty() && set.back().second > v) set.back().second = v;
                    results[i - 1].known = true;
                }
            }
        }
    } catch (...) {
        SymbolicState::recycle(s->state);
        throw;
    }
    return n <= 1;
}
}  // namespace

bool ReachabilitySup::put(Successor* s)
{
    if (s == nullptr) return sink->put(nullptr);
    if (!condition(s->state)) return false;
    if (!narrow<true>(*job, results, clockBounds, s, underStrategy)) {
        SymbolicState::recycle(s->state);
        return false;
    }
    return sink->put(s);
}

bool ReachabilityInf::put(Successor* s)
{
    if (s == nullptr) return sink->put(nullptr);
    if (!condition(s->state)) return false;
    if (!narrow<false>(*job, results, clockBounds, s, underStrategy)) {
        SymbolicState::recycle(s->state);
        return false;
    }
    return sink->put(s);
}

void ReachabilityBounds::add(std::vector<std::pair<int32_t, int32_t>>& list, int32_t lo, int32_t hi, bool clock)
{
    if (clock) {
        // On the scale of half steps the integer rule below is the one for
        // sets of values: [0,3) and [3,5] join, [0,3) and (3,5] stay apart.
        for (auto& [a, b] : list) a = lowerStep(a), b = upperStep(b);
        add(list, lowerStep(lo), upperStep(hi));
        for (auto& [a, b] : list) a = lowerStep(a), b = b + 1;
        return;
    }
    auto at = std::lower_bound(list.begin(), list.end(), lo,
                               [](const std::pair<int32_t, int32_t>& i, int32_t v) { return i.first < v; });
    // The interval before may overlap or touch the new one.
    if (at != list.begin() && static_cast<int64_t>(std::prev(at)->second) + 1 >= lo) --at;
    auto end = at;
    while (end != list.end() && static_cast<int64_t>(end->first) <= static_cast<int64_t>(hi) + 1) {
        lo = std::min(lo, end->first);
        hi = std::max(hi, end->second);
        ++end;
    }
    at = list.erase(at, end);
    list.insert(at, {lo, hi});
}

bool ReachabilityBounds::put(Successor* s)
{
    if (s == nullptr) return true;
    if (!condition(s->state)) return false;
    try {
        SymbolicEvalContext context(s->state);
        const size_t n = job->expressionCount();
        std::optional<bool> free;  // asked once, where a value passed its threshold
        for (size_t i = 1; i < n; ++i) {
            std::shared_ptr<Expression> e = job->expression(i);
            BoundResult& record = results[i - 1];
            if (auto* clock = dynamic_cast<ClockBoundsExpr*>(e.get())) {
                auto [lo, hi] = clock->get_bounds(context);
                if (lo <= hi) {
                    // As for a supremum (see narrow).
                    // Once unbounded, the values above the threshold are all taken as reached.
                    if (!record.unbounded && record.threshold != BoundResult::noThreshold &&
                        hi > dbm::dbm_bound_le(record.threshold)) {
                        if (!free) free = letsTimeRunFree(*s->state, *job->expression(0), underStrategy);
                        if (*free) {
                            hi = dbm::dbm_LS_INFINITY;
                            record.unbounded = true;
                        } else {
                            passedThreshold(record, *s->state);
                        }
                    }
                    add(record.intervals, lo, hi, true);
                    record.known = true;
                }
            } else {
                const int32_t v = e->evaluate(context);
                add(record.intervals, v, v);
                record.known = true;
            }
        }
    } catch (...) {
        SymbolicState::recycle(s->state);
        throw;
    }
    // The whole space is explored, full lists or not (see narrow).
    SymbolicState::recycle(s->state);
    return false;
}

// ---- the search ----------------------------------------------------------------

template <typename T>
T* ReachabilityFilter::make(const char* name)
{
    T* typed = pipeline::made<T>(registry, name);
    if (typed != nullptr) add(typed);
    return typed;
}

namespace {
/// Depth first over exact zones, where a widening cycle's last end may stand
/// in for a successor (see driver/search/widening_cycles.h) and revisits may
/// wait: not with a sweep line, which forgets states by progress, nor over
/// approximated or hashed zones.
bool exactDepthFirst(const SearchContext& context)
{
    const VerificationOptions& o = context.options;
    const bool exact =
        o.stateRepresentation == StateRepresentation::dbm || o.stateRepresentation == StateRepresentation::compactDbm;
    const bool sweepLine = !context.settings.disableSweepLine && context.system != nullptr &&
                           !context.system->progressMeasures.empty();
    const bool depthFirst =
        o.searchOrder == SearchOrder::depthFirst || o.searchOrder == SearchOrder::randomDepthFirst;
    return exact && depthFirst && !sweepLine;
}
}  // namespace

ReachabilityFilter::ReachabilityFilter(const SearchContext& context)
    : registry(&context.registry),
      dumpStates(context.settings.dumpState),
      cycleSpan(exactDepthFirst(context) ? context.settings.cycleSpan : 0),
      deferRevisits(exactDepthFirst(context) && context.settings.deferRevisits)
{
    using namespace filter_names;
    progress = make<Filter<SymbolicState, SymbolicState>>(PROGRESS_FILTER);
    transitions = make<Filter<SymbolicState, Successor>>(TRANSITION_FILTER);
    copy = make<Filter<Successor, Successor>>(COPY_FILTER);
    successors = make<Filter<Successor, Successor>>(SUCCESSOR_FILTER);
    distance = make<Filter<Successor, Successor>>(DISTANCE_FILTER);
    sorting = make<pipeline::SortingFilter>(SORTING_FILTER);
    traceStoreFilter = make<Filter<Successor, Successor>>(TRACESTORE_FILTER);
    delay = make<Filter<Successor, Successor>>(DELAY_FILTER);
    canonize = make<Filter<Successor, Successor>>(CANONIZE_FILTER);
    symmetry = make<Filter<Successor, Successor>>(SYMMETRY_FILTER);
    extrapolation = make<Filter<Successor, Successor>>(EXTRAPOLATION_FILTER);
    passedWaiting = make<storage::PassedWaitingList>(PASSED_WAITING_LIST);
    query = make<Filter<Successor, Successor>>(QUERY_FILTER);
    expansion = make<Filter<SymbolicState, Successor>>(EXPANSION_FILTER);
    supStage = new ReachabilitySup();
    add(supStage);
    infStage = new ReachabilityInf();
    add(infStage);
    boundsStage = new ReachabilityBounds();
    add(boundsStage);
    growth = std::make_unique<ClockGrowthFilter>();
}

ReachabilityFilter::~ReachabilityFilter()
{
    dropTargets();
    if (restartFrom != nullptr) SymbolicState::recycle(restartFrom);
}

bool ReachabilityFilter::TargetQueue::put(Successor* successor)
{
    if (successor == nullptr) return output->put(nullptr);
    Successor kept = *successor;
    if (kept.transition) kept.transition = Transition::intern(kept.transition.data());
    held.push_back(std::move(kept));
    return true;
}

void ReachabilityFilter::setProperty(const pipeline::Property& property)
{
    if (auto* reason = property.as(keys::STOP)) {
        stopReason = *reason ? *reason : "";
    } else if (auto* expression = property.as(keys::EXPRESSION)) {
        target = *expression ? (*expression)->shared_from_this() : nullptr;
    } else if (auto* state = property.as(keys::REACHEDSTATE)) {
        if (*state != nullptr && dumpStates) {
            std::cerr << "Reached:" << std::endl;
            (*state)->print(std::cerr) << std::endl;
        }
    } else if (auto* cost = property.as(keys::MINCOST)) {
        if (dumpStates) std::cerr << "cost=" << *cost << std::endl;
    } else if (auto* given = property.as(keys::SYSTEM)) {
        system = *given ? (*given)->shared_from_this() : nullptr;
    } else if (const ExtrapolationInfo* given = property.as(keys::EXPRESSION_INFO)) {
        extrapolationInfo = *given;
    } else if (auto* check = property.as(keys::CHECKTRACE)) {
        checkTraces = *check;
    } else if (auto* store = property.as(keys::TRACESTORE)) {
        traceStore = *store;
        haveTraceStore = traceStore != nullptr;
    } else if (auto* targeted = property.as(keys::TARGET_ORDER)) {
        targetOrder = *targeted;
    } else if (auto* given = property.as(keys::JOB)) {
        job = *given ? (*given)->shared_from_this() : nullptr;
        const std::optional<QueryKind> kind = job ? std::optional(job->query.type) : std::nullopt;
        sup = kind == QueryKind::Supremum;
        inf = kind == QueryKind::Infimum;
        bounds = kind == QueryKind::ValueBounds;
    } else if (auto* given = property.as(keys::STRATEGY)) {
        if (*given != strategy) {
            strategy = *given;
            if (passedWaiting) passedWaiting->clear();
        }
    }
    setPropertyAll(elements, property);
}

void ReachabilityFilter::start()
{
    // Without these the search cannot run at all.
    if (transitions == nullptr) throw Bug("The reachability search needs a transition filter");
    if (delay == nullptr) throw Bug("The reachability search needs a delay filter");
    if (passedWaiting == nullptr) throw Bug("The reachability search needs a passed-waiting list");
    if (progress == nullptr) throw Bug("The reachability search needs a progress filter");
    if (!system) throw Bug("The reachability search needs its system (verifier:SYSTEM)");
    if (checkTraces && !haveTraceStore)
        throw Bug("Checking traces needs the search's trace store (verifier:TRACESTORE)");
    Filter<Successor, Successor>* checker = sup      ? static_cast<Filter<Successor, Successor>*>(supStage)
                                            : inf    ? infStage
                                            : bounds ? boundsStage
                                                     : query;
    const bool boundQuery = sup || inf || bounds;
    if (boundQuery) {
        static_cast<ReachabilitySup*>(checker)->requireInputs();
        if (!extrapolationInfo)
            throw Bug("A bound query's search needs the extrapolation of its query (verifier:EXPRESSION_INFO)");
        growth->begin(*system, *job, traceStore, *extrapolationInfo);
    }

    if (sorting != nullptr) {
        observed = std::make_unique<pipeline::ObservableFilter<SymbolicState>>(sorting);
        observed->setSink(transitions);
        progress->setSink(observed.get());
    } else {
        progress->setSink(transitions);
    }
    Filter<Successor, Successor>* last = nullptr;
    auto link = [&](Filter<Successor, Successor>* f) {
        if (f == nullptr) return;
        if (last == nullptr)
            transitions->setSink(f);
        else
            last->setSink(f);
        last = f;
    };
    link(copy);
    link(successors);
    if (targetOrder) link(distance);
    link(sorting);
    if (haveTraceStore) link(traceStoreFilter);
    link(delay);
    link(canonize);
    link(symmetry);
    link(extrapolation);
    if (boundQuery) link(growth.get());
    // A cost decides coverage beside the zone, which the widening test does
    // not weigh; the workers' searches hand successors to their outlet; a
    // bound query's growth stage frees clocks by the stored path, which a
    // followed cycle would skip.
    cycles.reset();
    if (cycleSpan > 0 && outlet == nullptr && !boundQuery && system->stateCost() == nullptr) {
        cycles = std::make_unique<WideningCycles>(system.get(), cycleSpan, progress, stopReason);
        cycles->setSink(passedWaiting);
    }
    pipeline::Sink<Successor>* stored = outlet    ? outlet
                                        : cycles ? static_cast<Sink<Successor>*>(cycles.get())
                                                 : passedWaiting;
    if (last == nullptr)
        transitions->setSink(stored);
    else
        last->setSink(stored);
    // The delay may skip the rows the LU extrapolation empties only when the
    // canonical pass-through alone stands between them. The elements come by
    // name from the registry: only the kinds that can do it together do.
    if (auto* d = dynamic_cast<pipeline::DelayFilter*>(delay)) {
        const bool adjacent = symmetry == nullptr &&
                              (canonize == nullptr || dynamic_cast<pipeline::CanonizeZoneFilter*>(canonize) != nullptr);
        d->extrapolatedBy(adjacent ? dynamic_cast<pipeline::LULocalExtrapolationFilter*>(extrapolation) : nullptr);
    }
    // The loop below ignores put's answers and flushes after every expansion.
    passedWaiting->setProperty(pipeline::Property(keys::HOLD_SUCCESSORS, true));
    // Only the order changes, so any search may; kept to the one-thread
    // search without a cost (a cost weighs in coverage). A bound query's
    // growth stage reads the stored path through the trace records, whatever
    // the order.
    passedWaiting->setProperty(pipeline::Property(
        keys::DEFER_REVISITS, deferRevisits && outlet == nullptr && system && system->stateCost() == nullptr));

    dropTargets();
    targets.output = sink;
    Sink<Successor>* output = checkTraces ? static_cast<Sink<Successor>*>(&targets) : sink;
    afterList = checker != nullptr ? static_cast<Sink<Successor>*>(checker) : output;
    if (checker != nullptr) {
        checker->setSink(output);
        if (expansion) expansion->setSink(checker);
    }
    passedWaiting->setSink(afterList);
    startAll(elements);
}

SymbolicState* ReachabilityFilter::load(storage::SymbolicStateReference* reference, std::vector<uint32_t>* stored)
{
    SymbolicState* state = SymbolicState::create(system.get());
    try {
        if (stored == nullptr) {
            reference->getState(*state);
        } else if (const uint32_t* words = reference->getStateStored(*state)) {
            // Copied before the update, which may delete the state's zone.
            stored->assign(words, words + dbm::mingraph_size(words));
        }
    } catch (...) {
        SymbolicState::recycle(state);
        throw;
    }
    return state;
}

bool ReachabilityFilter::put(Successor* initial)
{
    stopReason.reset();
    dropTargets();
    restartPending = false;
    unconfirmed = false;
    if (restartFrom != nullptr) SymbolicState::recycle(restartFrom);
    restartFrom = checkTraces ? initial->state->clone() : nullptr;
    outgrewBudget = false;
    explored = 0;
    if (expansion) {
        // The enumerator keeps the state table from growing while it lives, so
        // it must be gone before the search proper starts.
        std::unique_ptr<Source<storage::SymbolicStateReference*>> stored(passedWaiting->getStates());
        storage::SymbolicStateReference* reference = nullptr;
        while (stored && !stopReason && stored->get(&reference)) {
            SymbolicState* state = load(reference);
            reference->update(false);
            expansion->put(state);
            passedWaiting->flush();
            if (checkTraces) confirmTargets();
        }
        if (stopReason) {
            SymbolicState::recycle(initial->state);
            return true;
        }
    }

    initial->state->userTag = 1;
    delay->put(initial);
    passedWaiting->flush();
    if (checkTraces) confirmTargets();

    storage::SymbolicStateReference* reference = nullptr;
    while (!stopReason) {
        if (restartPending) {
            startOver();
            continue;
        }
        if (!passedWaiting->get(&reference)) break;
        SymbolicState* state = load(reference);
        reference->update(state->userTag == 0);
        ++explored;
        if (cycles) cycles->enter(*state, passedWaiting->orderSize());
        progress->put(state);
        if (cycles) cycles->release();
        passedWaiting->flush();
        if (checkTraces) confirmTargets();
        if (stopReason) {
            break;
        } else if ((stateBudget != 0 && passedWaiting->stateCount() > stateBudget) ||
                   (exploredBudget != 0 && explored > exploredBudget)) {
            outgrewBudget = true;
            break;
        }
    }
    return true;
}

void ReachabilityFilter::beginSteps() { stopReason.reset(); }

void ReachabilityFilter::inject(Successor* initial)
{
    initial->state->userTag = 1;
    delay->put(initial);
    passedWaiting->flush();
}

void ReachabilityFilter::accept(Successor* successor) { passedWaiting->put(successor); }

void ReachabilityFilter::flushList() { passedWaiting->flush(); }

bool ReachabilityFilter::step()
{
    if (stopReason) return false;
    storage::SymbolicStateReference* reference = nullptr;
    if (!passedWaiting->get(&reference)) return false;
    SymbolicState* state = load(reference);
    reference->update(state->userTag == 0);
    progress->put(state);
    passedWaiting->flush();
    return true;
}

SymbolicState* ReachabilityFilter::take(std::vector<uint32_t>& stored)
{
    stored.clear();
    if (stopReason || passedWaiting->atLevelEnd()) return nullptr;
    storage::SymbolicStateReference* reference = nullptr;
    if (!passedWaiting->get(&reference)) return nullptr;
    SymbolicState* state = load(reference, &stored);
    reference->update(state->userTag == 0);
    return state;
}

void ReachabilityFilter::expand(SymbolicState* state)
{
    progress->put(state);
    passedWaiting->flush();
}

bool ReachabilityFilter::atLevelEnd() { return passedWaiting->atLevelEnd(); }

uint64_t ReachabilityFilter::levelLeft() { return passedWaiting->levelLeft(); }

void ReachabilityFilter::openLevel() { passedWaiting->openLevel(); }

uint64_t ReachabilityFilter::waitingStates() { return passedWaiting->size(); }

void ReachabilityFilter::passStored(Successor* successor)
{
    if (afterList != nullptr) {
        afterList->put(successor);
    } else {
        SymbolicState::recycle(successor->state);
        successor->state = nullptr;
    }
}

void ReachabilityFilter::confirmTargets()
{
    while (!targets.held.empty()) {
        Successor target = targets.held.back();
        targets.held.pop_back();
        bool stands = false;
        try {
            stands = !stopReason && !restartPending && confirm(target.state);
        } catch (...) {
            SymbolicState::recycle(target.state);
            throw;
        }
        if (stands)
            sink->put(&target);
        else
            SymbolicState::recycle(target.state);
    }
}

bool ReachabilityFilter::confirm(SymbolicState* target)
{
    if (traceStore == nullptr) return true;
    SymbolicState* initialState = system->initialSymbolicState();
    bool stands;
    try {
        Frontier l1;
        std::shared_ptr<Path> path = reconstructTrace(*registry, *initialState,
                                                      traceStore->getTrace(target->storeIndex), this->target, &l1);
        stands = path != nullptr;
        if (!stands) {
            // The hull made the target up somewhere on the way to the step
            // the replay failed at (l1 holds the states it failed from), or
            // in the target's own part when the replay got there but missed
            // the target: those parts, from the initial state on.
            bool refined = passedWaiting->keepExact(*target);
            for (const auto& node : l1)
                for (Path* p = node.get(); p != nullptr; p = p->prev.get())
                    refined = passedWaiting->keepExact(*p->state) || refined;
            restartPending = refined;
            unconfirmed = unconfirmed || !refined;
            stands = !refined;
        }
    } catch (...) {
        SymbolicState::recycle(initialState);
        throw;
    }
    SymbolicState::recycle(initialState);
    return stands;
}

void ReachabilityFilter::startOver()
{
    restartPending = false;
    dropTargets();
    passedWaiting->clear();
    Successor again{restartFrom->clone(), emptyTransition(), nullptr};
    again.state->userTag = 1;
    delay->put(&again);
    passedWaiting->flush();
    confirmTargets();
}

void ReachabilityFilter::dropTargets()
{
    for (Successor& held : targets.held) SymbolicState::recycle(held.state);
    targets.held.clear();
}

uint64_t ReachabilityFilter::storedStates() const { return passedWaiting ? passedWaiting->stateCount() : 0; }

std::unique_ptr<Connectable> makeReachabilityFilter(const SearchContext& context)
{
    return std::make_unique<ReachabilityFilter>(context);
}
