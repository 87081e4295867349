#pragma once
// zuba::ZubaFilter: decides a timed game of the until family (control: A<> g,
// control: A[ p U g ]) or of the weak-until family (control: A[] p,
// control: A[ p W g ]) and, on request, fills a strategy.
//
// Forward exploration (the registry's successor pipeline into the forward
// stage) and back-propagation (the registry's backward stage) work on one game
// state set, driven by one game waiting list that holds forward and backward
// keys side by side. put takes the initial symbolic state (it stays the
// caller's) and answers 1 when the controller wins from it, 0 when it does
// not or the search was stopped ("verifier:STOP"); on a win the result sink
// (when set) also receives a put without value.
//
// The registry must supply "transition-filter", "delay-filter", the backward
// stage of the family and "zuba-waiting-list"; start raises Bug without them.
// Use: setSink, properties, start, one put, finish, destruction.
//
// Properties handled here (then passed to the state set and every element):
// "verifier:SYSTEM", "zuba:STORESTRATEGY", "verifier:STOP", "verifier:SILENT",
// "zuba:BACKPROPAGATEALL", "verifier:JOB", "zuba:ZUBAWIN", "zuba:ZUBALOSE",
// "zuba:ZUBAFORCE_EXPLORE_ALL". "System::assertNoStopwatches" failures and
// the failures of the stages leave put.

#include <memory>

#include "games/state_set.h"
#include "games/waiting_key.h"
#include "pipeline/compound_filter.h"
#include "pipeline/successor.h"

class Expression;
class FilterConfiguration;
class System;

namespace zuba {

/// The registry names of the game stages and of the shared state set.
namespace names {
inline constexpr char UNTIL_BACKWARD[] = "zuba-auntil-backward";
inline constexpr char WEAK_BACKWARD[] = "zuba-aweak-backward";
inline constexpr char WAITING_LIST[] = "zuba-waiting-list";
inline constexpr char PO_WAITING_LIST[] = "PO-zuba-waiting-list";
inline constexpr char STATE_SET[] = "zuba-state-set";  ///< a shared factory
}  // namespace names

class Strategy;
class WaitingList;
class ZubaForwardFilter;
class ZubaReuseForwardFilter;
class ZubaKey2SymbolicState;
class Serializer;

class ZubaFilter : public pipeline::CompoundFilter<SymbolicState, int> {
public:
    /// Makes the elements through the registry; the state set must be owned
    /// by a shared pointer (std::bad_weak_ptr otherwise).
    ZubaFilter(const FilterConfiguration& registry, ZubaStateSet& stateSet, bool weakUntil, bool buchi);
    ~ZubaFilter() override;

    void start() override;
    void setProperty(const pipeline::Property& property) override;
    /// 1: the controller wins from the initial state; 0 otherwise or stopped.
    bool put(SymbolicState* initial) override { return solve(*initial) != 0; }
    /// The game's answer; the Büchi and time-optimal games solve their own way.
    virtual int solve(SymbolicState& initial);

    /// Runs keys until the list is empty or the search stops; true when it
    /// ended because the initial entry was decided (only with stopWhenDecided).
    bool explore(bool stopWhenDecided);
    /// Completes back-propagation over the keys of `list` without exploring.
    void drainBackward(WaitingList& list);
    /// Tells an automatic list that every key will be handled: backward keys
    /// then go breadth first.
    static void wholeFixpoint(WaitingList& list);

    bool stopped = false;
    bool testing = false;

protected:
    bool workable(const ZubaStateSet::entry_t* entry) const;

    bool weakUntil;
    bool silent = false;
    bool forceExploreAll = false;
    bool buchi;
    std::shared_ptr<ZubaStateSet> stateSet;
    System* system = nullptr;
    ZubaStateSet::entry_t* current = nullptr;
    Strategy* strategy = nullptr;
    pipeline::Sink<waitingkey_t>* forwardEntry = nullptr;
    pipeline::Sink<const void*>* backwardEntry = nullptr;

    pipeline::AbstractFilter<waitingkey_t, waitingkey_t>* keyProgress = nullptr;
    pipeline::AbstractFilter<const void*, const void*>* entryProgress = nullptr;
    pipeline::Filter<Successor, Successor>* successors = nullptr;
    pipeline::Filter<Successor, Successor>* delay = nullptr;
    pipeline::Filter<Successor, Successor>* extrapolation = nullptr;
    pipeline::Filter<Successor, Successor>* copy = nullptr;
    pipeline::Filter<SymbolicState, Successor>* transitions = nullptr;
    Serializer* serializer = nullptr;
    WaitingList* waiting = nullptr;
    pipeline::Filter<const void*, waitingkey_t>* backward = nullptr;
    ZubaForwardFilter* forward = nullptr;
    ZubaReuseForwardFilter* reuse = nullptr;
    ZubaKey2SymbolicState* keyToState = nullptr;
    /// The last stage of the successor chain (it feeds the Serializer); set by start.
    pipeline::Generator<Successor>* lastSuccessorStage = nullptr;

    std::shared_ptr<Expression> winExpression, loseExpression;
    bool propagateWin = true;
    bool propagateLose = true;

private:
    friend class ZubaTestingFilter;  // drives its wrapped filter's passes

    void handOverExpressions();
    void setPropagation(bool all);
};

/// The until-family and weak-until-family filters (owned by the caller).
std::unique_ptr<ZubaFilter> makeZubaAUntilFilter(const FilterConfiguration& registry, ZubaStateSet& stateSet);
std::unique_ptr<ZubaFilter> makeZubaAWeakFilter(const FilterConfiguration& registry, ZubaStateSet& stateSet);

}  // namespace zuba
