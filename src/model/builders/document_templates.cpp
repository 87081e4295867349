// Templates with their locations, branchpoints and edges.

#include <algorithm>

#include "model/builders/document_builder.h"
#include "model/document/document.h"

namespace ZOLT {

using namespace Constants;

namespace {

bool isLocation(const symbol_t& symbol) { return symbol.getType().is(LOCATION); }

// Edges may start or end at a branchpoint, whereas marking and the initial state demand a real
// location.
bool isEdgeEnd(const symbol_t& symbol)
{
    const type_t type = symbol.getType();
    return type.is(LOCATION) || type.is(BRANCHPOINT);
}

}  // namespace

// --- Templates -------------------------------------------------------------------------

void DocumentBuilder::proc_begin(const char* name, bool isTimedAutomaton, const std::string& type,
                                 const std::string& mode)
{
    // Whatever a syntax error left open (a function, blocks, scopes) ends
    // here, so that this template's declarations land in it.
    dropFunction();
    resetScopes(1);

    currentTemplate = document.getDynamicTemplate(name);
    if (currentTemplate != nullptr) {
        // The body of a dynamic template declared earlier: its parameters
        // must be the declared ones, which its body sees.
        const frame_t declared = currentTemplate->parameters;
        // Counts are compared first so that the loop can index both frames. Parameters are then
        // matched by position, on name and kind alone: ranges are not compared, and each differing
        // position reports its own error.
        if (declared.getSize() != parameterFrame.getSize()) {
            handleError(TypeException{"Inconsistent parameters"});
        } else {
            for (uint32_t i = 0; i < declared.getSize(); ++i) {
                if (declared[i].getName() != parameterFrame[i].getName() ||
                    declared[i].getType().getKind() != parameterFrame[i].getType().getKind())
                    handleError(TypeException{"Inconsistent parameters"});
            }
        }
        // Set even after a mismatch was reported. Quantifiers over dynamic processes refuse a
        // template until this flag is set.
        currentTemplate->isDefined = true;
    } else {
        if (innermostFrame().getIndexOf(name))
            handleError(duplicate_definition_error(name));
        // A name listed in lscTemplateNames is built as a chart even if the caller calls it a
        // timed automaton. Only charts pass on type and mode; an automaton gets empty texts for
        // both.
        const bool chart = std::find(lscTemplateNames.begin(), lscTemplateNames.end(), name) != lscTemplateNames.end();
        if (isTimedAutomaton && !chart)
            currentTemplate = &document.addTemplate(name, parameterFrame, currentPosition(), true, "", "");
        else
            currentTemplate = &document.addTemplate(name, parameterFrame, currentPosition(), false, type, mode);
    }
    pushFrame(currentTemplate->frame);
    // Two scopes are open now, the global one and the template's. proc_edge_begin cuts back to
    // this depth and proc_edge_end never pops below it, so the template's own frame survives
    // unbalanced edges.
    declarationDepth = scopeDepth();
    parameterFrame = frame_t::createFrame();
}

void DocumentBuilder::proc_end()
{
    // A function the template's text left open must not take the global
    // declarations that follow.
    dropFunction();
    currentTemplate = nullptr;
    resetScopes(1);
    declarationDepth = 1;
}

// --- Locations and branchpoints ------------------------------------------------------------

void DocumentBuilder::proc_location(const char* name, bool hasInvariant, bool hasExponentialRate)
{
    // The rate was pushed last and so comes off first. Both are popped before the template is
    // checked, so that a lost template does not leave its expressions on the stack.
    expression_t rate = hasExponentialRate ? popExpression() : expression_t{};
    expression_t invariant = hasInvariant ? popExpression() : expression_t{};
    if (currentTemplate == nullptr)
        return;  // the template's beginning was lost to a syntax error
    currentTemplate->addLocation(name, std::move(invariant), std::move(rate), currentPosition());
}

namespace {

/// Marks location `name` with the prefix `mark`, unless it has `other`.
void markLocation(DocumentBuilder& builder, const char* name, node_kind_t mark, node_kind_t other,
                  position_t position)
{
    symbol_t symbol;
    if (!builder.resolve(name, symbol) || !isLocation(symbol)) {
        builder.handleError(TypeException{"$Location_expected"});
        return;
    }
    // The first mark wins: a location that is already urgent stays urgent when it is then declared
    // committed, and the conflict is reported.
    if (symbol.getType().is(other)) {
        builder.handleError(TypeException{"$States_cannot_be_committed_and_urgent_at_the_same_time"});
        return;
    }
    symbol.setType(symbol.getType().createPrefix(mark, position));
}

}  // namespace

void DocumentBuilder::proc_location_commit(const char* name)
{
    markLocation(*this, name, COMMITTED, URGENT, currentPosition());
}

void DocumentBuilder::proc_location_urgent(const char* name)
{
    markLocation(*this, name, URGENT, COMMITTED, currentPosition());
}

void DocumentBuilder::proc_location_init(const char* name)
{
    symbol_t symbol;
    if (!resolve(name, symbol) || !isLocation(symbol)) {
        handleError(TypeException{"$Location_expected"});
        return;
    }
    // A later init declaration replaces an earlier one without an error.
    if (currentTemplate != nullptr)
        currentTemplate->init = symbol;
}

void DocumentBuilder::proc_branchpoint(const char* name)
{
    if (currentTemplate == nullptr)
        return;
    currentTemplate->addBranchpoint(name, currentPosition());
}

// --- Edges ----------------------------------------------------------------------------------

void DocumentBuilder::proc_edge_begin(const char* source, const char* target, bool controllable,
                                      const char* actionName)
{
    // A select scope left open by a syntax error in an earlier edge ends here.
    resetScopes(declarationDepth);

    symbol_t from;
    symbol_t to;
    const char* failure = nullptr;
    // The target is looked up only if the source was good, so one edge reports at most one bad
    // end.
    if (!resolve(source, from) || !isEdgeEnd(from))
        failure = "$No_such_location_or_branchpoint_(source)";
    else if (!resolve(target, to) || !isEdgeEnd(to))
        failure = "$No_such_location_or_branchpoint_(destination)";
    // With both ends good but no template open, the edge is dropped without an error of its own.
    if (failure != nullptr || currentTemplate == nullptr) {
        if (failure != nullptr)
            handleError(TypeException{failure});
        // proc_edge_end closes a scope all the same.
        pushFrame(frame_t::createFrame(innermostFrame()));
        return;
    }

    edge_t& edge = currentTemplate->addEdge(from, to, controllable, actionName != nullptr ? actionName : "");
    currentEdge = &edge;
    // The defaults for labels the edge does not have: a guard that holds, an update without effect
    // and a weight of 1. proc_guard, proc_update and proc_prob replace them.
    edge.guard = makeConstant(1);
    edge.assign = makeConstant(1);
    edge.prob = makeConstant(1);
    // The frame is both stored in the edge and pushed as a scope, so names that proc_select adds
    // to it are visible to the labels that follow.
    edge.select = frame_t::createFrame(innermostFrame());
    pushFrame(edge.select);
}

void DocumentBuilder::proc_edge_end(const char*, const char*)
{
    // The depth test covers an end whose beginning never ran: no select scope is open then, and
    // popping would remove the template's frame.
    if (scopeDepth() > declarationDepth)
        popFrame();
}

void DocumentBuilder::declareBoundSymbol(frame_t frame, const std::string& name)
{
    // The type is taken off the stack before any check, so a refused declaration leaves nothing
    // behind.
    type_t type = popType();
    // A bound name cannot be assigned, so it is made constant unless it already is. The tests
    // below still recognise INT and SCALAR because is() looks through prefixes.
    if (!type.is(CONSTANT))
        type = type.createPrefix(CONSTANT);
    if (!type.is(SCALAR) && !type.is(INT)) {
        handleError(TypeException{"$Scalar_set_or_integer_expected"});
        return;
    }
    // The values must be enumerable: int[0,3] is accepted, while a plain int gets this error and a
    // bool already failed the test above.
    if (!type.is(RANGE)) {
        handleError(TypeException{"$Range_expected"});
        return;
    }
    symbol_t visible;
    // Done before the symbol is added, since afterwards the lookup would find the new symbol
    // itself. Shadowing is only a warning, and the name is declared all the same.
    if (resolve(name, visible))
        handleWarning(shadows_a_variable_error(name));
    frame.addSymbol(name, std::move(type), currentPosition());
}

void DocumentBuilder::proc_select(const char* name)
{
    // Without an edge the symbol goes into the innermost scope, so the type is still consumed and
    // the name can still be resolved.
    declareBoundSymbol(currentEdge != nullptr ? currentEdge->select : innermostFrame(), name);
}

void DocumentBuilder::proc_guard()
{
    if (currentEdge == nullptr) {
        handleError(TypeException{"Must be declared inside of an edge"});
        return;
    }
    currentEdge->guard = popExpression();
}

void DocumentBuilder::proc_sync(int32_t direction)
{
    if (currentEdge == nullptr) {
        handleError(TypeException{"Must be declared inside of an edge"});
        return;
    }
    // The popped expression is the channel; direction is cast unchecked, so the caller must pass a
    // valid synchronisation_t value.
    currentEdge->sync =
        expression_t::createSync(popExpression(), static_cast<synchronisation_t>(direction), currentPosition());
}

void DocumentBuilder::proc_update()
{
    if (currentEdge == nullptr) {
        handleError(TypeException{"Must be declared inside of an edge"});
        return;
    }
    currentEdge->assign = popExpression();
}

void DocumentBuilder::proc_prob()
{
    if (currentEdge == nullptr) {
        handleError(TypeException{"Must be declared inside of an edge"});
        return;
    }
    currentEdge->prob = popExpression();
}

}  // namespace ZOLT
