// Access analysis: the cells (layout indices) an expression can designate,
// read and write, found from the compiled symbols and the range analysis.

#include "compiler/expression_analyser.h"
#include "compiler/symbol.h"
#include "compiler/system_compiler.h"
#include "runtime/errors.h"

#include <algorithm>
#include <limits>

using namespace ZOLT::Constants;
using ZOLT::expression_t;

namespace {

// Tells collectPossibleIndex which kinds are an internal error and which merely designate no cell.
// The tests are ranges over the enumeration, so its order matters: a kind inserted inside a range
// silently joins it.
bool unsupported(int32_t k)
{
    return k == BOOL_XOR || k == POW || (k >= A_UNTIL && k <= CONTROL_BOUNDED) ||
           (k >= MIN_EXP && k <= BOUNDS) || k == OBSERVER_PROPERTY || k == INT_LEAF ||
           (k >= UNKNOWN && k <= MITL_FORALL_DYNAMIC) || k == FOREACH_DYNAMIC || k > PROCESS_MEMBER;
}

// Adds d1 to each low end and d2 to each high end, so an interval grows to cover every shift from
// d1 to d2. With d1 = 2 and d2 = 4, 10..11 becomes 12..15.
void addShifted(IntervalSet& out, const IntervalSet& from, int64_t d1, int64_t d2)
{
    IntervalSet shifted;
    for (const Interval& i : from)
        shifted.insert(Interval{static_cast<int32_t>(i.lo + d1), static_cast<int32_t>(i.hi + d2)});
    mergeIntervals(out, shifted);
}

// Changes square brackets to round ones, so P[1].f becomes P(1).f, the spelling collectReads uses
// to look up a function called through a process.
std::string processName(std::string text)
{
    for (char& c : text)
        c = c == '[' ? '(' : c == ']' ? ')' : c;
    return text;
}

}  // namespace

// Puts into out the first cell of each object e may designate, and returns the symbol that
// describes the object. The extent is not included: getPossibleCells adds it from the symbol's
// size. A null result means that no symbol could be determined, so callers must test it before
// using the size.
Symbol* ExpressionAnalyser::collectPossibleIndex(const expression_t& e, indexrange_t& out) const
{
    const auto k = e.getKind();
    switch (k) {
    case IDENTIFIER: {
        Symbol* s = scope ? scope->find(e.getSymbol()) : nullptr;
        if (!s)
            return nullptr;
        // A reference has no cell of its own here; its cells are those of the argument bound to
        // it, held in the initialiser. An unbound parameter yields null, and a reference that is
        // not a parameter is an internal error.
        if (s->ref) {
            if (!s->isParameter)
                throw Bug(messages::notImplementedFormat, std::string(messages::collectPossibleIndexSignature));
            if (s->initialiser.empty())
                return nullptr;
            // An argument that is already an integer leaf is taken as the cell number itself; any
            // other is analysed recursively as an expression.
            if (s->initialiser.getKind() == INT_LEAF) {
                out.insert(s->initialiser.getValue());
                return s;
            }
            return collectPossibleIndex(s->initialiser, out);
        }
        out.insert(s->getOffset());
        return s;
    }
    case ARRAY: {
        const range_t r = getRange(e[1]);
        // The first cells of the array are kept apart from out, since they are only the starting
        // points for the element cells.
        IntervalSet base;
        Symbol* a = collectPossibleIndex(e[0], base);
        while (a && a->ref)
            a = a->firstChild.get();
        if (!a || !a->firstChild)
            return nullptr;
        // The index range is clipped to the declared bounds, and only an empty overlap is an
        // error. An index in 2..9 on an array 0..4 gives 2..4; an index in 5..9 is rejected.
        const int32_t lo = std::max(r.lower, a->lower), hi = std::min(r.upper, a->upper);
        if (hi < lo)
            throw CompileError(messages::arrayIndexOutOfBounds, e[1].getPosition());
        Symbol* element = a->firstChild.get();
        const int64_t z = element->size;
        // Distances count from the array's lower bound, in 64 bits so that the subtraction cannot
        // overflow. For bounds 3..7 and an index in 4..5 they are 1 and 2.
        const int64_t d1 = static_cast<int64_t>(lo) - a->lower, d2 = static_cast<int64_t>(hi) - a->lower;
        if (z == 1) {
            addShifted(out, base, d1, d2);
        } else if (lo == hi) {
            addShifted(out, base, z * d1, z * d1);
        } else {
            // Elements wider than one cell start z cells apart, so each start is inserted singly.
            // With base 10, z = 3 and distances 1..2 the starts are 13 and 16; one interval would
            // wrongly include 14 and 15.
            for (const Interval& i : base)
                for (int64_t c = i.lo; c <= i.hi; ++c)
                    for (int64_t j = d1; j <= d2; ++j)
                        out.insert(static_cast<int32_t>(c + j * z));
        }
        return element;
    }
    case DOT: {
        IntervalSet base;
        Symbol* v = collectPossibleIndex(e[0], base);
        while (v && v->ref)
            v = v->firstChild.get();
        if (!v)
            return nullptr;
        // A location expression yields the cells of all the locations of the process, not just the
        // named one. The offsets of the locations are added to the low end of the first base
        // interval.
        if (e.getType().is(LOCATION_EXPR)) {
            Symbol* last = nullptr;
            for (Symbol* p = v->firstChild.get(); p; p = p->next.get())
                if (p->type.is(LOCATION) && !base.empty()) {
                    out.insert(p->offset + base[0].lo);
                    last = p;
                }
            return last;
        }
        Symbol* f = v->getChild(e.getIndex());
        if (!f)
            throw Bug(messages::collectDot);
        for (const Interval& i : base)
            for (int64_t c = i.lo; c <= i.hi; ++c) {
                // The cells of a reference child come from its argument and do not depend on the
                // base cell c; other children lie at their offset from c.
                if (f->ref) {
                    if (!f->isParameter)
                        throw Bug(messages::notImplementedFormat, std::string(messages::collectPossibleIndexSignature));
                    collectPossibleIndex(f->initialiser, out);
                } else {
                    out.insert(static_cast<int32_t>(c + f->offset));
                }
            }
        return f;
    }
    // These forms designate their left operand, so the result can itself be indexed or assigned.
    case ASSIGN: case ASS_PLUS: case ASS_MINUS: case ASS_DIV: case ASS_MOD: case ASS_MULT: case ASS_AND: case ASS_OR:
    case ASS_XOR: case ASS_LSHIFT: case ASS_RSHIFT: case PRE_INCREMENT: case PRE_DECREMENT:
        return collectPossibleIndex(e[0], out);
    // Either branch may be taken, so both add their cells. Only the symbol of the last branch is
    // returned, and its size is then applied to the first cells of both.
    case INLINE_IF:
        collectPossibleIndex(e[1], out);
        return collectPossibleIndex(e[2], out);
    case COMMA: return collectPossibleIndex(e[1], out);
    case FUNCALL: case FUNCALL_EXT:
        out.insert(0);
        return resolveSymbol(e);
    default:
        if (unsupported(k))
            throw Bug(messages::expressionNotSupported, static_cast<uint64_t>(static_cast<uint32_t>(k)));
        return nullptr;
    }
}

