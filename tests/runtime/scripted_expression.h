#pragma once
// A trivial runtime expression whose evaluation is a test's lambda: stands in
// for compiled updates, hooks and rates.

#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "runtime/evaluation_context.h"
#include "runtime/expression.h"

class ScriptedExpression : public TrivialExpression {
public:
    explicit ScriptedExpression(std::function<int32_t(EvaluationContext&)> body, std::string name = "scripted")
        : body(std::move(body)), name(std::move(name))
    {
    }
    void accept(ExpressionVisitor&) override {}
    int32_t evaluate(EvaluationContext& context) override { return body(context); }
    std::ostream& print(std::ostream& out) const override { return out << name; }

private:
    std::function<int32_t(EvaluationContext&)> body;
    std::string name;
};

inline std::shared_ptr<Expression> script(std::function<int32_t(EvaluationContext&)> body)
{
    return std::make_shared<ScriptedExpression>(std::move(body));
}
