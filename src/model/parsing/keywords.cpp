/*
 * Maps each reserved word to its grammar token and to a bit set of the modes that reserve it. One
 * constant table, built on the first lookup, serves both functions: findKeyword returns the whole
 * entry, and isKeyword builds on it to test the mode bits. A word thus has a single entry, and
 * whether it counts as reserved depends on the bits the caller asks about.
 */
#include "model/parsing/keywords.h"

#include <string_view>
#include <unordered_map>

#include "model/parsing/grammar.h"

namespace ZOLT {

namespace {

using table_t = std::unordered_map<std::string_view, Keyword>;

// Builds the table by value; table() keeps the only copy. To reserve a word in a further mode,
// widen the bit set of its row rather than adding a second row, because the map holds one entry
// per key and a duplicate would be dropped without any message.
table_t makeTable()
{
    // The modes are separate bits, so a union is a plain OR: here 1 | 2 = 3.
    constexpr int32_t OLD_NEW = MODE_OLD | MODE_NEW;
    // 1 | 2 | 4 = 7, so a test against any of the three modes succeeds.
    constexpr int32_t ALL = MODE_OLD | MODE_NEW | MODE_PROPERTY;
    // 2 | 4 = 6, which leaves these words free as names in the old syntax: 6 & 1 is 0.
    constexpr int32_t NEW_PROP = MODE_NEW | MODE_PROPERTY;
    // The keys are views of string literals, which last as long as the program, so the map may
    // hold them without copying. Row order has no effect on lookups and only groups the words by
    // mode. The token name does not always follow the word: "sat" gives T_SCENARIO and "under"
    // gives T_SUBJECT, so search by the word when changing a row. A hidden row still needs its
    // mode bit, as in 4 | 32 = 36 for "Pmax", or isKeyword would not find it under MODE_PROPERTY.
    return table_t{
        // Model text in both syntaxes.
        {"const", {T_CONST, OLD_NEW}},
        {"guard", {T_GUARD, OLD_NEW}},
        {"sync", {T_SYNC, OLD_NEW}},
        {"assign", {T_ASSIGN, OLD_NEW}},
        {"probability", {T_PROBABILITY, OLD_NEW}},
        {"process", {T_PROCESS, OLD_NEW}},
        {"state", {T_STATE, OLD_NEW}},
        {"branchpoint", {T_BRANCHPOINT, OLD_NEW}},
        {"init", {T_INIT, OLD_NEW}},
        {"trans", {T_TRANS, OLD_NEW}},
        {"urgent", {T_URGENT, OLD_NEW}},
        {"commit", {T_COMMIT, OLD_NEW}},
        {"broadcast", {T_BROADCAST, OLD_NEW}},
        {"priority", {T_PRIORITY, OLD_NEW}},
        {"bool", {T_BOOL, OLD_NEW}},
        {"double", {T_DOUBLE, OLD_NEW}},
        {"chan", {T_CHAN, OLD_NEW}},
        {"clock", {T_CLOCK, OLD_NEW}},
        {"void", {T_VOID, OLD_NEW}},
        // Everywhere.
        {"system", {T_SYSTEM, ALL}},
        {"true", {T_TRUE, ALL}},
        {"false", {T_FALSE, ALL}},
        {"and", {T_KW_AND, ALL}},
        {"or", {T_KW_OR, ALL}},
        {"not", {T_KW_NOT, ALL}},
        {"imply", {T_KW_IMPLY, ALL}},
        {"int", {T_INT, ALL}},
        {"scalar", {T_SCALAR, ALL}},
        // New syntax only.
        {"select", {T_SELECT, MODE_NEW}},
        {"xor", {T_KW_XOR, MODE_NEW}},
        {"for", {T_FOR, MODE_NEW}},
        {"while", {T_WHILE, MODE_NEW}},
        {"do", {T_DO, MODE_NEW}},
        {"if", {T_IF, MODE_NEW}},
        {"else", {T_ELSE, MODE_NEW}},
        {"default", {T_DEFAULT, MODE_NEW}},
        {"return", {T_RETURN, MODE_NEW}},
        {"typedef", {T_TYPEDEF, MODE_NEW}},
        {"struct", {T_STRUCT, MODE_NEW}},
        {"import", {T_IMPORT, MODE_NEW}},
        {"meta", {T_META, MODE_NEW}},
        {"before_update", {T_BEFORE, MODE_NEW}},
        {"after_update", {T_AFTER, MODE_NEW}},
        {"progress", {T_PROGRESS, MODE_NEW}},
        {"gantt", {T_GANTT, MODE_NEW}},
        {"assert", {T_ASSERT, MODE_NEW}},
        {"IO", {T_IO, MODE_NEW}},
        {"string", {T_STRING, MODE_NEW}},
        {"hybrid", {T_HYBRID, MODE_NEW}},
        {"dynamic", {T_DYNAMIC, MODE_NEW}},
        {"spawn", {T_SPAWN, MODE_NEW}},
        {"exit", {T_EXIT, MODE_NEW}},
        {"query", {T_QUERY, MODE_NEW}},
        {"location", {T_LOCATION, MODE_NEW}},
        // New syntax and properties: quantifiers and built-in functions.
        {"forall", {T_FORALL, NEW_PROP}},
        {"exists", {T_EXISTS, NEW_PROP}},
        {"sum", {T_SUM, NEW_PROP}},
        {"abs", {T_ABS, NEW_PROP}},
        {"fabs", {T_FABS, NEW_PROP}},
        {"fmod", {T_FMOD, NEW_PROP}},
        {"fma", {T_FMA, NEW_PROP}},
        {"fmax", {T_FMAX, NEW_PROP}},
        {"fmin", {T_FMIN, NEW_PROP}},
        {"fdim", {T_FDIM, NEW_PROP}},
        {"exp", {T_EXP, NEW_PROP}},
        {"exp2", {T_EXP2, NEW_PROP}},
        {"expm1", {T_EXPM1, NEW_PROP}},
        {"ln", {T_LN, NEW_PROP}},
        {"log", {T_LOG, NEW_PROP}},
        {"log10", {T_LOG10, NEW_PROP}},
        {"log2", {T_LOG2, NEW_PROP}},
        {"log1p", {T_LOG1P, NEW_PROP}},
        {"pow", {T_POW, NEW_PROP}},
        {"sqrt", {T_SQRT, NEW_PROP}},
        {"cbrt", {T_CBRT, NEW_PROP}},
        {"hypot", {T_HYPOT, NEW_PROP}},
        {"sin", {T_SIN, NEW_PROP}},
        {"cos", {T_COS, NEW_PROP}},
        {"tan", {T_TAN, NEW_PROP}},
        {"asin", {T_ASIN, NEW_PROP}},
        {"acos", {T_ACOS, NEW_PROP}},
        {"atan", {T_ATAN, NEW_PROP}},
        {"atan2", {T_ATAN2, NEW_PROP}},
        {"sinh", {T_SINH, NEW_PROP}},
        {"cosh", {T_COSH, NEW_PROP}},
        {"tanh", {T_TANH, NEW_PROP}},
        {"asinh", {T_ASINH, NEW_PROP}},
        {"acosh", {T_ACOSH, NEW_PROP}},
        {"atanh", {T_ATANH, NEW_PROP}},
        {"erf", {T_ERF, NEW_PROP}},
        {"erfc", {T_ERFC, NEW_PROP}},
        {"tgamma", {T_TGAMMA, NEW_PROP}},
        {"lgamma", {T_LGAMMA, NEW_PROP}},
        {"ceil", {T_CEIL, NEW_PROP}},
        {"floor", {T_FLOOR, NEW_PROP}},
        {"trunc", {T_TRUNC, NEW_PROP}},
        {"round", {T_ROUND, NEW_PROP}},
        {"fint", {T_FINT, NEW_PROP}},
        {"ldexp", {T_LDEXP, NEW_PROP}},
        {"ilogb", {T_ILOGB, NEW_PROP}},
        {"logb", {T_LOGB, NEW_PROP}},
        {"nextafter", {T_NEXTAFTER, NEW_PROP}},
        {"copysign", {T_COPYSIGN, NEW_PROP}},
        {"fpclassify", {T_FPCLASSIFY, NEW_PROP}},
        {"isfinite", {T_ISFINITE, NEW_PROP}},
        {"isinf", {T_ISINF, NEW_PROP}},
        {"isnan", {T_ISNAN, NEW_PROP}},
        {"isnormal", {T_ISNORMAL, NEW_PROP}},
        {"signbit", {T_SIGNBIT, NEW_PROP}},
        {"isunordered", {T_ISUNORDERED, NEW_PROP}},
        {"random", {T_RANDOM, NEW_PROP}},
        {"random_arcsine", {T_RANDOM_ARCSINE, NEW_PROP}},
        {"random_beta", {T_RANDOM_BETA, NEW_PROP}},
        {"random_gamma", {T_RANDOM_GAMMA, NEW_PROP}},
        {"random_normal", {T_RANDOM_NORMAL, NEW_PROP}},
        {"random_poisson", {T_RANDOM_POISSON, NEW_PROP}},
        {"random_tri", {T_RANDOM_TRI, NEW_PROP}},
        {"random_weibull", {T_RANDOM_WEIBULL, NEW_PROP}},
        // Properties only.
        {"deadlock", {T_DEADLOCK, MODE_PROPERTY}},
        {"simulate", {T_SIMULATE, MODE_PROPERTY}},
        {"sat", {T_SCENARIO, MODE_PROPERTY}},
        {"inf", {T_INF, MODE_PROPERTY}},
        {"sup", {T_SUP, MODE_PROPERTY}},
        {"bounds", {T_BOUNDS, MODE_PROPERTY}},
        {"Pr", {T_PROBA, MODE_PROPERTY}},
        {"X", {T_MITL_NEXT, MODE_PROPERTY}},
        {"numOf", {T_NUMOF, MODE_PROPERTY}},
        {"foreach", {T_FOREACH, MODE_PROPERTY}},
        {"control", {T_CONTROL, MODE_PROPERTY}},
        {"control_t", {T_CONTROL_T, MODE_PROPERTY}},
        {"simulation", {T_SIMULATION, MODE_PROPERTY}},
        {"minE", {T_MINEXP, MODE_PROPERTY}},
        {"maxE", {T_MAXEXP, MODE_PROPERTY}},
        {"minPr", {T_MINPR, MODE_PROPERTY}},
        {"maxPr", {T_MAXPR, MODE_PROPERTY}},
        {"loadStrategy", {T_LOAD_STRAT, MODE_PROPERTY}},
        {"saveStrategy", {T_SAVE_STRAT, MODE_PROPERTY}},
        {"under", {T_SUBJECT, MODE_PROPERTY}},
        {"imitate", {T_IMITATE, MODE_PROPERTY}},
        {"strategy", {T_STRATEGY, MODE_PROPERTY}},
        // Reserved in properties, but never returned by the scanner.
        {"Pmax", {T_PMAX, MODE_PROPERTY | MODE_HIDDEN}},
    };
}

// Hands out the shared table by reference, so that pointers to its entries can be passed on to
// callers.
const table_t& table()
{
    // A function-local static is initialised once, on the first call, even when threads race for
    // it. This also lets code that runs during static initialisation look up words, whatever the
    // order of the source files.
    static const table_t keywords = makeTable();
    return keywords;
}

}  // namespace

// Hashes and compares the characters of the view, so the word needs no terminating zero and may
// point into a larger buffer. An empty word has no row and gives nullptr.
const Keyword* findKeyword(std::string_view word)
{
    const auto& keywords = table();
    auto it = keywords.find(word);
    // The address stays valid until the program ends, because the table is constant after it is
    // built and nothing is inserted or erased later.
    return it == keywords.end() ? nullptr : &it->second;
}

// One shared bit is enough, so a caller may pass several modes at once. "for" has the bits 2:
// asked with MODE_OLD, 2 & 1 = 0 gives false, while MODE_OLD | MODE_NEW gives 2 & 3 = 2 and true.
// A syntax of 0 gives false for every word.
bool isKeyword(std::string_view word, int32_t syntax)
{
    const Keyword* keyword = findKeyword(word);
    // The null test must come first, since an ordinary identifier has no entry to read the bits
    // from.
    return keyword != nullptr && (keyword->syntax & syntax) != 0;
}

}  // namespace ZOLT
