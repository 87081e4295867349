#pragma once
// A strategy that allows everything and prints one word: for tests that only
// follow where a strategy goes, not what it does. Include only where the
// pipeline is linked.

#include "pipeline/strategy_interface.h"

#include <ostream>

namespace velmor::test {

class WordStrategy : public StrategyInterface {
public:
    explicit WordStrategy(bool learned = false) : learned(learned) {}

    void delay(SymbolicState*) override {}
    bool allows(SymbolicState*, const Transition*) override { return true; }
    void observe(const ConcreteState&, Transition, double, double) override {}
    StrategyMove chooseMove(const ConcreteState&, double) override { return {}; }
    void reset() override {}
    bool isLearned() const override { return learned; }
    bool isZoneStable() const override { return !learned; }
    void print(std::ostream& out) const override { out << "word"; }
    StrategyDelayWindow delayWindow(const ConcreteState&, Transition) override { return {}; }

private:
    bool learned;
};

}  // namespace velmor::test
