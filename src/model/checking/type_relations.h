#pragma once
// Relations between types that need no checker: equivalence and the identity
// of scalar sets. The relations that decide where a value may go are members
// of TypeChecker (type_checker.h).

#include "model/document/type.h"

namespace ZOLT {

/// Whether `a` and `b` denote the same scalar set: the same chain of type
/// names down to scalar ranges with structurally equal bounds. Const, ref and
/// meta are looked through.
bool isSameScalarType(const type_t& a, const type_t& b);

/// Whether `a` and `b` are equivalent types: ints with equal ranges (or
/// either without range), bools, clocks, doubles, strings; channels of the
/// same class (urgent, broadcast, plain); structs with the same field names
/// and equivalent field types in the same order; arrays with equal sizes and
/// equivalent elements; the same scalar set.
bool areEquivalent(const type_t& a, const type_t& b);

}  // namespace ZOLT
