#pragma once
// The one numbering of expression and type nodes. A code decides a node's
// operand count, printed form and precedence; the numbers are shared by every
// stage of the engine and must never change.

#include <cstdint>

namespace ZOLT {
namespace Constants {

enum node_kind_t : int32_t {
    // Operators and quantifiers
    PLUS = 0, MINUS = 1, MULT = 2, DIV = 3, MOD = 4,
    BIT_AND = 5, BIT_OR = 6, BIT_XOR = 7, LSHIFT = 8, RSHIFT = 9,
    AND = 10, OR = 11, BOOL_XOR = 12, POW = 13, MIN = 14, MAX = 15,
    RATE = 16, FRACTION = 17,
    LT = 18, LE = 19, EQ = 20, NEQ = 21, GE = 22, GT = 23,
    NOT = 24, FORALL = 25, EXISTS = 26, SUM = 27,

    // Built-in functions
    FN_ABS = 28, FN_FABS = 29, FN_FMOD = 30, FN_FMA = 31, FN_FMAX = 32, FN_FMIN = 33, FN_FDIM = 34,
    FN_EXP = 35, FN_EXP2 = 36, FN_EXPM1 = 37, FN_LN = 38, FN_LOG = 39, FN_LOG10 = 40, FN_LOG2 = 41,
    FN_LOG1P = 42, FN_POW = 43, FN_SQRT = 44, FN_CBRT = 45, FN_HYPOT = 46,
    FN_SIN = 47, FN_COS = 48, FN_TAN = 49, FN_ASIN = 50, FN_ACOS = 51, FN_ATAN = 52, FN_ATAN2 = 53,
    FN_SINH = 54, FN_COSH = 55, FN_TANH = 56, FN_ASINH = 57, FN_ACOSH = 58, FN_ATANH = 59,
    FN_ERF = 60, FN_ERFC = 61, FN_TGAMMA = 62, FN_LGAMMA = 63,
    FN_CEIL = 64, FN_FLOOR = 65, FN_TRUNC = 66, FN_ROUND = 67, FN_FINT = 68,
    FN_LDEXP = 69, FN_ILOGB = 70, FN_LOGB = 71, FN_NEXTAFTER = 72, FN_COPYSIGN = 73,
    FN_FPCLASSIFY = 74, FN_ISFINITE = 75, FN_ISINF = 76, FN_ISNAN = 77, FN_ISNORMAL = 78,
    FN_SIGNBIT = 79, FN_ISUNORDERED = 80,
    FN_RANDOM = 81, FN_RANDOM_ARCSINE = 82, FN_RANDOM_BETA = 83, FN_RANDOM_GAMMA = 84,
    FN_RANDOM_NORMAL = 85, FN_RANDOM_POISSON = 86, FN_RANDOM_TRI = 87, FN_RANDOM_WEIBULL = 88,

    // Assignments
    ASSIGN = 89, ASS_PLUS = 90, ASS_MINUS = 91, ASS_DIV = 92, ASS_MOD = 93, ASS_MULT = 94,
    ASS_AND = 95, ASS_OR = 96, ASS_XOR = 97, ASS_LSHIFT = 98, ASS_RSHIFT = 99,

    // Properties and queries
    EF = 100, EG = 101, AF = 102, AG = 103, LEADS_TO = 104,
    A_UNTIL = 105, A_WEAK_UNTIL = 106, A_BUCHI = 107, PMAX = 108,
    PR_BOX_GE = 109, PR_DIAMOND_GE = 110, PR_BOX = 111, PR_DIAMOND = 112, PR_COMPARE = 113,
    EXPECTATION = 114, SIMULATE = 115, SIMULATE_FILTERED = 116, BOX_MARK = 117, DIAMOND_MARK = 118,
    CONTROL = 119, PO_CONTROL = 120, CONTROL_EF = 121, CONTROL_T3 = 122, CONTROL_T2 = 123,
    CONTROL_T1 = 124, CONTROL_BOUNDED = 125, MIN_EXP = 126, MAX_EXP = 127,
    SAVE_STRATEGY = 128, LOAD_STRATEGY = 129, SUP = 130, INF = 131, BOUNDS = 132,
    SCENARIO = 133, OBSERVER_PROPERTY = 134,

