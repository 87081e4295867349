#pragma once
// A state in which every clock has a value: the discrete part plus one double
// per clock index (ordinary clocks, then hybrid, then dynamic-template
// clocks). A clock's value is a sum of delays and carries their rounding, so
// clock tests use a relative tolerance of 1e-9 that snaps a value just beyond
// a non-strict upper, lower or difference bound onto the bound; strict bounds
// are never snapped, and a NaN difference fails every constraint.
//
// The valuation only ever grows (resizeToSystem). Copying sizes the
// destination from the source; assignment between states of different sizes
// resizes the destination, never writes past it.

#include "runtime/continuous_state.h"
#include "runtime/discrete_state.h"

#include <cstddef>
#include <iosfwd>
#include <memory>

class Process;
class SymbolicState;

/// How far, relative to it, a clock value may miss a non-strict bound and
/// still meet it: the rounding that a sum of delays carries.
inline constexpr double clockRoundingTolerance = 1e-9;

class ConcreteState : public ContinuousState, public DiscreteState {
public:
    /// Zero valuation, resized to the System, dynamic instance slots null.
    explicit ConcreteState(System* system);
    ConcreteState(const ConcreteState& other);
    ConcreteState& operator=(const ConcreteState& other);
    ~ConcreteState() override;

    /// The initial state: initial values, clocks and locations; throws
    /// InitialStateUndefinedException when an initial invariant fails.
    static std::unique_ptr<ConcreteState> makeInitial(System* system);

    // ContinuousState
    bool constrainAll(const dbm::clock_constraint_t* constraints, size_t n) override;
    bool tightenDouble(uint32_t i, uint32_t j, bool strict, double bound) override;
    bool satisfies(uint32_t i, uint32_t j, int32_t raw) override;
    bool satisfiesDouble(uint32_t i, uint32_t j, bool strict, double bound) override;
    void setClock(uint32_t i, int32_t value) override;
    void copyClock(uint32_t i, uint32_t j) override;
    void setClockDouble(uint32_t i, const ZOLT::position_t* pos, double value) override;
    double getClockDouble(uint32_t i) override;

    /// Discrete part, then "name=value" per clock (precision 17), then a line feed.
    std::ostream& print(std::ostream& out) const override;

    /// Same as other = *this.
    void copyTo(ConcreteState& other) const { other = *this; }
    /// Address of the valuation pointer (callers index it directly).
    double** valuation() { return &values; }
    const double* getValuation() const { return values; }
    size_t getSize() const { return size; }
    size_t getStaticClockCount() const { return staticClockCount; }
    size_t getDynamicClockCount() const { return dynamicClockCount; }
    bool equals(const ConcreteState& other) const;

    /// Brings every vector up to the System's current sizes; the valuation only grows.
    void resizeToSystem();

    bool isTimeBlocked(const char* mask = nullptr) const;
    bool hasCommitted() const { return DiscreteState::hasCommitted(); }
    bool hasEnabledUrgentTransition(const char* mask = nullptr);
    bool canDelay(const char* mask = nullptr);

    void countEntries();
    void addTimeSpent(double d);
    void subtractTimeSpent(double d);

    void clearInstanceLocation(size_t processIndex);
    void clearDynamicLocations();
    /// First inactive dynamic instance of the template, or empty.
    std::shared_ptr<Process> findFreeInstance(int32_t templateId) const;

private:
    /// The tolerance rule for x_i - x_j (<, <=) bound.
    bool test(uint32_t i, uint32_t j, bool strict, double bound);
    void growValuation(size_t total);

    double* values = nullptr;
    size_t size = 0;
    size_t dynamicClockCount = 0;
    size_t staticClockCount = 0;
};
