/*
 * Builds and searches the tree of declared names. Declarations enter through addFrame or
 * addInstance, which lead to addSymbol; that picks a shape by type, calls itself for elements,
 * fields and return values, and visits a function body with the new symbol as visitor, so that the
 * locals land beneath it. The callers fill in index and symbol after addSymbol returns, and
 * getChild and find match on those two fields. Cell offsets are kept relative to the parent, so
 * getOffset gives a true cell number only once the ancestors have theirs.
 */
#include "compiler/symbol.h"

#include "model/document/declarations.h"
#include "model/document/instance.h"
#include "model/document/statement.h"
#include "model/document/template.h"

#include <ostream>

using namespace ZOLT::Constants;
using ZOLT::type_t;

Symbol::~Symbol()
{
    // Unlink the sibling chain iteratively: long chains must not recurse.
    std::shared_ptr<Symbol> n = std::move(next);
    // Stops at a node that someone else still holds, since taking its next would cut the chain for
    // that owner. A node held only here is freed after its next has been moved out, so its own
    // destructor has nothing left to walk.
    while (n && n.use_count() == 1)
        n = std::move(n->next);
}

// An unset data is answered with null here, before the typed accessor is asked.
ZOLT::variable_t* Symbol::variableRecord() const { return data == ZOLT::symbol_t{} ? nullptr : data.getVariableRecord(); }
ZOLT::function_t* Symbol::functionRecord() const { return data == ZOLT::symbol_t{} ? nullptr : data.getFunctionRecord(); }
ZOLT::instance_t* Symbol::instanceRecord() const { return data == ZOLT::symbol_t{} ? nullptr : data.getInstanceRecord(); }

Symbol* Symbol::addChild(const std::string& childName, type_t childType)
{
    auto child = std::make_shared<Symbol>(childName, std::move(childType));
    child->parent = this;
    Symbol* raw = child.get();
    // lastChild is null exactly while there are no children; it lets a child be appended without
    // walking the chain.
    if (lastChild)
        lastChild->next = std::move(child);
    else
        firstChild = std::move(child);
    lastChild = raw;
    return raw;
}

bool typeHoldsData(const type_t& type)
{
    switch (type.getKind()) {
    case CLOCK: case INT: case DOUBLE: case STRING: case BOOL:
        return true;
    case STRUCT:
        for (uint32_t i = 0; i < type.size(); ++i)
            if (typeHoldsData(type[i]))
                return true;
        return false;
    case PROCESS: case PROCESS_SET: case INSTANCE: case FUNCTION: case FUNCTION_EXTERNAL: case LSC_INSTANCE:
        return false;
    default:
        // Arrays, references and other wrapping kinds are decided by the type they wrap; a kind
        // with no operands holds nothing.
        return type.size() > 0 && typeHoldsData(type[0]);
    }
}

type_t removeReferences(const type_t& type)
{
    if (type.empty())
        return type;
    if (type.getKind() == REF)
        return removeReferences(type[0]);
    // The prefix is put back around the cleaned inner type, so a constant reference to an int
    // becomes a constant int. A type that is no prefix is returned unopened.
    if (type.isPrefix())
        return removeReferences(type[0]).createPrefix(type.getKind());
    return type;
}

Symbol* Symbol::addSymbol(const std::string& childName, type_t childType, ZOLT::symbol_t record)
{
    Symbol* x = nullptr;
    if (childType.is(REF)) {
        x = addChild(childName, childType);
        x->ref = true;
        // The inner child is the shape referred to. Its empty record leaves it without an
        // initialiser; the record and any initialiser belong to x.
        x->addSymbol(childName, removeReferences(childType), {});
        x->data = record;
    } else if (childType.is(INT) || childType.is(BOOL) || childType.is(PROCESS_VAR) || childType.is(LOCATION) ||
               childType.is(LOCATION_EXPR) || childType.is(CLOCK) || childType.is(CHANNEL) || childType.is(SCALAR) ||
               childType.is(COST) || childType.is(DOUBLE) || childType.is(STRING)) {
        x = addChild(childName, childType);
        x->data = record;
    } else if (childType.is(ARRAY)) {
        x = addChild(childName, childType);
        x->data = record;
        // One unnamed child stands for all elements and shares the array's record, so for
        // int[2][3] the array, its row and its cell all carry the same initialiser expression.
        x->addSymbol("", childType.getSub(), record);
    } else if (childType.is(STRUCT)) {
        x = addChild(childName, childType);
        x->data = record;
        for (uint32_t i = 0; i < childType.getFieldCount(); ++i) {
            // A field for which addSymbol returns null is skipped, but the later ones keep their
            // position in the record type as index.
            if (Symbol* f = x->addSymbol(childType.getFieldName(i), childType.getSubAt(i), {})) {
                f->index = static_cast<int32_t>(i);
                f->symbol = x->symbol;
            }
        }
    } else if (childType.is(PROCESS) || childType.is(PROCESS_SET)) {
        x = addChild(childName, childType);
        x->data = record;
        ZOLT::instance_t* instance = x->instanceRecord();
        if (instance) {
            // Members go into the deepest level: with unbound 2 the chain is x, level, level,
            // members, and with 0 they hang directly on x.
            Symbol* innermost = x;
            for (size_t k = 0; k < instance->unbound; ++k) {
                Symbol* level = innermost->addChild(childName, childType);
                level->data = record;
                innermost = level;
            }
            addInstanceMembers(innermost, *instance);
        }
    } else if (childType.is(FUNCTION) || childType.is(FUNCTION_EXTERNAL)) {
        x = addChild(childName, childType);
        x->data = record;
        // Added before the body is visited, so the return value is the first child and the locals
        // follow. A void result gets its child too.
        x->addSymbol("return value", childType.getSubAt(0), {});
        if (ZOLT::function_t* function = x->functionRecord(); function && function->body)
            function->body->accept(x);
    } else if (childType.is(VOID_TYPE)) {
        addChild(childName, childType);
        return nullptr;
    } else {
        return nullptr;
    }
    if (ZOLT::variable_t* variable = x->variableRecord(); variable && typeHoldsData(childType)) {
        x->hasInitialiser = true;
        x->initialiser = variable->init;
    }
    return x;
}

