#pragma once
// Declaration scopes of a model: the global declarations, each template's
// local declarations and each statement block. A scope owns its records;
// their symbols point back at them through the symbols' user data.

#include "model/document/expression.h"
#include "model/document/stringify.h"
#include "model/document/symbol.h"

#include <iosfwd>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace ZOLT {

class BlockStatement;

/// A variable or constant. The symbol's type is the declared type (with the
/// const prefix for a constant); the symbol's user data points at this record.
struct variable_t : stringify_t<variable_t>
{
    symbol_t uid;
    expression_t init;  ///< initialiser, empty when none

    /// "int[0,5] a[3] = init": the name stands before the array dimensions.
    std::ostream& print(std::ostream& os) const;
};

/// A user function. Its symbol's type is a FUNCTION type: child 0 the return
/// type, children 1.. the parameters with their names as labels.
struct function_t : stringify_t<function_t>
{
    symbol_t uid;
    std::set<symbol_t> changes;     ///< symbols the body may assign (less locals and parameters)
    std::set<symbol_t> depends;     ///< symbols the body may read (less locals and parameters)
    std::list<variable_t> variables;  ///< local variables in declaration order
    std::unique_ptr<BlockStatement> body;

    function_t();
    function_t(function_t&&) noexcept;
    function_t& operator=(function_t&&) noexcept;
    ~function_t();

    /// The function as model text: head, "{", local variables, body, "}".
    std::ostream& print(std::ostream& os) const;
};

/// A progress measure; `guard` is empty when the measure has none.
struct progress_t
{
    expression_t guard;
    expression_t measure;
};

/// An I/O declaration (kept for the visitors; no builder creates one).
struct iodecl_t
{
    std::string instanceName;
    std::vector<expression_t> param;
    std::list<expression_t> inputs;
    std::list<expression_t> outputs;
    std::list<expression_t> csp;
};

/// One entry of a Gantt chart.
struct ganttmap_t
{
    frame_t parameters;
    expression_t predicate;
    expression_t mapping;
};

/// A Gantt chart declaration.
struct gantt_t
{
    std::string name;
    frame_t parameters;
    std::list<ganttmap_t> mapping;
};

/// A scope with declarations; every declared name is a symbol of `frame`.
struct declarations_t : stringify_t<declarations_t>
{
    frame_t frame;
    std::list<variable_t> variables;
    std::list<function_t> functions;
    std::list<progress_t> progress;
    std::list<iodecl_t> iodecl;
    std::list<gantt_t> ganttChart;

    /// Four sections: constants, type definitions, variables, functions.
    std::ostream& print(std::ostream& os) const;
};

}  // namespace ZOLT
