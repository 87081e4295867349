/*
 * Answers what operand count, precedence and function name belong to a node code, from tables
 * computed at compile time. makeTable fills one entry per code, mostly by runs of neighbouring
 * codes, and takes the operand counts of the built-in functions from a separate array. The lookups
 * index by the code's number, so renumbering or inserting an enumerator shifts the meaning of
 * entries and runs alike. The two arity queries stop at PROCESS_MEMBER, while the precedence
 * queries cover the whole table.
 */
#include "model/document/node_kind.h"

#include <array>

namespace ZOLT::NodeKinds {

using namespace Constants;

namespace {

constexpr int32_t VAR = -2;      // operand count read from the node's value
constexpr int32_t NONE = -1;     // precedence that never binds
constexpr int32_t NO_PREC = -3;  // asking for the precedence is an error

// Table entry of one code. The defaults are what a code without a set call in makeTable would get:
// no operands, and a precedence that hasPrecedence reports as missing.
struct KindInfo
{
    int32_t arity = 0;
    int32_t precedence = NO_PREC;
};

// PROCESS_VAR (209) and SUM_DYNAMIC_TYPE (210) lie above this bound: they have table entries, but
// the arity queries answer 0 and false for them without reading the table.
constexpr int32_t LAST_EXPRESSION_KIND = PROCESS_MEMBER;
// Follows from the highest code, 210, giving 211 entries. A code added after SUM_DYNAMIC_TYPE has
// to replace it here, or inTable rejects the new code.
constexpr int32_t KIND_COUNT = SUM_DYNAMIC_TYPE + 1;

// Operand counts of the built-in functions 28..88.
constexpr std::array<int8_t, FN_RANDOM_WEIBULL - FN_ABS + 1> functionArity{
    1, 1, 2, 3, 2, 2, 2,        // abs fabs fmod fma fmax fmin fdim
    1, 1, 1, 1, 1, 1, 1,        // exp exp2 expm1 ln log log10 log2
    1, 2, 1, 1, 2,              // log1p pow sqrt cbrt hypot
    1, 1, 1, 1, 1, 1, 2,        // sin cos tan asin acos atan atan2
    1, 1, 1, 1, 1, 1,           // sinh cosh tanh asinh acosh atanh
    1, 1, 1, 1,                 // erf erfc tgamma lgamma
    1, 1, 1, 1, 1,              // ceil floor trunc round fint
    2, 1, 1, 2, 2,              // ldexp ilogb logb nextafter copysign
    1, 1, 1, 1, 1, 1, 1,        // fpclassify isfinite isinf isnan isnormal signbit isunordered
    1, 2, 2, 2, 2, 1, 3, 2,     // random random_arcsine random_beta random_gamma random_normal random_poisson random_tri random_weibull
};

// Runs parallel to functionArity: both are indexed by code minus FN_ABS, so FN_POW (43) is entry
// 15 in each, "pow" with 2 operands. Insert in both at the same place; an initialiser that is too
// short still compiles and leaves null names at the end.
constexpr std::array<const char*, FN_RANDOM_WEIBULL - FN_ABS + 1> functionNames{
    "abs", "fabs", "fmod", "fma", "fmax", "fmin", "fdim",
    "exp", "exp2", "expm1", "ln", "log", "log10", "log2",
    "log1p", "pow", "sqrt", "cbrt", "hypot",
    "sin", "cos", "tan", "asin", "acos", "atan", "atan2",
    "sinh", "cosh", "tanh", "asinh", "acosh", "atanh",
    "erf", "erfc", "tgamma", "lgamma",
    "ceil", "floor", "trunc", "round", "fint",
    "ldexp", "ilogb", "logb", "nextafter", "copysign",
    "fpclassify", "isfinite", "isinf", "isnan", "isnormal", "signbit", "isunordered",
    "random", "random_arcsine", "random_beta", "random_gamma", "random_normal", "random_poisson",
    "random_tri", "random_weibull",
};

// Evaluated by the compiler, so an index outside the array stops the build instead of corrupting
// memory at run time.
constexpr std::array<KindInfo, KIND_COUNT> makeTable()
{
    std::array<KindInfo, KIND_COUNT> t{};
    // Both ends are included, and a later call overwrites an earlier one for the same code. A run
    // may only span codes that share both values: LT..LE and GE..GT need separate calls because EQ
    // and NEQ, with precedence 40 instead of 50, are numbered between them.
    auto set = [&t](int32_t first, int32_t last, int32_t arity, int32_t prec) {
        for (int32_t k = first; k <= last; ++k)
            t[k] = KindInfo{arity, prec};
    };
    set(PLUS, MINUS, 2, 70);
    set(MULT, MOD, 2, 80);
    set(BIT_AND, BIT_AND, 2, 37);
    set(BIT_OR, BIT_OR, 2, 30);
    set(BIT_XOR, BIT_XOR, 2, 35);
    set(LSHIFT, RSHIFT, 2, 60);
    set(AND, AND, 2, 25);
    set(OR, OR, 2, 22);
    set(BOOL_XOR, BOOL_XOR, 2, 20);
    set(POW, POW, 2, 85);
    set(MIN, MAX, 2, 55);
    set(RATE, RATE, 1, 100);
    set(FRACTION, FRACTION, 2, 14);
    set(LT, LE, 2, 50);
    set(EQ, NEQ, 2, 40);
    set(GE, GT, 2, 50);
    set(NOT, NOT, 1, 90);
    set(FORALL, SUM, 2, 8);
    // Functions differ in operand count but share precedence 110. For FN_FMA (31) the index is 3,
    // which yields 3 operands.
    for (int32_t k = FN_ABS; k <= FN_RANDOM_WEIBULL; ++k)
        t[k] = KindInfo{functionArity[k - FN_ABS], 110};
    set(ASSIGN, ASS_RSHIFT, 2, 10);
    set(EF, AG, 1, 6);
    set(LEADS_TO, LEADS_TO, 2, 5);
    set(A_UNTIL, A_BUCHI, 2, 7);
    set(PMAX, PMAX, 1, NO_PREC);
    set(PR_BOX_GE, PR_DIAMOND, 5, 3);
    set(PR_COMPARE, PR_COMPARE, 8, NONE);
    set(EXPECTATION, EXPECTATION, 5, 3);
    set(SIMULATE, SIMULATE, VAR, 50);
    set(SIMULATE_FILTERED, SIMULATE_FILTERED, VAR, NONE);
    set(BOX_MARK, DIAMOND_MARK, 0, NONE);
    set(CONTROL, CONTROL, 1, 3);
    set(PO_CONTROL, PO_CONTROL, 2, 3);
    set(CONTROL_EF, CONTROL_EF, 1, 3);
    set(CONTROL_T3, CONTROL_T3, 3, 3);
    set(CONTROL_T2, CONTROL_T2, 2, 3);
    set(CONTROL_T1, CONTROL_T1, 1, 3);
    set(CONTROL_BOUNDED, CONTROL_BOUNDED, 3, 3);
    set(MIN_EXP, MAX_EXP, 7, 3);
    set(SAVE_STRATEGY, SAVE_STRATEGY, 2, 3);
    set(LOAD_STRATEGY, LOAD_STRATEGY, 3, 3);
    set(SUP, BOUNDS, 2, 3);
    set(SCENARIO, SCENARIO, 1, 5);
    set(OBSERVER_PROPERTY, OBSERVER_PROPERTY, 2, 5);
    set(INT_LEAF, CONSTANT, 0, 120);
    set(ARRAY, ARRAY, 2, 105);
    set(POST_INCREMENT, POST_INCREMENT, 1, 110);
    set(PRE_INCREMENT, PRE_INCREMENT, 1, 90);
    set(POST_DECREMENT, POST_DECREMENT, 1, 110);
    set(PRE_DECREMENT, UNARY_MINUS, 1, 90);
    set(LIST, LIST, VAR, NONE);
    set(DOT, DOT, 1, 100);
    set(INLINE_IF, INLINE_IF, 3, 15);
    set(COMMA, COMMA, 2, 4);
    set(SYNC, SYNC, 1, 0);
    set(DEADLOCK, DEADLOCK, 0, 120);
    set(FUNCALL, FUNCALL_EXT, VAR, 110);
    set(UNKNOWN, LSC_INSTANCE, 0, NO_PREC);
    set(MITL_FORMULA, MITL_FORMULA, 1, NONE);
    set(MITL_RELEASE, MITL_UNTIL, 4, NONE);
    set(MITL_AND, MITL_OR, 2, NONE);
    set(MITL_NEXT, MITL_ATOM, 1, NONE);
    set(MITL_EXISTS_DYNAMIC, MITL_FORALL_DYNAMIC, 3, NO_PREC);
    set(SPAWN, SPAWN, VAR, NONE);
    set(EXIT, EXIT, 0, NONE);
    set(NUMOF, NUMOF, 1, NONE);
    set(FORALL_DYNAMIC, FOREACH_DYNAMIC, 3, NONE);
    set(PROCESS_MEMBER, PROCESS_MEMBER, 2, NONE);
    set(PROCESS_VAR, PROCESS_VAR, 0, NONE);
    set(SUM_DYNAMIC_TYPE, SUM_DYNAMIC_TYPE, 0, NO_PREC);
    return t;
}

constexpr std::array<KindInfo, KIND_COUNT> table = makeTable();

// The enumeration has a fixed 32-bit signed base, so a variable of it can hold negative or too
// large values; both are refused here.
bool inTable(node_kind_t kind) { return kind >= 0 && kind < KIND_COUNT; }

}  // namespace

int32_t fixedArity(node_kind_t kind)
{
    if (kind < 0 || kind > LAST_EXPRESSION_KIND)
        return 0;
    int32_t arity = table[kind].arity;
    // The marker -2 must not leak out as a count. A LIST therefore gives 0 just like a leaf, and
    // isVariableArity is needed to tell them apart.
    return arity == VAR ? 0 : arity;
}

bool isVariableArity(node_kind_t kind)
{
    // The range tests come first so that the table is read only with a valid index.
    return kind >= 0 && kind <= LAST_EXPRESSION_KIND && table[kind].arity == VAR;
}

bool hasPrecedence(node_kind_t kind)
{
    // NONE counts as having a precedence: LIST gives true with -1, while PMAX, which has one
    // operand but NO_PREC, gives false.
    return inTable(kind) && table[kind].precedence != NO_PREC;
}

int32_t precedence(node_kind_t kind)
{
    // Indexes without a range test, so ask hasPrecedence first; for PMAX the result would be the
    // marker -3, not a precedence.
    return table[kind].precedence;
}

const char* functionName(node_kind_t kind)
{
    if (kind < FN_ABS || kind > FN_RANDOM_WEIBULL)
        return nullptr;
    // FN_LOG2 (41) reads entry 13, "log2". The pointer refers to a string literal, so it stays
    // valid and must not be freed.
    return functionNames[kind - FN_ABS];
}

}  // namespace ZOLT::NodeKinds
