// The list elements of sup, inf and bounds queries that denote clocks: the
// clock-bound expressions read the clock's bounds from the state, the inner
// expression only says which clock.
#include "compiler/expression_analyser.h"
#include "compiler/system_compiler.h"
#include "runtime/clock_expressions.h"
#include "runtime/system.h"

namespace {
template <typename T>
std::shared_ptr<Expression> compileClockBound(SystemCompiler& compiler, const ZOLT::expression_t& e)
{
    IntervalSet values = compiler.getSystem().intersectIntervals(compiler.getAnalyser().getPossibleCells(e));
    std::shared_ptr<Expression> clock = compiler.buildExpression(e, false);
    clock->setPosition(e.getPosition());
    return std::make_shared<T>(std::move(clock), std::move(values));
}
}  // namespace

std::shared_ptr<Expression> SystemCompiler::compileClockSup(const ZOLT::expression_t& e)
{
    return compileClockBound<ClockSupExpr>(*this, e);
}

std::shared_ptr<Expression> SystemCompiler::compileClockInf(const ZOLT::expression_t& e)
{
    return compileClockBound<ClockInfExpr>(*this, e);
}

std::shared_ptr<Expression> SystemCompiler::compileClockBounds(const ZOLT::expression_t& e)
{
    return compileClockBound<ClockBoundsExpr>(*this, e);
}
