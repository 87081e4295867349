/*
 * Writes the options description by walking a table generated from options.def, so that an
 * option's declaration and its dialog entry share one source. Each table entry holds its place in
 * the document, the kind of element, the surrounding parameter set, the way its number is written,
 * and a function that reads the value from a record. The entries with a place are picked out and
 * sorted once. The writer then goes through them in order, opens and closes a parameter set
 * whenever the set changes, and calls each entry's function twice, first on the defaults and then
 * on the current record.
 */
#include "driver/options/options_info.h"

#include <algorithm>
#include <ostream>
#include <string_view>
#include <type_traits>
#include <vector>

namespace {

/// How a value is written (see options.def).
enum class Shown { asByte, asSigned, asUnsigned, asUnsigned32, asLow32, asDecimal, asDiagnostic };

/// The parameter set an element belongs to; none for a top-level choice.
enum class Set { none, learning, statistical, randomized };

// Decides the tag and the attributes in writeRow: the two choice kinds list their alternatives,
// the two numeric kinds carry a range.
enum class Element { choice, choiceParameter, integer, decimal };

// Folds two fields into one number. The optimality counts only for an optimal trace: shortest
// gives 1 and anything else 2, while with no trace the result is -1 whatever the optimality holds.
int diagnosticValue(const VerificationOptions& o)
{
    switch (o.traceKind) {
    case TraceKind::none: return -1;
    case TraceKind::some: return 0;
    case TraceKind::optimal: break;
    }
    return o.traceOptimality == TraceOptimality::shortest ? 1 : 2;
}

template <typename T>
auto number(T v)
{
    // Must be decided at compile time, because underlying_type_t may not be formed for a type that
    // is not an enum.
    if constexpr (std::is_enum_v<T>) return static_cast<std::underlying_type_t<T>>(v);
    else return v;
}

template <typename T>
void show(std::ostream& s, Shown how, T v)
{
    // The table instantiates this for each field type, text fields included. For those the body is
    // discarded, so the casts below need not compile and nothing is written.
    if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T>) {
        const auto n = number(v);
        switch (how) {
        // Going through int8_t turns a stored byte 255 into -1. The widening to int is needed
        // because a stream prints an int8_t as a character.
        case Shown::asByte: s << static_cast<int>(static_cast<int8_t>(n)); break;
        case Shown::asSigned:
        // Keeps the low 32 bits of a wider integer: 4294967301 is written as 5.
        case Shown::asLow32: s << static_cast<int32_t>(n); break;
        case Shown::asUnsigned: s << static_cast<uint64_t>(n); break;
        case Shown::asUnsigned32: s << static_cast<uint32_t>(n); break;
        // Keeps the field's own type, so the digits follow the precision set on the stream.
        case Shown::asDecimal: s << n; break;
        case Shown::asDiagnostic: break;
        }
    }
}

/// A value that no single field holds.
void showDerived(std::ostream& s, Shown how, const VerificationOptions& o)
{
    if (how == Shown::asDiagnostic) s << diagnosticValue(o);
}

using Writer = void (*)(std::ostream&, const VerificationOptions&, Shown);

// Filled by position: an info macro supplies the first eight members, and the option macro adds
// the names and the writer. Reordering members means changing the macros as well.
struct InfoRow {
    int row;  // position in the document; 0: not in it
    Element element;
    Set set;
    Shown shown;
    const char* display;
    const char* min;
    const char* max;
    const char* choices;
    std::string_view names;
    Writer value;
};

// Position 0 keeps the option out of the document; the other values only fill the places.
#define NO_INFO 0, Element::choice, Set::none, Shown::asSigned, "", "", "", ""
#define CHOICE(name, display) "<choice name='" name "' display='" display "'/>"
#define INFO_CHOICE(row, shown, display, choices) row, Element::choice, Set::none, Shown::shown, display, "", "", choices
// The set and shown arguments are bare enumerator names, completed here with Set:: and Shown::.
#define INFO_CHOICE_PARAMETER(row, set, shown, display, choices) \
    row, Element::choiceParameter, Set::set, Shown::shown, display, "", "", choices
#define INFO_INTEGER(row, set, shown, display, min, max) \
    row, Element::integer, Set::set, Shown::shown, display, min, max, ""
#define INFO_DECIMAL(row, set, display, min, max) row, Element::decimal, Set::set, Shown::asDecimal, display, min, max, ""

