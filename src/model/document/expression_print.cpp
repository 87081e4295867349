#include "model/document/expression.h"
#include "model/document/expression_node.h"

#include <array>
#include <cctype>
#include <cstring>
#include <ostream>
#include <sstream>
#include <stdexcept>

namespace ZOLT {

using namespace Constants;

/// Writes expressions as model text. Every node kind has one form in a table:
/// the writer of its family (infix and prefix operators, calls, quantifiers,
/// statistical queries ...) and a text the writer uses (an operator, a word,
/// or a layout); a new kind is a new row, and a new family a new writer.
class ExpressionPrinter
{
public:
    ExpressionPrinter(std::ostream& os, bool old): os{os}, old{old} {}

    void print(const expression_t& e);

private:
    std::ostream& os;
    bool old;

    /// A writer gets the node, its own precedence (-1 where it has none) and
    /// the text of the node's row.
    using Writer = void (ExpressionPrinter::*)(const expression_t& e, int32_t p, const char* text);
    struct Form
    {
        Writer write = &ExpressionPrinter::nothing;
        const char* text = "";
    };
    static constexpr int32_t kindCount = SUM_DYNAMIC_TYPE + 1;
    static constexpr std::array<Form, kindCount> makeForms();
    static const std::array<Form, kindCount> forms;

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

    // "[] " when the operand is the integer constant BOX_MARK, "<> " otherwise.
    void pathMark(const expression_t& m)
    {
        bool box = !m.empty() && m.getKind() == CONSTANT && m.getType().is(INT) && m.getValue() == BOX_MARK;
        os << (box ? "[] " : "<> ");
    }

    // --- Writers, by family ----------------------------------------------------

    void nothing(const expression_t&, int32_t, const char*) {}

    /// The text with its operand marks replaced: %N operand N; %bN the bound
    /// prefix of operand N; %mN its path mark; %dN its double value; %aN
    /// "max: " or "min: " by its integer value.
    void layout(const expression_t& e, int32_t, const char* text)
    {
        for (const char* c = text; *c != '\0';) {
            const char* mark = std::strchr(c, '%');
            if (mark == nullptr) {
                os << c;
                return;
            }
            os.write(c, mark - c);
            const char form = std::isdigit(static_cast<unsigned char>(mark[1])) ? '\0' : mark[1];
            const char* digit = form == '\0' ? mark + 1 : mark + 2;
            const expression_t& x = sub(e, static_cast<uint32_t>(*digit - '0'));
            switch (form) {
            case 'b': bound(x, false); break;
            case 'm': pathMark(x); break;
            case 'd': os << x.getDoubleValue(); break;
            case 'a': os << (x.getValue() != 0 ? "max: " : "min: "); break;
            default: print(x); break;
            }
            c = digit + 1;
        }
    }

    // Operators: infix operands group to the left; a unary operand is
    // parenthesised unless it binds tighter.
    void infix(const expression_t& e, int32_t p, const char* op)
    {
        const expression_t& left = sub(e, 0);
        const expression_t& right = sub(e, 1);
        operand(left, precOf(left) < p);
        os << op;
        operand(right, precOf(right) <= p);
    }

    void assignment(const expression_t& e, int32_t p, const char* op) { infix(e, p, old ? " := " : op); }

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

    void array(const expression_t& e, int32_t p, const char*)
    {
        const expression_t& a = sub(e, 0);
        operand(a, precOf(a) < p);
        os << '[';
        print(sub(e, 1));
        os << ']';
    }

    void dot(const expression_t& e, int32_t p, const char*)
    {
        const expression_t& x = sub(e, 0);
        if (x.empty())
            return;
        const type_t type = x.getType();
        if (!type.is(PROCESS) && !type.is(STRUCT))
            return;
        operand(x, precOf(x) <= p);
        os << '.' << type.getFieldName(static_cast<uint32_t>(e.getIndex()));
    }

    void inlineIf(const expression_t& e, int32_t p, const char*)
    {
        const expression_t& c = sub(e, 0);
        const expression_t& a = sub(e, 1);
        const expression_t& b = sub(e, 2);
        operand(c, precOf(c) <= p);
        os << " ? ";
        operand(a, precOf(a) <= p);
        os << " : ";
        operand(b, precOf(b) <= p);
    }

    // Leaves.
    void constant(const expression_t& e, int32_t, const char*)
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

    void identifier(const expression_t& e, int32_t, const char*)
    {
        const symbol_t& s = e.data->symbol;
        if (s != symbol_t{})
            os << s.getName();
    }

    // Lists and calls.
    void list(const expression_t& e, int32_t, const char*) { joined(e, 0, e.getSize(), ", "); }

    void builtin(const expression_t& e, int32_t, const char*)
    {
        os << NodeKinds::functionName(e.getKind()) << '(';
        joined(e, 0, e.getSize(), ",");
        os << ')';
    }

    void call(const expression_t& e, int32_t, const char*)
    {
        print(sub(e, 0));
        os << '(';
        joined(e, 1, e.getSize(), ", ");
        os << ')';
    }