void Symbol::addInstanceMembers(Symbol* into, ZOLT::instance_t& instance)
{
    ZOLT::template_t* templ = instance.templ;
    if (!templ)
        return;
    for (uint32_t k = 0; k < instance.parameters.getSize(); ++k) {
        const ZOLT::symbol_t& s = instance.parameters[k];
        Symbol* p = into->addSymbol(s.getName(), s.getType(), s);
        if (!p)
            continue;
        // The index is the position in the template's frame, not in the instance's own parameter
        // list, and -1 when the frame lacks the symbol.
        auto found = templ->frame.findSymbol(s);
        p->index = found ? static_cast<int32_t>(*found) : -1;
        p->symbol = s;
        p->hasInitialiser = p->isParameter = true;
        p->initialiser = instance.mapping[s];
    }
    // Starts behind the template's parameters, which the frame holds first: with two parameters
    // the local declarations begin at index 2.
    for (uint32_t j = templ->parameters.getSize(); j < templ->frame.getSize(); ++j) {
        const ZOLT::symbol_t& s = templ->frame[j];
        if (Symbol* d = into->addSymbol(s.getName(), s.getType(), s)) {
            d->index = static_cast<int32_t>(j);
            d->symbol = s;
            d->isParameter = false;
        }
    }
}

void Symbol::addFrame(const ZOLT::frame_t& frame)
{
    for (uint32_t i = 0; i < frame.getSize(); ++i) {
        const ZOLT::symbol_t& s = frame[i];
        if (Symbol* x = addSymbol(s.getName(), s.getType(), s)) {
            x->index = static_cast<int32_t>(i);
            x->symbol = s;
        }
    }
}

Symbol* Symbol::addInstance(ZOLT::template_t& templ)
{
    Symbol* x = addChild("", type_t::createProcess(templ.frame));
    // The template's own symbol carries it as an instance record.
    x->data = templ.uid;
    addInstanceMembers(x, templ);
    return x;
}

Symbol* Symbol::find(const ZOLT::symbol_t& s)
{
    // Looks at the children of this symbol, then at those of each ancestor, without descending
    // into siblings. The match is on the model symbol, so equal names in different scopes are not
    // confused.
    for (Symbol* scope = this; scope; scope = scope->parent)
        for (Symbol* c = scope->firstChild.get(); c; c = c->next.get())
            if (c->symbol == s)
                return c;
    return nullptr;
}

Symbol* Symbol::getChild(int32_t childIndex) const
{
    for (Symbol* c = firstChild.get(); c; c = c->next.get())
        if (c->index == childIndex)
            return c;
    return nullptr;
}

void Symbol::setOffset(int32_t absolute)
{
    int64_t base = 0;
    for (const Symbol* a = parent; a; a = a->parent)
        base += a->offset;
    // With ancestors at 10 and 4, absolute cell 17 is stored as 3. The ancestors must be placed
    // first; moving one later moves everything below it, with no change to the children.
    offset = static_cast<int32_t>(absolute - base);
}

int32_t Symbol::getOffset() const
{
    int64_t sum = 0;
    for (const Symbol* a = this; a; a = a->parent)
        sum += a->offset;
    return static_cast<int32_t>(sum);
}

void Symbol::print(std::ostream& out, const std::string& prefix) const
{
    out << prefix << "name: '" << name << "', array: " << lower << " to " << upper << ", size: " << size
        << ", offset: " << offset << ", ref: " << (ref ? 1 : 0) << ", type: " << type.str() << std::endl;
    for (const Symbol* c = firstChild.get(); c; c = c->next.get())
        c->print(out, prefix + "    ");
}

void Symbol::printTree(std::ostream& out) const
{
    const Symbol* root = this;
    while (root->parent)
        root = root->parent;
    root->print(out, "");
}

int32_t Symbol::visitBlockStatement(ZOLT::BlockStatement* stat)
{
    // Nested blocks add their declarations to this same symbol, so all locals of a function are
    // siblings. Their indices restart at 0 in each block, which makes find, not getChild, the way
    // to tell them apart.
    addFrame(stat->frame);
    return AbstractStatementVisitor::visitBlockStatement(stat);
}

int32_t Symbol::visitIterationStatement(ZOLT::IterationStatement* stat)
{
    // The variable has no record, hence no initialiser, and its index stays -1; it can be found
    // only by its model symbol.
    if (Symbol* i = addSymbol(stat->symbol.getName(), stat->symbol.getType(), {}))
        i->symbol = stat->symbol;
    return AbstractStatementVisitor::visitIterationStatement(stat);
}
