/*
 * Builds a small system by hand and a context without a state behind it, so that bytecode can be
 * run and checked one instruction at a time. The constructor fills the variable list first, then
 * creates the program over it and zeroes the eight ints. A test appends code with add, runs it
 * from the returned address, and reads the result slot or what the context recorded. Instructions
 * name variables by id, which addVariable makes equal to the position in the list, so the id
 * constants hold as long as the order of the additions does.
 */
#pragma once
// A small system for machine tests: meta variables (values kept in the
// variable objects, so no state is needed), constants, clocks and doubles,
// and a context that records clock operations.

#include "bytecode_helpers.h"

#include "runtime/errors.h"
#include "runtime/evaluation_context.h"
#include "runtime/location.h"
#include "runtime/system.h"
#include "runtime/variable.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

// Constraint questions get constrainAnswer whatever their bound, so a test picks the outcome and
// checks the recorded arguments separately.
class RecordingContext : public EvaluationContext {
public:
    bool constrainAnswer = true;
    bool symbolic = false;
    bool concrete = false;
    std::vector<dbm::clock_constraint_t> constraints;
    std::vector<std::tuple<uint32_t, uint32_t, bool, double>> doubleTests;
    std::vector<std::pair<uint32_t, uint32_t>> copies;
    std::map<uint32_t, double> clocks;
    std::vector<Location*> locations;

    // The result is this object under another type, good for a null test but not to be
    // dereferenced.
    SymbolicState* getSymbolicState() override { return symbolic ? reinterpret_cast<SymbolicState*>(this) : nullptr; }
    ConcreteState* getConcreteState() override { return concrete ? reinterpret_cast<ConcreteState*>(this) : nullptr; }
    bool constrainAll(const dbm::clock_constraint_t* c, size_t n) override
    {
        constraints.insert(constraints.end(), c, c + n);
        return constrainAnswer;
    }
    // Shares its log with constrainAll, so counts and positions in constraints cover both calls.
    bool satisfies(uint32_t i, uint32_t j, int32_t raw) override
    {
        constraints.push_back({i, j, raw});
        return constrainAnswer;
    }
    bool satisfiesDouble(uint32_t i, uint32_t j, bool strict, double bound, const ZOLT::position_t*) override
    {
        doubleTests.emplace_back(i, j, strict, bound);
        return constrainAnswer;
    }
    void copyClock(uint32_t i, uint32_t j) override { copies.emplace_back(i, j); }
    void setClockDouble(uint32_t i, const ZOLT::position_t*, double value) override { clocks[i] = value; }
    // Reading a clock that was not set inserts it with value 0.
    double getClockDouble(uint32_t i, const ZOLT::position_t*) override { return clocks[i]; }
    Location* getLocation(size_t process) override { return process < locations.size() ? locations[process] : nullptr; }
};

/// Layout: 0-7 meta ints a0..a7 (range -100..100), 8 constant 10, 9 the
/// function entry (a settable constant), 10 and 11 clocks 1 and 2, 12 and 13
/// meta doubles f0 and f1.
class MachineTest : public ::testing::Test {
protected:
    // Positions in the order the constructor adds the variables; a3 is A + 3 and f1 is F + 1.
    static constexpr int32_t A = 0, TEN = 8, FN = 9, X = 10, Y = 11, F = 12;

    std::shared_ptr<System> system = std::make_shared<System>();
    std::shared_ptr<Program> program;
    RecordingContext ctx;

    MachineTest()
    {
        for (int i = 0; i < 8; ++i)
            addVariable(std::make_shared<SystemMetaVariable>(0, -100, 100, "a" + std::to_string(i), true));
        addVariable(std::make_shared<ConstantVariable>(10, false));
        addVariable(std::make_shared<ConstantVariable>(0, true));
        addVariable(std::make_shared<ClockVariable>("x", 1, 0.0));
        addVariable(std::make_shared<ClockVariable>("y", 2, 0.0));
        addVariable(std::make_shared<SystemMetaFPVariable>("f0", true, 0.0));
        addVariable(std::make_shared<SystemMetaFPVariable>("f1", true, 0.0));
        program = std::make_shared<Program>(system);
        // With optimising on, loads of constants turn into pushes, and the code run would differ
        // from the code written in a test.
        program->setOptimising(false);
        for (int i = 0; i < 8; ++i)
            set(A + i, 0);
    }

    void addVariable(std::shared_ptr<Variable> v)
    {
        v->setId(static_cast<int32_t>(system->variables.size()));
        system->variables.push_back(std::move(v));
    }
    Variable& var(int32_t k) { return *system->variables[k]; }
    int32_t get(int32_t k) { return var(k).getValue(ctx, 0, nullptr); }
    // A failed assertion here leaves this helper, not the calling test.
    void set(int32_t k, int32_t v) { ASSERT_TRUE(var(k).setValue(ctx, 0, v, nullptr)); }
    double getFP(int32_t k) { return var(k).getFPValue(ctx, 0, nullptr); }

    /// Appends the code and a halt; returns the start address.
    uint32_t add(const std::vector<Ins>& code)
    {
        const uint32_t start = program->label();
        emitAll(*program, code);
        program->emit({}, Opcode::Halt);
        return start;
    }

    /// The integer value of a run from `start` (slot of the result).
    int32_t value(uint32_t start, Dispatch d = Dispatch::Threaded)
    {
        // The dispatch stays chosen after the call, so a later direct run uses it too.
        program->setDispatch(d);
        const int32_t r = program->run(ctx, start);
        return program->intStackAt(static_cast<uint32_t>(r));
    }
};
