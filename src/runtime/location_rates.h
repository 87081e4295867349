#pragma once
// The clock rates of a concrete state: every valuation entry advances at rate
// 1 unless one of the state's current locations gives it another rate. The
// trace generator and the random walk both let time pass this way.

#include <span>

class ConcreteState;

/// out[k] := the rate the current locations of `state` give valuation entry k,
/// 1 where none gives one; a later location's rate for the same entry wins.
/// `out` keeps its size; the caller sizes it (usually to state.getSize()).
/// Allocates nothing. Throws CannotEvaluateExpression "Rate of a clock outside
/// the state" for a rate of an entry beyond `out`, and whatever evaluating a
/// clock or rate expression throws.
void locationRates(ConcreteState& state, std::span<double> out);