    void sync(const expression_t& e, int32_t, const char*)
    {
        print(sub(e, 0));
        switch (e.getSync()) {
        case SYNC_RECEIVE: os << '?'; break;
        case SYNC_SEND: os << '!'; break;
        default: break;
        }
    }

    // Bounded quantifiers: the bound variable with its type, then the body.
    void quantifier(const expression_t& e, int32_t, const char* word)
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

    // Statistical and strategy queries. Operands as the builders lay them
    // out: the run count (not shown), the bound kind and value, then the
    // query's own.

    /// An estimation ends with the right operand of an until, none for a
    /// plain path (`text`).
    void estimation(const expression_t& e, int32_t p, const char* text)
    {
        layout(e, p, sub(e, 4).empty() ? text : "Pr[%b1%2](%3 U %4)");
    }

    void simulation(const expression_t& e, int32_t, const char*)
    {
        const uint32_t n = e.getSize();
        const bool filtered = e.getKind() == SIMULATE_FILTERED;
        os << "simulate[";
        bound(sub(e, 1), false);
        print(sub(e, 2));
        os << "; ";
        print(sub(e, 0));
        os << "] {";
        joined(e, 3, filtered ? (n >= 2 ? n - 2 : 0) : n, ", ");
        os << '}';
        if (filtered && n >= 2) {
            os << " : ";
            print(sub(e, n - 1));
            os << " : ";
            print(sub(e, n - 2));
        }
    }

    /// minE and maxE: the bound follows the caller's syntax.
    void optimisation(const expression_t& e, int32_t, const char* word)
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

    void saveStrategy(const expression_t& e, int32_t, const char*)
    {
        os << "saveStrategy(\"";
        for (char c : sub(e, 0).getStringValue()) {
            if (c == '"' || c == '\\')
                os << '\\';
            os << c;
        }
        os << "\", " << sub(e, 1).getStringValue() << ')';
    }

