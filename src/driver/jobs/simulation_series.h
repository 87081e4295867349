#pragma once
// The series of a simulate query, made from the expressions the query
// observes: one series per expression, named by its text, or, for an array
// or struct, one series per state cell whose name continues the expression's
// text with "[" or ".".

#include "model/document/expression.h"

class SimulationJob;
class System;
class SystemCompiler;

/// Appends the series of the observed expression `observed` to `data`. A
/// guard, invariant, integer, boolean, process or location expression
/// becomes a formula whose value changes are tracked through delays; an
/// array or struct one series per cell (read as a double for clocks and
/// floating-point cells, flag set for clocks); any other expression is
/// compiled as a double-valued expression (flag set for a clock). Compile
/// errors pass through.
void addSimulationSeries(System& system, SystemCompiler& compiler, SimulationJob& data,
                         const ZOLT::expression_t& observed);
