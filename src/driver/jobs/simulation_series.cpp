#include "driver/jobs/simulation_series.h"

#include "compiler/system_compiler.h"
#include "driver/jobs/verification_job.h"
#include "model/document/type.h"
#include "runtime/clock_expressions.h"
#include "runtime/system.h"
#include "runtime/variable.h"
#include "runtime/errors.h"
#include "runtime/evaluation_context.h"

#include <ostream>

namespace {

using namespace ZOLT::Constants;

/// The value of one state cell: floating-point cells and clocks leave their
/// value in the double register, the others answer their integer.
class CellValue : public Expression {
public:
    explicit CellValue(Variable& cell)
        : Expression(false, true, cell.getKind() == Variable::CLOCK), cell(cell)
    {
    }
    void accept(ExpressionVisitor& visitor) override { cell.accept(visitor); }
    std::shared_ptr<Expression> negate() override { throw Bug("A simulated cell has no negation"); }
    int32_t evaluate(EvaluationContext& context) override
    {
        const int kind = cell.getKind();
        if (kind == Variable::CLOCK || kind == Variable::FP || kind == Variable::SYSTEM_META_FP ||
            kind == Variable::CONSTANT_FP) {
            context.result = cell.getFPValue(context, 0, nullptr);
            return 0;
        }
        return cell.getValue(context, 0, nullptr);
    }
    std::ostream& print(std::ostream& out) const override { return out << cell.getName(); }

private:
    Variable& cell;
};

bool tracksChanges(const ZOLT::type_t& t)
{
    return t.is(GUARD) || t.is(INVARIANT) || t.is(INT) || t.is(BOOL) || t.is(PROCESS_VAR) || t.is(LOCATION) ||
           t.is(LOCATION_EXPR);
}

}  // namespace

void addSimulationSeries(System& system, SystemCompiler& compiler, SimulationJob& data,
                         const ZOLT::expression_t& observed)
{
    const ZOLT::type_t type = observed.getType();
    const std::string text = observed.str();
    if (observed.getKind() != FOREACH_DYNAMIC && tracksChanges(type)) {
        data.addSeries(text, std::make_shared<ValueClockExpr>(compiler.compileFormula(observed, nullptr)), 0);
        return;
    }
    if (type.is(ARRAY) || type.is(STRUCT)) {
        const VariableLayout& layout = system.variables;
        for (size_t k = 0; k < layout.size(); ++k) {
            Variable& variable = *layout[k];
            const std::string name = variable.cellName(static_cast<int32_t>(k));
            if (name.size() <= text.size() || name.compare(0, text.size(), text) != 0) continue;
            if (name[text.size()] != '[' && name[text.size()] != '.') continue;
            Variable& cell = *variable.cellVariable(static_cast<int32_t>(k));
            data.addSeries(name, std::make_shared<CellValue>(cell), cell.getKind() == Variable::CLOCK ? 1 : 0);
        }
        return;
    }
    if (std::shared_ptr<Expression> compiled = compiler.compileExpression(observed, true))
        data.addSeries(text, compiled, type.is(CLOCK) ? 1 : 0);
}