// Widens each first cell to the whole object: starts 13 and 16 with size 3 cover 13..15 and
// 16..18. Without a symbol, or with a size below 1, the result is empty.
ExpressionAnalyser::indexrange_t ExpressionAnalyser::getPossibleCells(const expression_t& e) const
{
    IntervalSet firsts, out;
    Symbol* s = collectPossibleIndex(e, firsts);
    if (!s || s->size < 1)
        return out;
    for (const Interval& i : firsts)
        out.insert(Interval{i.lo, static_cast<int32_t>(static_cast<int64_t>(i.hi) + s->size - 1)});
    return out;
}

void ExpressionAnalyser::addCells(const expression_t& e, indexrange_t& out) const
{
    mergeIntervals(out, getPossibleCells(e));
}

// Cells are added only at assignments, increments, decrements and calls; the other supported kinds
// just pass the walk on to their operands or end it.
void ExpressionAnalyser::collectWrites(const expression_t& e, indexrange_t& out) const
{
    if (e.empty())
        return;
    const auto k = e.getKind();
    if ((k >= PLUS && k <= BOOL_XOR) || k == MIN || k == MAX || (k >= FRACTION && k <= GT) || k == ARRAY ||
        k == COMMA) {
        collectWrites(e[0], out);
        collectWrites(e[1], out);
    } else if (k == RATE || k == NOT || k == UNARY_MINUS || k == DOT || k == SYNC) {
        collectWrites(e[0], out);
    } else if (k >= FORALL && k <= SUM) {
        // The body is walked once with the bound variable left in place, whereas collectReads
        // expands it value by value.
        collectWrites(e[1], out);
    } else if (k >= FN_ABS && k <= FN_RANDOM_WEIBULL) {
        for (uint32_t i = 0; i < e.getSize(); ++i)
            collectWrites(e[i], out);
    } else if (k >= ASSIGN && k <= ASS_RSHIFT) {
        // The target is walked too, because its index may write: a[i++] = 0 writes i as well as
        // the element.
        collectWrites(e[0], out);
        collectWrites(e[1], out);
        addCells(e[0], out);
    } else if (k >= POST_INCREMENT && k <= PRE_DECREMENT) {
        collectWrites(e[0], out);
        addCells(e[0], out);
    } else if (k == INLINE_IF) {
        collectWrites(e[0], out);
        collectWrites(e[1], out);
        collectWrites(e[2], out);
    } else if (k == FUNCALL || k == FUNCALL_EXT) {
        if (e[0].getKind() != DOT) {
            const FunctionRecord* f = compiler->findFunction(
                e[0].getSymbol() == ZOLT::symbol_t{} ? std::string() : e[0].getSymbol().getName());
            // No record means no known writes: compileFunction erases the plain record of a
            // function whose read and write sets are both empty.
            if (f != nullptr)
                mergeIntervals(out, f->writes);
        }
    } else if (k == IDENTIFIER || k == CONSTANT || (k >= SPAWN && k <= SUM_DYNAMIC) || k == PROCESS_MEMBER) {
    } else {
        throw Bug(messages::expressionNotSupported, static_cast<uint64_t>(static_cast<uint32_t>(k)));
    }
}

