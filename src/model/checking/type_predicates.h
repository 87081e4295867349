#pragma once
// Questions about the type an expression was given by the type checker. The
// boolean-like types form one chain: every integral expression is also an
// invariant, every invariant a guard, every guard a constraint and every
// constraint a formula; an invariant with rate equations sits beside the
// chain. All look through prefixes, labels and ranges, and answer false for
// an empty expression or an expression without a type.

#include "model/document/expression.h"
#include "model/document/type.h"

namespace ZOLT {

bool isInteger(const expression_t& e);           ///< int
bool isCost(const expression_t& e);              ///< cost
bool isClock(const expression_t& e);             ///< clock
bool isDiff(const expression_t& e);              ///< difference of two clocks
bool isVoid(const expression_t& e);              ///< void
bool isIntegral(const expression_t& e);          ///< int, bool, either location kind, process variable
bool isInvariant(const expression_t& e);         ///< invariant, or integral
bool isInvariantWithRate(const expression_t& e); ///< invariant with rate equations, or invariant
bool isGuard(const expression_t& e);             ///< guard, or invariant
bool isConstraint(const expression_t& e);        ///< constraint, or guard
bool isFormula(const expression_t& e);           ///< formula, or constraint
bool isNumber(const expression_t& e);            ///< int or double (not bool)
bool isRealValued(const expression_t& e);        ///< double, clock or diff
bool isNumeric(const expression_t& e);           ///< real-valued or integral

/// A literal integer: a CONSTANT node of type int (not true/false, not a
/// double, not a named constant).
bool isIntegerConstant(const expression_t& e);

/// Whether values of the type can be stored and assigned: clock, int, double,
/// string, bool, scalar, cost, and arrays and structs of such (a struct
/// without fields is one). Prefixes, ranges and labels are looked through;
/// void, channels, locations and the unknown type are not value types.
bool isValueType(const type_t& type);

}  // namespace ZOLT
