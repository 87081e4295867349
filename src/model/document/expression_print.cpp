#include "model/document/expression.h"
#include "model/document/expression_node.h"

#include <ostream>
#include <sstream>
#include <stdexcept>

namespace ZOLT {

using namespace Constants;

class ExpressionPrinter
{
public:
    ExpressionPrinter(std::ostream& os, bool old): os{os}, old{old} {}

    void print(const expression_t& e);

private:
    std::ostream& os;
    bool old;

    // Operand i, or the empty handle when the node does not hold one (an empty
    // operand prints nothing).
    static const expression_t& sub(const expression_t& e, uint32_t i)
    {
        static const expression_t none;
        const auto& subs = e.data->sub;
        return i < subs.size() ? subs[i] : none;
    }

    // Precedence of an operand where it is compared; an absent operand binds
    // tightest so that it gets no parentheses.
    static int32_t precOf(const expression_t& e)
    {
        return e.empty() ? 120 : expression_t::getPrecedence(e.getKind());
    }

    void operand(const expression_t& e, bool parens)
    {
        if (parens) {
            os << '(';
            print(e);
            os << ')';
        } else {
            print(e);
        }
    }

    void infix(const expression_t& e, int32_t p, const char* op)
    {
        const expression_t& left = sub(e, 0);
        const expression_t& right = sub(e, 1);
        operand(left, precOf(left) < p);
        os << op;
        operand(right, precOf(right) <= p);
    }

    void prefix(const expression_t& e, int32_t p, const char* op)
    {
        os << op;
        const expression_t& x = sub(e, 0);
        operand(x, precOf(x) <= p);
    }

    void postfix(const expression_t& e, int32_t p, const char* op)
    {
        const expression_t& x = sub(e, 0);
        operand(x, precOf(x) <= p);
        os << op;
    }

    // Operands [from, to) joined by `sep`.
    void joined(const expression_t& e, uint32_t from, uint32_t to, const char* sep)
    {
        for (uint32_t i = from; i < to; ++i) {
            if (i > from)
                os << sep;
            print(sub(e, i));
        }
    }

    // "#" for a step bound (constant 0), nothing for a time bound, the clock
    // otherwise; then "<=".
    void bound(const expression_t& b, bool flag)
    {
        if (!b.empty() && b.getKind() == CONSTANT) {
            if (b.getValue() == 0)
                os << '#';
        } else {
            ExpressionPrinter{os, flag}.print(b);
        }
        os << "<=";
    }

    void constant(const expression_t& e)
    {
        const type_t type = e.getType();
        if (type.is(DOUBLE))
            os << e.getDoubleValue();
        else if (type.is(STRING))
            os << e.getStringValue();
        else if (type.is(INT))
            os << e.getValue();
        else
            os << (e.getValue() != 0 ? "true" : "false");
    }

    void quantifier(const expression_t& e, const char* word)
    {
        symbol_t s = sub(e, 0).getSymbol();
        os << word;
        if (s != symbol_t{})
            os << s.getName() << ':' << s.getType().str();
        else
            os << ':' << type_t{}.str();
        os << ") ";
        print(sub(e, 1));
    }

    void dynamic(const expression_t& e, const char* word)
    {
        os << word;
        print(sub(e, 0));
        os << " : ";
        print(sub(e, 1));
        os << " )( ";
        print(sub(e, 2));
        os << ')';
    }

    // "[] " when the operand is the integer constant BOX_MARK, "<> " otherwise.
    void pathMark(const expression_t& m)
    {
        bool box = !m.empty() && m.getKind() == CONSTANT && m.getType().is(INT) && m.getValue() == BOX_MARK;
        os << (box ? "[] " : "<> ");
    }

    void saveStrategy(const expression_t& e)
    {
        os << "saveStrategy(\"";
        for (char c : sub(e, 0).getStringValue()) {
            if (c == '"' || c == '\\')
                os << '\\';
            os << c;
        }
        os << "\", " << sub(e, 1).getStringValue() << ')';
    }