    // Leaves and other expression forms
    INT_LEAF = 135, IDENTIFIER = 136, CONSTANT = 137, ARRAY = 138,
    POST_INCREMENT = 139, PRE_INCREMENT = 140, POST_DECREMENT = 141, PRE_DECREMENT = 142,
    UNARY_MINUS = 143, LIST = 144, DOT = 145, INLINE_IF = 146, COMMA = 147, SYNC = 148,
    DEADLOCK = 149, FUNCALL = 150, FUNCALL_EXT = 151,

    // Type kinds
    UNKNOWN = 152, VOID_TYPE = 153, CLOCK = 154, INT = 155, DOUBLE = 156, STRING = 157,
    BOOL = 158, SCALAR = 159, LOCATION = 160, LOCATION_EXPR = 161, CHANNEL = 162, COST = 163,
    INVARIANT = 164, RATE_INVARIANT = 165, GUARD = 166, DIFF = 167, CONSTRAINT = 168,
    FORMULA = 169, BRANCHPOINT = 170, RESERVED_PREFIX = 171, INSTANCE_LINE = 172,
    MESSAGE = 173, CONDITION = 174, UPDATE = 175, RANGE = 176, LABEL = 177, STRUCT = 178,
    REF = 179, URGENT = 180, COMMITTED = 181, BROADCAST = 182, HYBRID = 183, TYPEDEF = 184,
    PROCESS = 185, PROCESS_SET = 186, INSTANCE = 187, META = 188, FUNCTION = 189,
    FUNCTION_EXTERNAL = 190, LSC_INSTANCE = 191,

    // MITL formulas and dynamic processes
    MITL_FORMULA = 192, MITL_RELEASE = 193, MITL_UNTIL = 194, MITL_AND = 195, MITL_OR = 196,
    MITL_NEXT = 197, MITL_ATOM = 198, MITL_EXISTS_DYNAMIC = 199, MITL_FORALL_DYNAMIC = 200,
    SPAWN = 201, EXIT = 202, NUMOF = 203, FORALL_DYNAMIC = 204, EXISTS_DYNAMIC = 205,
    SUM_DYNAMIC = 206, FOREACH_DYNAMIC = 207, PROCESS_MEMBER = 208, PROCESS_VAR = 209,
    SUM_DYNAMIC_TYPE = 210,
};

/// Direction of a synchronisation.
enum synchronisation_t : int32_t {
    SYNC_RECEIVE = 0,     ///< "?"
    SYNC_SEND = 1,        ///< "!"
    SYNC_UNDIRECTED = 2,  ///< no direction
};

}  // namespace Constants

namespace NodeKinds {

/// Operand count of a fixed-arity kind; 0 for leaves, type-only codes and any
/// code outside 0..208. Meaningless for the variable-arity kinds.
int32_t fixedArity(Constants::node_kind_t kind);

/// True for the kinds whose operand count is held in the node's integer value:
/// SIMULATE, SIMULATE_FILTERED, LIST, FUNCALL, FUNCALL_EXT, SPAWN.
bool isVariableArity(Constants::node_kind_t kind);

/// True when the kind has a precedence (possibly the "none" value -1).
bool hasPrecedence(Constants::node_kind_t kind);

/// The precedence of a kind that has one (-1 for the kinds that never bind).
/// Pre: hasPrecedence(kind).
int32_t precedence(Constants::node_kind_t kind);

/// Name of a built-in function kind (28..88), e.g. "abs"; nullptr otherwise.
const char* functionName(Constants::node_kind_t kind);

}  // namespace NodeKinds
}  // namespace ZOLT