    void loadStrategy(const expression_t& e, int32_t, const char*)
    {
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
    }
};

constexpr std::array<ExpressionPrinter::Form, ExpressionPrinter::kindCount> ExpressionPrinter::makeForms()
{
    using P = ExpressionPrinter;
    struct Row
    {
        node_kind_t kind;
        Writer write;
        const char* text;
    };
    // Kinds without a row (PMAX, SCENARIO, OBSERVER_PROPERTY, the type kinds
    // but TYPEDEF) print nothing.
    constexpr Row rows[] = {
        // Operators, quantifiers and assignments
        {PLUS, &P::infix, " + "}, {MINUS, &P::infix, " - "}, {MULT, &P::infix, " * "},
        {DIV, &P::infix, " / "}, {MOD, &P::infix, " % "}, {BIT_AND, &P::infix, " & "},
        {BIT_OR, &P::infix, " | "}, {BIT_XOR, &P::infix, " ^ "}, {LSHIFT, &P::infix, " << "},
        {RSHIFT, &P::infix, " >> "}, {AND, &P::infix, " && "}, {OR, &P::infix, " || "},
        {BOOL_XOR, &P::layout, "(%0) xor (%1)"}, {POW, &P::infix, " ** "},
        {MIN, &P::infix, " <? "}, {MAX, &P::infix, " >? "}, {RATE, &P::layout, "%0'"},
        {FRACTION, &P::infix, " : "}, {LT, &P::infix, " < "}, {LE, &P::infix, " <= "},
        {EQ, &P::infix, " == "}, {NEQ, &P::infix, " != "}, {GE, &P::infix, " >= "},
        {GT, &P::infix, " > "}, {NOT, &P::prefix, "!"},
        {FORALL, &P::quantifier, "forall("}, {EXISTS, &P::quantifier, "exists("}, {SUM, &P::quantifier, "sum("},
        {ASSIGN, &P::assignment, " = "}, {ASS_PLUS, &P::infix, " += "}, {ASS_MINUS, &P::infix, " -= "},
        {ASS_DIV, &P::infix, " /= "}, {ASS_MOD, &P::infix, " %= "}, {ASS_MULT, &P::infix, " *= "},
        {ASS_AND, &P::infix, " &= "}, {ASS_OR, &P::infix, " |= "}, {ASS_XOR, &P::infix, " ^= "},
        {ASS_LSHIFT, &P::infix, " <<= "}, {ASS_RSHIFT, &P::infix, " >>= "},

        // Temporal operators and control
        {EF, &P::layout, "E<> %0"}, {EG, &P::layout, "E[] %0"}, {AF, &P::layout, "A<> %0"},
        {AG, &P::layout, "A[] %0"}, {LEADS_TO, &P::layout, "%0 --> %1"},
        {A_UNTIL, &P::layout, "A[%0 U %1] "}, {A_WEAK_UNTIL, &P::layout, "A[%0 W %1] "},
        {A_BUCHI, &P::layout, "A[] ((%0) and A<> %1) "},
        {CONTROL, &P::layout, "control: %0"}, {PO_CONTROL, &P::layout, "{ %0} control: %1"},
        {CONTROL_EF, &P::layout, "E<> control: %0"}, {CONTROL_T3, &P::layout, "control_t*(%0,%1): %2"},
        {CONTROL_T2, &P::layout, "control_t*(%0): %1"}, {CONTROL_T1, &P::layout, "control_t*: %0"},
        {CONTROL_BOUNDED, &P::layout, "control[%b0%1]: %2"},
        {SUP, &P::layout, "sup{%0}: %1"}, {INF, &P::layout, "inf{%0}: %1"}, {BOUNDS, &P::layout, "bounds{%0}: %1"},

        // Statistical and strategy queries
        {PR_BOX_GE, &P::layout, "Pr[%b1%2]([] %3) >= %d4"}, {PR_DIAMOND_GE, &P::layout, "Pr[%b1%2](<> %3) >= %d4"},
        {PR_BOX, &P::layout, "Pr[%b1%2]([] %3)"}, {PR_DIAMOND, &P::estimation, "Pr[%b1%2](<> %3)"},
        {PR_COMPARE, &P::layout, "Pr[%b0%1] (%m2%3) >= Pr[%b4%5] (%m6%7)"},
        {EXPECTATION, &P::layout, "E[%b1%2; %0] (%a3%4)"},
        {SIMULATE, &P::simulation, ""}, {SIMULATE_FILTERED, &P::simulation, ""},
        {BOX_MARK, &P::layout, "[]"}, {DIAMOND_MARK, &P::layout, "<>"},
        {MIN_EXP, &P::optimisation, "minE("}, {MAX_EXP, &P::optimisation, "maxE("},
        {SAVE_STRATEGY, &P::saveStrategy, ""}, {LOAD_STRATEGY, &P::loadStrategy, ""},

        // Leaves and other expression forms
        {INT_LEAF, &P::constant, ""}, {CONSTANT, &P::constant, ""}, {IDENTIFIER, &P::identifier, ""},
        {ARRAY, &P::array, ""}, {POST_INCREMENT, &P::postfix, "++"}, {PRE_INCREMENT, &P::prefix, "++"},
        {POST_DECREMENT, &P::postfix, "--"}, {PRE_DECREMENT, &P::prefix, "--"}, {UNARY_MINUS, &P::prefix, "-"},
        {LIST, &P::list, ""}, {DOT, &P::dot, ""}, {INLINE_IF, &P::inlineIf, ""}, {COMMA, &P::layout, "%0, %1"},
        {SYNC, &P::sync, ""}, {DEADLOCK, &P::layout, "deadlock"}, {FUNCALL, &P::call, ""},
        {FUNCALL_EXT, &P::call, ""}, {TYPEDEF, &P::layout, "typedef"},

        // MITL formulas and dynamic processes
        {MITL_FORMULA, &P::layout, "MITL: %0"}, {MITL_RELEASE, &P::layout, "%0R[%1;%2]%3"},
        {MITL_UNTIL, &P::layout, "%0U[%1;%2]%3"}, {MITL_AND, &P::layout, "%0/\\%1"},
        {MITL_OR, &P::layout, "%0\\/%1"}, {MITL_NEXT, &P::layout, "X(%0)"}, {MITL_ATOM, &P::layout, "%0"},
        {MITL_EXISTS_DYNAMIC, &P::layout, "exists(%0 : %1 )( %2)"},
        {MITL_FORALL_DYNAMIC, &P::layout, "forall(%0 : %1 )( %2)"},
        {SPAWN, &P::layout, "SPAWN"}, {EXIT, &P::layout, "EXIT"}, {NUMOF, &P::layout, "numof(%0)"},
        {FORALL_DYNAMIC, &P::layout, "forall(%0 : %1 )( %2)"}, {EXISTS_DYNAMIC, &P::layout, "exists(%0 : %1 )( %2)"},
        {SUM_DYNAMIC, &P::layout, "sum(%0 : %1 )( %2)"}, {FOREACH_DYNAMIC, &P::layout, "foreach (%0 : %1 )( %2)"},
        // The process variable, then the member.
        {PROCESS_MEMBER, &P::layout, "%0.%1"}, {PROCESS_VAR, &P::layout, "%0"},
    };
    std::array<Form, kindCount> table{};
    for (int32_t k = FN_ABS; k <= FN_RANDOM_WEIBULL; ++k)
        table[k] = Form{&P::builtin, ""};
    for (const Row& row : rows)
        table[row.kind] = Form{row.write, row.text};
    return table;
}

constinit const std::array<ExpressionPrinter::Form, ExpressionPrinter::kindCount> ExpressionPrinter::forms =
    makeForms();

void ExpressionPrinter::print(const expression_t& e)
{
    if (e.empty())
        return;
    const node_kind_t kind = e.getKind();
    if (kind < 0 || kind >= kindCount)
        return;  // codes beyond the numbering print nothing
    const int32_t p = NodeKinds::hasPrecedence(kind) ? NodeKinds::precedence(kind) : -1;
    const Form& form = forms[kind];
    (this->*form.write)(e, p, form.text);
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
