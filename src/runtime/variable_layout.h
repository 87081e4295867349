#pragma once
// VariableLayout: one part of the System's variable layout (the static or
// the dynamic part). Cell k of the part is covered by exactly one variable;
// a one-cell variable covers one cell, an array run (variable_run.h) all of
// its cells, so the part costs one pointer per cell and one record per
// variable. The part owns its variables.
//
// Layout indices: cell k of the static part has index k; cell k of the
// dynamic part has index (static size) + k. A variable's getId() is the index
// of its first cell; the caller sets it before push_back.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class Variable;

class VariableLayout {
public:
    /// The number of cells.
    size_t size() const { return cells.size(); }
    bool empty() const { return cells.empty(); }
    /// The variable covering cell k. Pre: k < size().
    Variable* operator[](size_t k) const { return cells[k]; }
    /// The cells, in order (size() of them).
    Variable* const* data() const { return cells.data(); }
    /// Appends the variable's cells (its cellCount()).
    void push_back(std::shared_ptr<Variable> variable);
    /// Drops the cells from n on and the variables that cover them. Pre: n is
    /// size() or the first cell of a variable.
    void truncate(size_t n);
    void clear();
    /// Every variable once, in layout order.
    const std::vector<std::shared_ptr<Variable>>& variables() const { return owned; }
    /// How many times truncate or clear dropped cells: while it stays the
    /// same, every cell keeps the variable it had (appending adds cells only).
    uint64_t shrinks() const { return shrinkCount; }

private:
    std::vector<Variable*> cells;
    std::vector<std::shared_ptr<Variable>> owned;
    uint64_t shrinkCount = 0;
};