    void expectedValue(const expression_t& e, const char* word)
    {
        os << word;
        print(sub(e, 3));
        os << ")[";
        bound(sub(e, 0), old);
        print(sub(e, 1));
        os << ']';
        const expression_t& obs = sub(e, 5);
        if (!obs.empty() && obs.getKind() == LIST) {
            os << " {";
            print(obs);
            os << "} -> {";
            const expression_t& act = sub(e, 6);
            if (!act.empty() && act.getKind() == LIST)
                print(act);
            os << '}';
        }
        os << " : <> ";
        print(sub(e, 2));
    }
};

void ExpressionPrinter::print(const expression_t& e)
{
    if (e.empty())
        return;
    const node_kind_t kind = e.getKind();
    const int32_t p = NodeKinds::hasPrecedence(kind) ? NodeKinds::precedence(kind) : -1;

    if (kind >= FN_ABS && kind <= FN_RANDOM_WEIBULL) {
        os << NodeKinds::functionName(kind) << '(';
        joined(e, 0, e.getSize(), ",");
        os << ')';
        return;
    }

    switch (kind) {
    case PLUS: infix(e, p, " + "); break;
    case MINUS: infix(e, p, " - "); break;
    case MULT: infix(e, p, " * "); break;
    case DIV: infix(e, p, " / "); break;
    case MOD: infix(e, p, " % "); break;
    case BIT_AND: infix(e, p, " & "); break;
    case BIT_OR: infix(e, p, " | "); break;
    case BIT_XOR: infix(e, p, " ^ "); break;
    case LSHIFT: infix(e, p, " << "); break;
    case RSHIFT: infix(e, p, " >> "); break;
    case AND: infix(e, p, " && "); break;
    case OR: infix(e, p, " || "); break;
    case BOOL_XOR:
        os << '(';
        print(sub(e, 0));
        os << ") xor (";
        print(sub(e, 1));
        os << ')';
        break;
    case POW: infix(e, p, " ** "); break;
    case MIN: infix(e, p, " <? "); break;
    case MAX: infix(e, p, " >? "); break;
    case RATE:
        print(sub(e, 0));
        os << '\'';
        break;
    case FRACTION: infix(e, p, " : "); break;
    case LT: infix(e, p, " < "); break;
    case LE: infix(e, p, " <= "); break;
    case EQ: infix(e, p, " == "); break;
    case NEQ: infix(e, p, " != "); break;
    case GE: infix(e, p, " >= "); break;
    case GT: infix(e, p, " > "); break;
    case NOT: prefix(e, p, "!"); break;
    case FORALL: quantifier(e, "forall("); break;
    case EXISTS: quantifier(e, "exists("); break;
    case SUM: quantifier(e, "sum("); break;

    case ASSIGN: infix(e, p, old ? " := " : " = "); break;
    case ASS_PLUS: infix(e, p, " += "); break;
    case ASS_MINUS: infix(e, p, " -= "); break;
    case ASS_DIV: infix(e, p, " /= "); break;
    case ASS_MOD: infix(e, p, " %= "); break;
    case ASS_MULT: infix(e, p, " *= "); break;
    case ASS_AND: infix(e, p, " &= "); break;
    case ASS_OR: infix(e, p, " |= "); break;
    case ASS_XOR: infix(e, p, " ^= "); break;
    case ASS_LSHIFT: infix(e, p, " <<= "); break;
    case ASS_RSHIFT: infix(e, p, " >>= "); break;

    case EF: os << "E<> "; print(sub(e, 0)); break;
    case EG: os << "E[] "; print(sub(e, 0)); break;
    case AF: os << "A<> "; print(sub(e, 0)); break;
    case AG: os << "A[] "; print(sub(e, 0)); break;
    case LEADS_TO:
        print(sub(e, 0));
        os << " --> ";
        print(sub(e, 1));
        break;
    case A_UNTIL:
    case A_WEAK_UNTIL:
        os << "A[";
        print(sub(e, 0));
        os << (kind == A_UNTIL ? " U " : " W ");
        print(sub(e, 1));
        os << "] ";
        break;
    case A_BUCHI:
        os << "A[] ((";
        print(sub(e, 0));
        os << ") and A<> ";
        print(sub(e, 1));
        os << ") ";
        break;
    case PR_BOX_GE:
    case PR_DIAMOND_GE:
    case PR_BOX:
    case PR_DIAMOND: {
        // Run count, bound kind, bound value, formula, then the probability of
        // a test or the right operand of an until (none for a plain path).
        // The run count is not shown.
        os << "Pr[";
        bound(sub(e, 1), false);
        print(sub(e, 2));
        const expression_t& last = sub(e, 4);
        if (kind == PR_DIAMOND && !last.empty()) {
            os << "](";
            print(sub(e, 3));
            os << " U ";
            print(last);
            os << ')';
            break;
        }
        os << ((kind == PR_BOX_GE || kind == PR_BOX) ? "]([] " : "](<> ");
        print(sub(e, 3));
        os << ')';
        if (kind == PR_BOX_GE || kind == PR_DIAMOND_GE)
            os << " >= " << last.getDoubleValue();
        break;
    }
    case PR_COMPARE:
        os << "Pr[";
        bound(sub(e, 0), false);
        print(sub(e, 1));
        os << "] (";
        pathMark(sub(e, 2));
        print(sub(e, 3));
        os << ") >= Pr[";
        bound(sub(e, 4), false);
        print(sub(e, 5));
        os << "] (";
        pathMark(sub(e, 6));
        print(sub(e, 7));
        os << ')';
        break;
    case EXPECTATION:
        // Run count, bound kind, bound value, aggregation, observed expression.
        os << "E[";
        bound(sub(e, 1), false);
        print(sub(e, 2));
        os << "; ";
        print(sub(e, 0));
        os << "] (" << (sub(e, 3).getValue() != 0 ? "max: " : "min: ");
        print(sub(e, 4));
        os << ')';
        break;
    case SIMULATE:
    case SIMULATE_FILTERED: {
        const uint32_t n = e.getSize();
        os << "simulate[";
        bound(sub(e, 1), false);
        print(sub(e, 2));
        os << "; ";
        print(sub(e, 0));
        os << "] {";
        const uint32_t end = kind == SIMULATE ? n : (n >= 2 ? n - 2 : 0);
        joined(e, 3, end, ", ");
        os << '}';
        if (kind == SIMULATE_FILTERED && n >= 2) {
            os << " : ";
            print(sub(e, n - 1));
            os << " : ";
            print(sub(e, n - 2));
        }
        break;
    }
    case BOX_MARK: os << "[]"; break;
    case DIAMOND_MARK: os << "<>"; break;
    case CONTROL: os << "control: "; print(sub(e, 0)); break;
    case PO_CONTROL:
        os << "{ ";
        print(sub(e, 0));
        os << "} control: ";
        print(sub(e, 1));
        break;
    case CONTROL_EF: os << "E<> control: "; print(sub(e, 0)); break;
    case CONTROL_T3:
        os << "control_t*(";
        print(sub(e, 0));
        os << ',';
        print(sub(e, 1));
        os << "): ";
        print(sub(e, 2));
        break;
    case CONTROL_T2:
        os << "control_t*(";
        print(sub(e, 0));
        os << "): ";
        print(sub(e, 1));
        break;
    case CONTROL_T1: os << "control_t*: "; print(sub(e, 0)); break;
    case CONTROL_BOUNDED:
        os << "control[";
        bound(sub(e, 0), false);
        print(sub(e, 1));
        os << "]: ";
        print(sub(e, 2));
        break;
    case MIN_EXP: expectedValue(e, "minE("); break;
    case MAX_EXP: expectedValue(e, "maxE("); break;
    case SAVE_STRATEGY: saveStrategy(e); break;
    case LOAD_STRATEGY: {
        os << "loadStrategy";
        const expression_t& obs = sub(e, 1);
        const expression_t& act = sub(e, 2);
        if (!obs.empty() && !act.empty() && obs.getType().getKind() == LIST && act.getType().getKind() == LIST) {
            os << '{';
            print(obs);
            os << "} -> {";
            print(act);
            os << '}';
        }
        os << "(\"";
        print(sub(e, 0));
        os << "\")";
        break;
    }
    case SUP: os << "sup{"; print(sub(e, 0)); os << "}: "; print(sub(e, 1)); break;
    case INF: os << "inf{"; print(sub(e, 0)); os << "}: "; print(sub(e, 1)); break;
    case BOUNDS: os << "bounds{"; print(sub(e, 0)); os << "}: "; print(sub(e, 1)); break;

    case INT_LEAF:
    case CONSTANT: constant(e); break;
    case IDENTIFIER: {
        const symbol_t& s = e.data->symbol;
        if (s != symbol_t{})
            os << s.getName();
        break;
    }
    case ARRAY: {
        const expression_t& a = sub(e, 0);
        operand(a, precOf(a) < p);
        os << '[';
        print(sub(e, 1));
        os << ']';
        break;
    }
    case POST_INCREMENT: postfix(e, p, "++"); break;
    case PRE_INCREMENT: prefix(e, p, "++"); break;
    case POST_DECREMENT: postfix(e, p, "--"); break;
    case PRE_DECREMENT: prefix(e, p, "--"); break;
    case UNARY_MINUS: prefix(e, p, "-"); break;
    case LIST: joined(e, 0, e.getSize(), ", "); break;
    case DOT: {
        const expression_t& x = sub(e, 0);
        if (x.empty())
            break;
        const type_t type = x.getType();
        if (!type.is(PROCESS) && !type.is(STRUCT))
            break;
        operand(x, precOf(x) <= p);
        os << '.' << type.getFieldName(static_cast<uint32_t>(e.getIndex()));
        break;
    }
    case INLINE_IF: {
        const expression_t& c = sub(e, 0);
        const expression_t& a = sub(e, 1);
        const expression_t& b = sub(e, 2);
        operand(c, precOf(c) <= p);
        os << " ? ";
        operand(a, precOf(a) <= p);
        os << " : ";
        operand(b, precOf(b) <= p);
        break;
    }
    case COMMA:
        print(sub(e, 0));
        os << ", ";
        print(sub(e, 1));
        break;
    case SYNC:
        print(sub(e, 0));
        switch (e.getSync()) {
        case SYNC_RECEIVE: os << '?'; break;
        case SYNC_SEND: os << '!'; break;
        default: break;
        }
        break;
    case DEADLOCK: os << "deadlock"; break;
    case FUNCALL:
    case FUNCALL_EXT:
        print(sub(e, 0));
        os << '(';
        joined(e, 1, e.getSize(), ", ");
        os << ')';
        break;

    case TYPEDEF: os << "typedef"; break;

    case MITL_FORMULA: os << "MITL: "; print(sub(e, 0)); break;
    case MITL_RELEASE:
    case MITL_UNTIL:
        print(sub(e, 0));
        os << (kind == MITL_RELEASE ? "R[" : "U[");
        print(sub(e, 1));
        os << ';';
        print(sub(e, 2));
        os << ']';
        print(sub(e, 3));
        break;
    case MITL_AND: print(sub(e, 0)); os << "/\\"; print(sub(e, 1)); break;
    case MITL_OR: print(sub(e, 0)); os << "\\/"; print(sub(e, 1)); break;
    case MITL_NEXT: os << "X("; print(sub(e, 0)); os << ')'; break;
    case MITL_ATOM: print(sub(e, 0)); break;
    case MITL_EXISTS_DYNAMIC: dynamic(e, "exists("); break;
    case MITL_FORALL_DYNAMIC: dynamic(e, "forall("); break;
    case SPAWN: os << "SPAWN"; break;
    case EXIT: os << "EXIT"; break;
    case NUMOF: os << "numof("; print(sub(e, 0)); os << ')'; break;
    case FORALL_DYNAMIC: dynamic(e, "forall("); break;
    case EXISTS_DYNAMIC: dynamic(e, "exists("); break;
    case SUM_DYNAMIC: dynamic(e, "sum("); break;
    case FOREACH_DYNAMIC: dynamic(e, "foreach ("); break;
    case PROCESS_MEMBER:  // the process variable, then the member
        print(sub(e, 0));
        os << '.';
        print(sub(e, 1));
        break;
    case PROCESS_VAR: print(sub(e, 0)); break;

    default:
        // PMAX, SCENARIO, OBSERVER_PROPERTY, the other type kinds and codes
        // beyond the numbering print nothing.
        break;
    }
}

std::ostream& expression_t::print(std::ostream& os, bool old) const
{
    ExpressionPrinter{os, old}.print(*this);
    return os;
}

std::string expression_t::str(bool old) const
{
    std::ostringstream os;
    print(os, old);
    return os.str();
}

}  // namespace ZOLT