// The include expands to one entry per option. The macros differ only in where the field lives: in
// the record itself, in its learning block, or in the learner block inside that. An option without
// a field of its own goes through showDerived.
constexpr InfoRow listed[] = {
#define VELMOR_OPTION(grp, names, value, type, field, init, check, info, help) \
    {info, names, [](std::ostream& s, const VerificationOptions& o, Shown how) { show(s, how, o.field); }},
#define VELMOR_LEARNING_OPTION(grp, names, value, type, field, init, check, info, help) \
    {info, names, [](std::ostream& s, const VerificationOptions& o, Shown how) { show(s, how, o.learning.field); }},
#define VELMOR_LEARNER_OPTION(grp, names, value, type, field, init, check, info, help) \
    {info, names,                                                                   \
     [](std::ostream& s, const VerificationOptions& o, Shown how) { show(s, how, o.learning.learner.field); }},
#define VELMOR_OPTION_ONLY(grp, names, value, check, info, help) \
    {info, names, [](std::ostream& s, const VerificationOptions& o, Shown how) { showDerived(s, how, o); }},
#include "driver/options/options.def"
};

#undef NO_INFO
#undef CHOICE
#undef INFO_CHOICE
#undef INFO_CHOICE_PARAMETER
#undef INFO_INTEGER
#undef INFO_DECIMAL

/// The rows of the document in their order.
const std::vector<const InfoRow*>& documentRows()
{
    // Built on the first call and kept. The pointers stay valid because the table has static
    // storage.
    static const std::vector<const InfoRow*> rows = [] {
        std::vector<const InfoRow*> r;
        for (const InfoRow& row : listed)
            if (row.row != 0) r.push_back(&row);
        // The numbers alone set the document order, so options.def may declare options in another
        // order. Two entries with the same number would come out in unspecified order.
        std::sort(r.begin(), r.end(), [](const InfoRow* a, const InfoRow* b) { return a->row < b->row; });
        return r;
    }();
    return rows;
}

const char* openSet(Set set)
{
    switch (set) {
    case Set::learning: return "<option name='learning' type='parameterset' display='m_option_learning'>";
    case Set::statistical: return "<option name='statistical' type='parameterset' display='m_option_statistical'>";
    case Set::randomized: return "<option name='randomized' type='parameterset' display='m_option_randomized_param'>";
    case Set::none: break;
    }
    return "";
}

// Takes the part before the first comma. Without a comma, find returns npos and the whole text is
// kept.
std::string_view longName(std::string_view names) { return names.substr(0, names.find(',')); }

void writeRow(std::ostream& out, const InfoRow& row, const VerificationOptions& current,
              const VerificationOptions& defaults)
{
    const std::string_view name = longName(row.names);
    // Expects the output to stand just after default=' and leaves it inside the value attribute,
    // whose quote the caller closes. A default of 1 and a current value of 2 give 1' value='2.
    auto values = [&] {
        row.value(out, defaults, row.shown);
        out << "' value='";
        row.value(out, current, row.shown);
    };
    switch (row.element) {
    case Element::choice:
    case Element::choiceParameter: {
        const char* tag = row.element == Element::choice ? "option" : "parameter";
        out << '<' << tag << " name='--" << name << "' type='choice' default='";
        values();
        out << "' display='" << row.display << "'>" << row.choices << "</" << tag << '>';
        break;
    }
    case Element::integer:
    case Element::decimal:
        out << "<parameter name='--" << name << "' display='" << row.display << "' type='"
            << (row.element == Element::integer ? "integer" : "decimal") << "' rangemin='" << row.min
            << "' rangemax='" << row.max << "' default='";
        values();
        out << (row.element == Element::integer ? "'/>" : "' fracmin='1' fracmax='9'/>");
        break;
    }
}

}  // namespace

std::ostream& writeOptionsInfo(std::ostream& out, const VerificationOptions& current,
                               const VerificationOptions& defaults)
{
    out << "<?xml version='1.0' encoding='UTF-8'?><server>";
    Set open = Set::none;
    for (const InfoRow* row : documentRows()) {
        // Entries of one set need neighbouring positions; an entry of another set between them
        // would make the set open twice.
        if (row->set != open) {
            if (open != Set::none) out << "</option>";
            out << openSet(row->set);
            open = row->set;
        }
        writeRow(out, *row, current, defaults);
    }
    // Closes the last set when the document ends inside one.
    if (open != Set::none) out << "</option>";
    return out << "</server>";
}
