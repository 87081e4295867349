/*
 * Writes type trees to a stream in two forms, each by its own recursive printer. The diagnostic
 * form shows the node structure in parentheses, while the declaration form has special rules for
 * arrays, ranges, labels and typedefs. Both take their words from a table and fall back to the
 * numeric kind when there is none. The public methods only choose the printer, and the string
 * versions run the same printer on a string stream.
 */
#include "model/document/expression.h"
#include "model/document/type.h"

#include <ostream>
#include <sstream>
#include <variant>

namespace ZOLT {

using namespace Constants;

namespace {

// Returns null for a kind without a word, which writeWord turns into the numeric form.
const char* diagnosticWord(node_kind_t k)
{
    switch (k) {
    case RATE: return "rate";
    case FRACTION: return "fraction";
    case CONSTANT: return "const";
    case ARRAY: return "array";
    case UNKNOWN: return "unknown";
    case VOID_TYPE: return "void";
    case CLOCK: return "clock";
    case INT: return "int";
    case DOUBLE: return "double";
    case STRING: return "string";
    case BOOL: return "bool";
    case SCALAR: return "scalar";
    case LOCATION: case LOCATION_EXPR: return "location";
    case CHANNEL: return "channel";
    case COST: return "cost";
    case INVARIANT: return "invariant";
    case GUARD: return "guard";
    case DIFF: return "diff";
    case CONSTRAINT: return "constraint";
    case FORMULA: return "formula";
    case BRANCHPOINT: return "branchpoint";
    case INSTANCE_LINE: return "instance line";
    case MESSAGE: return "message";
    case CONDITION: return "condition";
    case UPDATE: return "update";
    case RANGE: return "range";
    case LABEL: return "label";
    case STRUCT: return "struct";
    case REF: return "ref";
    case URGENT: return "urgent";
    case COMMITTED: return "committed";
    case BROADCAST: return "broadcast";
    case TYPEDEF: return "def";
    case PROCESS: return "process";
    case INSTANCE: return "instance";
    case FUNCTION: return "function";
    case FUNCTION_EXTERNAL: return "external_function";
    case LSC_INSTANCE: return "LSC_instance";
    case PROCESS_VAR: return "process_var";
    default: return nullptr;
    }
}

// Declaration words; ARRAY, RANGE, LABEL and TYPEDEF have their own rules.
const char* declarationWord(node_kind_t k)
{
    // Not the same set as the diagnostic words: CHANNEL is "chan" here, and kinds such as
    // LOCATION, FRACTION and PROCESS_VAR have no word, so they come out as type(n).
    switch (k) {
    case RATE: return "rate";
    case CONSTANT: return "const";
    case UNKNOWN: return "unknown";
    case VOID_TYPE: return "void";
    case CLOCK: return "clock";
    case INT: return "int";
    case DOUBLE: return "double";
    case STRING: return "string";
    case BOOL: return "bool";
    case SCALAR: return "scalar";
    case CHANNEL: return "chan";
    case COST: return "cost";
    case INVARIANT: return "invariant";
    case GUARD: return "guard";
    case DIFF: return "diff";
    case CONSTRAINT: return "constraint";
    case FORMULA: return "formula";
    case STRUCT: return "struct";
    case REF: return "ref";
    case URGENT: return "urgent";
    case COMMITTED: return "committed";
    case BROADCAST: return "broadcast";
    case PROCESS: return "process";
    case INSTANCE: return "instance";
    case FUNCTION: return "function";
    case FUNCTION_EXTERNAL: return "external_function";
    default: return nullptr;
    }
}

void writeWord(std::ostream& os, const char* word, node_kind_t k)
{
    if (word)
        os << word;
    else
        os << "type(" << static_cast<int32_t>(k) << ')';
}

void printDiagnostic(std::ostream& os, const type_t& t)
{
    // Must come first, since the accessors used below need a node.
    if (t.empty()) {
        os << "unknown";
        return;
    }
    // A node holding an expression is written as the quoted expression alone, without its kind. So
    // int[0,5] prints as (range (int) "0" "5").
    if (expression_t e = t.getExpression(); !e.empty()) {
        os << '"';
        e.print(os, false);
        os << '"';
        return;
    }
    os << '(';
    writeWord(os, diagnosticWord(t.getKind()), t.getKind());
    for (uint32_t i = 0; i < t.size(); ++i) {
        os << ' ';
        if (!t.getLabel(i).empty())
            os << t.getLabel(i) << ':';
        printDiagnostic(os, t[i]);
    }
    os << ')';
}

// Declared ahead because declChildren and arraySize call back into it.
void printDecl(std::ostream& os, const type_t& t);

// Each child brings its own leading space, so a childless node adds nothing after its word. A
// record with a clock x and a bool y becomes "struct x:clock y:bool".
void declChildren(std::ostream& os, const type_t& t)
{
    for (uint32_t i = 0; i < t.size(); ++i) {
        os << ' ';
        if (!t.getLabel(i).empty())
            os << t.getLabel(i) << ':';
        printDecl(os, t[i]);
    }
}

// Holds an integer bound equal to `v`.
bool boundIs(const expression_t& bound, int32_t v)
{
    // A missing bound never equals the default, so the range is then written out in full.
    if (bound.empty())
        return false;
    try {
        return bound.getValue() == v;
    } catch (const std::bad_variant_access&) {
        return false;  // a non-integer bound is never the default
    }
}

// An array declared with size N carries the range [0, N - 1]: write N.
// Other sizes (a type name, a scalar set, an explicit range) are written as
// their own declaration form.
void arraySize(std::ostream& os, const type_t& size)
{
    if (size.getKind() == RANGE) {
        expression_t upper = size.getRange().second;
        // For an upper bound N - 1 the left operand, upper[0], is N, so the array prints as
        // int[N]. An upper bound that is the plain literal 4 is no MINUS node and falls through to
        // the full form, giving int[int[0,4]].
        if (!upper.empty() && upper.getKind() == MINUS) {
            upper[0].print(os, false);
            return;
        }
    }
    printDecl(os, size);
}

void printDecl(std::ostream& os, const type_t& t)
{
    if (t.empty()) {
        os << "unknown";
        return;
    }
    // Nodes with an expression are range bounds, which the RANGE case writes itself through
    // getRange; they add no text of their own.
    if (!t.getExpression().empty())
        return;
    const node_kind_t k = t.getKind();
    switch (k) {
    case ARRAY:
        // The element is written before the size, so for nested arrays the inner size comes first:
        // an array of size N whose elements are int[M] prints as int[M][N].
        printDecl(os, t[0]);
        os << '[';
        arraySize(os, t.getArraySize());
        os << ']';
        return;
    case RANGE: {
        printDecl(os, t[0]);
        auto [lower, upper] = t.getRange();
        // The bounds are left out only when both match the 16-bit limits, so int[-32768,32767]
        // prints as plain int. If one differs, both are written, as in int[-32768,5].
        if (!(boundIs(lower, -32768) && boundIs(upper, 32767))) {
            os << '[';
            lower.print(os, false);
            os << ',';
            upper.print(os, false);
            os << ']';
        }
        return;
    }
    // Only the name is written; the type below the label is left out, which keeps a named type
    // short.
    case LABEL:
        os << t.getLabel(0);
        return;
    // Gives the type first and then the name, for example "typedef int[0,5] id_t" for a typedef
    // labelled id_t.
    case TYPEDEF:
        os << "typedef ";
        printDecl(os, t[0]);
        os << ' ' << t.getLabel(0);
        return;
    default:
        writeWord(os, declarationWord(k), k);
        declChildren(os, t);
        return;
    }
}

/// What `print` writes for `t`, as a string.
std::string printed(const type_t& t, void (*print)(std::ostream&, const type_t&))
{
    std::ostringstream os;
    print(os, t);
    return os.str();
}

}  // namespace

std::ostream& type_t::print(std::ostream& os) const
{
    printDiagnostic(os, *this);
    return os;
}

std::string type_t::str() const { return printed(*this, printDiagnostic); }

std::ostream& type_t::printDeclaration(std::ostream& os) const
{
    printDecl(os, *this);
    return os;
}

std::string type_t::declaration() const { return printed(*this, printDecl); }

// Streams the diagnostic form; the declaration form has to be asked for by name.
std::ostream& operator<<(std::ostream& os, const type_t& type) { return type.print(os); }

}  // namespace ZOLT
