#pragma once
// The discrete half of a runtime state: the current location of every process
// instance and the integer, meta and floating-point slots of a System.
//
// Sizing rule (one for every way a state is built): `locations` has one slot
// per static process and dynamic instance, `ints` intSlotCount +
// dynamicIntSlotCount, `metas` stateMetaSlotCount, `doubles` fpSlotCount +
// dynamicFpSlotCount, all read from the System's counters. resize() applies it
// again after the System grew, keeping existing values.
//
// A null location slot is a dynamic instance not active in this state.

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <vector>

class System;
class Location;
class Transition;

class DiscreteState {
public:
    /// Every slot null or zero.
    explicit DiscreteState(System* system);
    DiscreteState(const DiscreteState&) = default;
    DiscreteState(DiscreteState&&) = default;
    /// Copies the four vectors, not `system`.
    DiscreteState& operator=(const DiscreteState& other);
    DiscreteState& operator=(DiscreteState&& other) noexcept;
    virtual ~DiscreteState() = default;

    /// Location tuple, a blank, the variables.
    virtual std::ostream& print(std::ostream& out) const;
    std::ostream& printLocations(std::ostream& out) const;
    std::ostream& printVariables(std::ostream& out) const;

    Location* getLocation(size_t process) const { return locations[process]; }
    void setLocation(size_t process, Location* location) { locations[process] = location; }

    /// Some current location is urgent or committed.
    bool isTimeBlocked() const;
    bool hasCommitted() const;
    /// Every current invariant is constant and evaluates to exactly 1.
    bool invariantsTriviallyTrue() const;
    /// Some transition on an urgent channel is enabled (integer guards only).
    bool hasEnabledUrgentTransition() const;
    /// Time must not pass while `t` is enabled.
    bool isUrgentTransition(Transition t) const;
    /// Same local location per slot, same ordinary clock count, same ints,
    /// doubles (NaN never equal) and metas.
    bool equals(const DiscreteState& other) const;
    /// Hash over the location numbers and the slots (consistent with equals
    /// for states of one System).
    size_t hash() const;

    /// Resizes every vector to the System's current counts (new slots null or 0).
    void resize();

    System* getSystem() const { return system; }

    System* system;
    std::vector<Location*> locations;
    std::vector<int32_t> ints;
    std::vector<int32_t> metas;
    std::vector<double> doubles;

protected:
    /// hasEnabledUrgentTransition over the processes the mask admits (null: all),
    /// evaluating through `context`.
    bool enabledUrgent(class EvaluationContext& context, const char* mask) const;
};
