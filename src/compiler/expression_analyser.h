#pragma once
// What the compiler knows about a model expression before anything runs:
// the interval of integer values it can take (range analysis), the compiled
// Symbol it denotes, and the cells (layout indices) it can designate, read
// and write (access analysis).
//
// Ranges are computed in 64 bits; a bound that leaves the int32 range widens
// that side to the int32 limit, so the result always contains every value
// the expression can take at run time. An interval with lower > upper can
// arise (intersections, no cells) and is passed on unchanged.
//
// One analyser per compile, bound to its SystemCompiler; the scope follows
// the compiler's current scope. Nothing is cached.

#include "model/document/expression.h"
#include "model/document/type.h"
#include "runtime/interval_set.h"

#include <cstdint>

class Symbol;
class SystemCompiler;

class ExpressionAnalyser {
public:
    struct range_t {
        int32_t lower;
        int32_t upper;
        friend bool operator==(const range_t&, const range_t&) = default;
    };
    using indexrange_t = IntervalSet;

    explicit ExpressionAnalyser(SystemCompiler* compiler) : compiler(compiler) {}

    void setScope(Symbol* s) { scope = s; }
    Symbol* getScope() const { return scope; }

    /// Throws UndefinedRangeException for kinds without a rule.
    range_t getRange(const ZOLT::expression_t& e) const;
    range_t getRange(const ZOLT::type_t& type) const;
    /// The declared range of the variable, element or field `e` denotes.
    range_t getDeclaredRange(const ZOLT::expression_t& e) const;
    range_t rangeOfBinary(const ZOLT::expression_t& left, int32_t kind, const ZOLT::expression_t& right) const;
    /// The compiled symbol `e` denotes, or null.
    Symbol* resolveSymbol(const ZOLT::expression_t& e) const;

    // Access analysis (cell numbers).
    /// Adds the possible first cells of what `e` designates; the shape there.
    Symbol* collectPossibleIndex(const ZOLT::expression_t& e, indexrange_t& out) const;
    /// Every cell of every possible target of `e`.
    indexrange_t getPossibleCells(const ZOLT::expression_t& e) const;
    void collectWrites(const ZOLT::expression_t& e, indexrange_t& out) const;
    void collectReads(const ZOLT::expression_t& e, indexrange_t& out) const;

private:
    range_t rangeOfSum(const ZOLT::expression_t& e) const;
    void addCells(const ZOLT::expression_t& e, indexrange_t& out) const;

    Symbol* scope = nullptr;
    SystemCompiler* compiler;
};
