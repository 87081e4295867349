#include "statistical/mitl/alterator.h"

#include "runtime/concrete_state.h"
#include "runtime/evaluation_context.h"
#include "runtime/process.h"
#include "runtime/system.h"
#include "runtime/variable.h"

#include <algorithm>

namespace {

const MitlPtr& constant(bool value) { return value ? MitlTrue::instance() : MitlFalse::instance(); }

/// L /\ R simplified; `same` is returned when both sides are its own operands.
MitlPtr conj(MitlPtr l, MitlPtr r, MitlConj* same = nullptr)
{
    if (l->isFalse() || r->isFalse()) return MitlFalse::instance();
    if (l->isTrue()) return r;
    if (r->isTrue()) return l;
    if (same != nullptr && same->left == l && same->right == r) return same->self();
    return makeMitl<MitlConj>(std::move(l), std::move(r));
}

/// L \/ R simplified; `same` is returned when both sides are its own operands.
MitlPtr disj(MitlPtr l, MitlPtr r, MitlDisj* same = nullptr)
{
    if (l->isTrue() || r->isTrue()) return MitlTrue::instance();
    if (l->isFalse()) return r;
    if (r->isFalse()) return l;
    if (same != nullptr && same->left == l && same->right == r) return same->self();
    return makeMitl<MitlDisj>(std::move(l), std::move(r));
}

/// The node's window seen from the next observation; the node itself when
/// the window does not move.
template <typename Node>
MitlPtr shifted(Node& node, double d)
{
    const double lower = std::max(node.lower - d, 0.0);
    const double upper = node.upper - d;
    if (lower == node.lower && upper == node.upper && !node.starred) return node.self();
    return makeMitl<Node>(node.left, node.right, false, lower, upper);
}

}  // namespace

MitlPtr Alterator::alter(const MitlPtr& formula, ConcreteState& state, double delay)
{
    currentState = &state;
    timeStep = delay;
    formula->acceptMitl(*this);
    return std::move(result);
}

MitlPtr Alterator::progress(MitlExpr& formula)
{
    formula.acceptMitl(*this);
    return std::move(result);
}

void Alterator::visitAtom(MitlAtom& node)
{
    ConcreteEvalContext context(currentState);
    result = constant(node.expression->evaluate(context) != 0);
}

void Alterator::visitTrue(MitlTrue&) { result = MitlTrue::instance(); }
void Alterator::visitFalse(MitlFalse&) { result = MitlFalse::instance(); }
void Alterator::visitNext(MitlNext& node) { result = node.sub; }

void Alterator::visitConj(MitlConj& node)
{
    // Both sides, left first: their quantifiers advance whatever the other side says.
    MitlPtr l = progress(*node.left);
    MitlPtr r = progress(*node.right);
    result = conj(std::move(l), std::move(r), &node);
}

void Alterator::visitDisj(MitlDisj& node)
{
    MitlPtr l = progress(*node.left);
    MitlPtr r = progress(*node.right);
    result = disj(std::move(l), std::move(r), &node);
}

void Alterator::visitUntil(MitlUntil& node)
{
    const double d = timeStep;
    if (node.lower <= 0) {
        if (node.upper - d < 0) {
            // The window closes before the next observation.
            result = progress(*node.right);
            return;
        }
        // psi \/ (phi /\ X S)
        MitlPtr psi = progress(*node.right);
        MitlPtr phi = progress(*node.left);
        if (psi->isTrue() || phi->isFalse()) {
            result = disj(std::move(psi), conj(std::move(phi), MitlFalse::instance()));
            return;
        }
        result = disj(std::move(psi), conj(std::move(phi), shifted(node, d)));
        return;
    }
    if (node.upper - d >= 0) {
        // phi /\ X S: the window has not opened yet.
        MitlPtr phi = progress(*node.left);
        result = phi->isFalse() ? MitlFalse::instance() : conj(std::move(phi), shifted(node, d));
        return;
    }
    // The whole window passes between this observation and the next.
    result = MitlFalse::instance();
}

void Alterator::visitRelease(MitlRelease& node)
{
    const double d = timeStep;
    if (node.lower <= 0 && d <= node.upper) {
        // psi /\ (phi \/ X S)
        MitlPtr psi = progress(*node.right);
        MitlPtr phi = progress(*node.left);
        if (psi->isFalse() || phi->isTrue()) {
            result = conj(std::move(psi), disj(std::move(phi), MitlTrue::instance()));
            return;
        }
        result = conj(std::move(psi), disj(std::move(phi), shifted(node, d)));
        return;
    }
    if (node.lower > 0 && d <= node.upper) {
        // Nothing is looked at before the window opens.
        result = shifted(node, d);
        return;
    }
    result = progress(*node.right);
}

void Alterator::visitExists(MitlExists& node) { visitQuantifier(node, true); }
void Alterator::visitForall(MitlForall& node) { visitQuantifier(node, false); }

void Alterator::visitQuantifier(MitlQuantifier& node, bool exists)
{
    // An existential quantifier is settled by a true instance and drops false
    // ones; a universal one the other way round.
    auto settles = [exists](const MitlExpr& f) { return exists ? f.isTrue() : f.isFalse(); };
    auto drops = [exists](const MitlExpr& f) { return exists ? f.isFalse() : f.isTrue(); };
    ConcreteEvalContext context(currentState);
    auto bind = [&](uint32_t slot) { node.variable->setValue(context, 0, static_cast<int32_t>(slot), nullptr); };

    if (!node.expanded) {
        // The compiled formula stays as it is: the instances go into a copy,
        // made once an instance is left undecided.
        std::shared_ptr<MitlQuantifier> copy;
        const System& system = *currentState->getSystem();
        const size_t first = system.processes.size();
        const size_t end = std::min(first + system.dynamicProcesses.size(), currentState->locations.size());
        for (size_t slot = first; slot < end; ++slot) {
            if (currentState->locations[slot] == nullptr) continue;
            if (system.dynamicProcesses[slot - first]->templateIndex != node.templateId) continue;
            bind(static_cast<uint32_t>(slot));
            MitlPtr r = progress(*node.body);
            if (settles(*r)) {
                result = std::move(r);
                return;
            }
            if (drops(*r)) continue;
            if (!copy) {
                if (exists)
                    copy = makeMitl<MitlExists>(node.variable, node.body, node.templateId);
                else
                    copy = makeMitl<MitlForall>(node.variable, node.body, node.templateId);
            }
            copy->addInstance(static_cast<uint32_t>(slot), std::move(r));
        }
        // Without an instance left the quantifier is the constant it stands for.
        if (copy)
            result = std::move(copy);
        else
            result = constant(!exists);
        return;
    }
    size_t kept = 0;
    for (size_t k = 0; k < node.instances.size(); ++k) {
        bind(node.processIds[k]);
        MitlPtr r = progress(*node.instances[k]);
        if (settles(*r)) {
            // Settled: the instances not looked at stay as they were.
            for (size_t j = k; j < node.instances.size(); ++j, ++kept) {
                if (kept == j) continue;
                node.instances[kept] = std::move(node.instances[j]);
                node.processIds[kept] = node.processIds[j];
            }
            node.instances.resize(kept);
            node.processIds.resize(kept);
            result = std::move(r);
            return;
        }
        if (drops(*r)) continue;
        node.instances[kept] = std::move(r);
        node.processIds[kept] = node.processIds[k];
        ++kept;
    }
    node.instances.resize(kept);
    node.processIds.resize(kept);
    result = node.self();
}