// Collects what is read on the way to e, but not the cells e itself designates: a bare identifier
// adds nothing. A caller that uses the value of e must add getPossibleCells(e) as well, as
// readsAndCells does for operands.
void ExpressionAnalyser::collectReads(const expression_t& e, indexrange_t& out) const
{
    if (e.empty())
        return;
    const auto k = e.getKind();
    auto readsAndCells = [&](const expression_t& x) {
        collectReads(x, out);
        addCells(x, out);
    };
    if ((k >= PLUS && k <= BOOL_XOR) || k == MIN || k == MAX || (k >= FRACTION && k <= GT)) {
        readsAndCells(e[0]);
        readsAndCells(e[1]);
    } else if (k == RATE || k == NOT || k == UNARY_MINUS) {
        readsAndCells(e[0]);
    } else if (k >= FORALL && k <= SUM) {
        const ZOLT::symbol_t bound = e[0].getSymbol();
        const auto [loE, hiE] = bound.getType().getRange();
        const int32_t lo = compiler->evaluateConstant(loE), hi = compiler->evaluateConstant(hiE);
        // Each value of the bound variable is substituted in turn, so a[i] over 0..2 adds just
        // those three elements. The 64-bit counter can step past the largest int32 and end the
        // loop.
        for (int64_t i = lo; i <= hi; ++i)
            readsAndCells(SystemCompiler::substituteConstant(e[1], bound, static_cast<int32_t>(i)));
    } else if (k >= FN_ABS && k <= FN_RANDOM_WEIBULL) {
        for (uint32_t i = 0; i < e.getSize(); ++i)
            readsAndCells(e[i]);
    } else if (k >= ASSIGN && k <= ASS_RSHIFT) {
        // Only the reads inside the target count here: a[i] = b reads i and b.
        collectReads(e[0], out);
        readsAndCells(e[1]);
    } else if (k == ARRAY) {
        collectReads(e[0], out);
        readsAndCells(e[1]);
    } else if (k >= POST_INCREMENT && k <= PRE_DECREMENT) {
        readsAndCells(e[0]);
    } else if (k == LIST) {
        for (uint32_t i = 0; i < e.getSize(); ++i)
            readsAndCells(e[i]);
    } else if (k == DOT) {
        // For a record field, the field's own cells are left to the caller; only reads nested in
        // the record expression are added.
        if (!e[0].getType().is(PROCESS)) {
            collectReads(e[0], out);
        } else if (e.getType().is(LOCATION_EXPR)) {
            IntervalSet points;
            collectPossibleIndex(e, points);
            mergeIntervals(out, points);
        } else if (e.getRecordIndex() == std::numeric_limits<int32_t>::max()) {
            addCells(e[0], out);
        } else if (Symbol* p = resolveSymbol(e[0])) {
            if (Symbol* f = p->getChild(e.getRecordIndex()))
                out.insert(f->getOffset());
        }
    } else if (k == INLINE_IF) {
        // The condition's value is used here, while the branch that is chosen is the value of e,
        // so its cells are left to the caller.
        readsAndCells(e[0]);
        collectReads(e[1], out);
        collectReads(e[2], out);
    } else if (k == COMMA) {
        collectReads(e[0], out);
        collectReads(e[1], out);
    } else if (k == SYNC) {
        collectReads(e[0], out);
    } else if (k == FUNCALL || k == FUNCALL_EXT) {
        for (uint32_t i = 1; i < e.getSize(); ++i)
            readsAndCells(e[i]);
        std::string name;
        if (e[0].getKind() == DOT) {
            const std::string text = e.str();
            name = processName(text.substr(0, text.rfind('(')));
        } else if (e[0].getSymbol() != ZOLT::symbol_t{}) {
            name = e[0].getSymbol().getName();
        }
        if (const FunctionRecord* f = compiler->findFunction(name))
            mergeIntervals(out, f->reads);
    } else if (k == IDENTIFIER || k == CONSTANT || (k >= SPAWN && k <= SUM_DYNAMIC) || k == PROCESS_MEMBER) {
    } else {
        // An unknown kind stops compilation, since skipping it would return a set that lacks reads
        // without any sign of it.
        throw Bug(messages::expressionNotSupported, static_cast<uint64_t>(static_cast<uint32_t>(k)));
    }
}
