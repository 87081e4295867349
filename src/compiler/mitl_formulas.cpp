// MITL formulas of "Pr (φ)" queries, compiled to the formula nodes that the
// statistical checker progresses along runs.
#include "compiler/system_compiler.h"
#include "model/document/document.h"
#include "runtime/errors.h"
#include "runtime/mitl_formula.h"
#include "runtime/system.h"
#include "zones/exceptions.h"

#include <limits>

using namespace ZOLT::Constants;

namespace {
// The cast is unchecked, so it may only be given results of compileMitlFormula, where each case
// builds a formula node or throws.
MitlPtr asMitl(const std::shared_ptr<Expression>& e) { return std::static_pointer_cast<MitlExpr>(e); }
}  // namespace

// Subformulas recurse through here rather than through buildMitlFormula directly, so nested nodes
// get their own source position too.
std::shared_ptr<Expression> SystemCompiler::compileMitlFormula(const ZOLT::expression_t& e)
{
    std::shared_ptr<Expression> result = buildMitlFormula(e);
    result->setPosition(e.getPosition());
    return result;
}

std::shared_ptr<Expression> SystemCompiler::buildMitlFormula(const ZOLT::expression_t& e)
{
    switch (e.getKind()) {
    case MITL_RELEASE:
    case MITL_UNTIL: {
        // Operands are left, lower, upper, right. Both bounds are evaluated now and stored as
        // doubles: e[1] = 2 and e[2] = 5 give a node with bounds 2.0 and 5.0.
        const auto upper = static_cast<double>(evaluateConstant(e[2]));
        const auto lower = static_cast<double>(evaluateConstant(e[1]));
        // The right side compiles before the left, so state variables added by quantifiers inside
        // it come first.
        MitlPtr right = asMitl(compileMitlFormula(e[3]));
        MitlPtr left = asMitl(compileMitlFormula(e[0]));
        if (e.getKind() == MITL_UNTIL)
            return makeMitl<MitlUntil>(std::move(left), std::move(right), false, lower, upper);
        return makeMitl<MitlRelease>(std::move(left), std::move(right), false, lower, upper);
    }
    case MITL_AND:
    case MITL_OR: {
        MitlPtr right = asMitl(compileMitlFormula(e[1]));
        MitlPtr left = asMitl(compileMitlFormula(e[0]));
        if (e.getKind() == MITL_AND) return makeMitl<MitlConj>(std::move(left), std::move(right));
        return makeMitl<MitlDisj>(std::move(left), std::move(right));
    }
    case MITL_NEXT: return makeMitl<MitlNext>(asMitl(compileMitlFormula(e[0])));
    // Recursion ends here: the atom gets the compiled condition and its source expression.
    case MITL_ATOM: return makeMitl<MitlAtom>(compileFormula(e[0], nullptr), e[0]);
    case MITL_EXISTS_DYNAMIC:
    case MITL_FORALL_DYNAMIC: {
        const bool exists = e.getKind() == MITL_EXISTS_DYNAMIC;
        // Created before the body, because the binding below needs a variable to point to.
        std::shared_ptr<Variable> iterator = system->addStateVariable(
            exists ? "EXISTS" : "FORALL", -1, std::numeric_limits<int32_t>::max(), -1, true);
        const ZOLT::template_t* templ = document->getDynamicTemplate(e[1].getSymbol().getName());
        if (templ == nullptr) throw Bug(messages::templateMissingTemp);
        MitlPtr body;
        {
            // Popped on every way out: a failed body leaves no binding behind.
            ScopedBinding binding(*this, e[0].getSymbol().getName(), iterator.get(), templ);
            // Uses of the quantified name in the body resolve to the iterator only while the
            // binding lives.
            body = asMitl(compileMitlFormula(e[2]));
        }
        if (exists) return makeMitl<MitlExists>(std::move(iterator), std::move(body), templ->dynamicIndex);
        return makeMitl<MitlForall>(std::move(iterator), std::move(body), templ->dynamicIndex);
    }
    // Throwing, not returning null, lets compileMitlFormula dereference the result unchecked.
    default: throw Bug(messages::notMitl);
    }
}
