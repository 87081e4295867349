#pragma once
// The branches of one probabilistic choice: the compiled edges that come from
// one model edge into a branchpoint, with the same select values. They share
// that edge's guard and synchronisation, so a process that receives on it
// takes one input: one branch, drawn by the branches' weights. The paths that
// fire a receiver (the stochastic step, the randomized search's walks) draw
// it here; the concrete simulator's successors offer each branch instead.

#include <cstddef>

class Edge;
class EvaluationContext;
class Location;
class RandomGenerator;
class System;

/// Both edges are branches of one probabilistic choice (edges that are no
/// branch are never of one choice, not even with themselves).
bool sameChoice(const Edge& a, const Edge& b);

/// The weight of a branch in `c`: its probability expression's value (its
/// double result when it leaves one), 1 without one; <= 0 counts as 0.
/// Errors of the evaluation propagate.
double branchWeight(const Edge& e, EvaluationContext& c);

/// One branch of `first`'s choice among the outgoing edges of `process` in
/// location `at`, drawn by the weights (in `c`) with `random`. `first` itself,
/// without a draw, when it is no branch or its choice has one branch.
/// Pre: `first` leaves `at`. Guards are not evaluated: the branches share
/// `first`'s. Throws NonPositiveSumOfWeights at `at` when the weights sum to
/// 0 or less. Allocates nothing.
Edge& drawBranch(const System& system, size_t process, const Location& at, Edge& first, EvaluationContext& c,
                 RandomGenerator& random);
