#pragma once
// Location predicates: code ranges whose value depends on nothing but the
// locations of some static processes, such as a query's `!(P(0).cs &&
// P(1).cs) && ...` or `Gate.Occ && !Train(2).Safe`, answered from a table
// instead of by the machine.
//
// A range qualifies when, from its start to its first halt, it reads the
// state only through the cells of static processes' locations (`lid`; such a
// cell reads 1 exactly when the context's current location of its process is
// that very location), computes only with instructions that cannot fail
// (pushes, stack moves, logic, comparisons, plus, minus, times), and jumps
// only forward to its own instructions. Its value is then a function of where
// each tested process is, counted in classes: each location of it that the
// range tests is a class of its own, and everything else (its other
// locations, or an empty slot) is one more class, which every cell reads as 0.
// The factory runs the range on the machine once for every combination of
// classes and keeps the values; evaluating then compares each tested
// process's current location with its tested ones and looks the value up.
// The table holds the machine's own answers, so it gives the plain value on
// every state; a run that fails while the table is made leaves the range to
// the machine.
//
// Evaluation allocates nothing and raises no error of its own: a context
// without a discrete state, or an instruction limit that could stop the
// machine before its halt, leaves the evaluation to the machine, which
// answers or fails as it always does.

#include "runtime/interval_set.h"

#include <cstdint>
#include <memory>

class Expression;
class Program;

/// The location predicate for the complete range at `start` (ending in halt),
/// or null when the range does not qualify, its table would exceed 65536
/// entries (4096 when some value is neither 0 nor 1), or making it would run
/// more than 2^25 instructions. A program without a System gives none. On
/// success `reads` and `writes` are moved into the expression; otherwise they
/// are left as they were.
std::shared_ptr<Expression> makeLocationPredicate(const std::shared_ptr<Program>& program, uint32_t start,
                                                  IntervalSet& reads, IntervalSet& writes);

/// True when `e` is a location predicate.
bool isLocationPredicate(const Expression& e);
