// Document records as text, for diagnostics and for the chart translation,
// which parses printed functions back as model text.
#include "model/document/chart.h"
#include "model/document/declarations.h"
#include "model/document/document.h"
#include "model/document/instance.h"
#include "model/document/statement.h"
#include "model/document/template.h"

#include <ostream>

namespace ZOLT {

using namespace Constants;

namespace {

// Writes document records as text, each print method sending one record to the given stream and
// returning that stream so calls can be chained. declarations_t::print drives the variable and
// function printers, cut_t::print drives simregion_t::print, and edge_t::print reaches
// location_t::print through print_edge_end. Expressions go through text(), which turns an empty
// handle into an empty string, so a missing part leaves its separators standing. No state is kept
// between calls.
std::string text(const expression_t& expr) { return expr.empty() ? std::string{} : expr.str(); }

// A default-constructed frame_t stands for "no frame"; callers test for it before they ask for a
// size or iterate.
bool has_frame(const frame_t& frame) { return frame != frame_t{}; }

/// Writes each of `parameters` with `print`, separated by ", "; nothing when
/// there is no frame.
template <typename Print>
std::ostream& print_parameters(std::ostream& os, const frame_t& parameters, Print print)
{
    if (!has_frame(parameters))
        return os;
    for (uint32_t i = 0; i < parameters.getSize(); ++i) {
        if (i > 0)
            os << ", ";
        print(parameters[i]);
    }
    return os;
}

// The size test comes first because the unsigned subtraction would wrap for a suffix longer than
// the string. An empty suffix always matches.
bool ends_with(const std::string& s, const std::string& suffix)
{
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

/// Splits the declaration text of an array type into the part before the
/// variable's name and the array dimensions after it. Returns false when the
/// text holds no dimensions (an array type given by a type name).
bool split_array_declaration(const type_t& type, const std::string& decl, std::string& head, std::string& dims)
{
    // The outermost array node below the prefixes that are written as words.
    type_t node = type;
    // Steps through prefixes and references to their first operand; the size test keeps node[0]
    // valid.
    while (!node.empty() && node.getKind() != ARRAY && (node.isPrefix() || node.getKind() == REF) &&
           node.size() > 0)
        node = node[0];
    if (node.empty() || node.getKind() != ARRAY)
        return false;
    // Descends through all directly nested arrays, so the dimensions of a multi-dimensional array
    // are split off together.
    type_t element = node;
    while (!element.empty() && element.getKind() == ARRAY && element.size() > 0)
        element = element[0];
    const std::string arrayText = node.declaration();
    const std::string elementText = element.declaration();
    // The remainder counts as dimensions only if the array text starts with the element text:
    // "int[3][2]" over "int" leaves "[3][2]".
    if (arrayText.compare(0, elementText.size(), elementText) != 0)
        return false;
    dims = arrayText.substr(elementText.size());
    // dims is already overwritten when this fails, so callers may use head and dims only after a
    // true result.
    if (!ends_with(decl, dims))
        return false;
    head = decl.substr(0, decl.size() - dims.size());
    return true;
}

}  // namespace

std::ostream& variable_t::print(std::ostream& os) const
{
    const type_t type = uid.getType();
    const std::string decl = type.declaration();
    std::string head, dims;
    // Dimensions belong after the name: "const int[3]" with name a is written as "const int a[3]".
    // The terminator is left to the caller.
    if (type.is(ARRAY) && split_array_declaration(type, decl, head, dims))
        os << head << ' ' << uid.getName() << dims;
    else
        os << decl << ' ' << uid.getName();
    if (!init.empty())
        os << " = " << text(init);
    return os;
}

std::ostream& function_t::print(std::ostream& os) const
{
    const type_t type = uid.getType();
    // The return type in declaration form, so the text parses again as model text.
    if (!type.empty() && type.size() > 0)
        os << type[0].declaration();
    os << ' ' << uid.getName() << '(';
    // Operand 0 is the return type, so parameters start at 1, and so does the test for the comma.
    for (uint32_t i = 1; i < type.size(); ++i) {
        if (i > 1)
            os << ", ";
        os << type[i].declaration() << ' ' << type.getLabel(i);
    }
    os << ")\n{\n";
    for (const auto& variable : variables)
        os << "    " << variable.str() << ";\n";
    // A function without a body still gets its braces and its local variables.
    if (body)
        os << body->toString("\t");
    return os << "}";
}

std::ostream& declarations_t::print(std::ostream& os) const
{
    bool first = true;
    for (const auto& variable : variables) {
        // The outermost type node decides: CONSTANT is printed here and everything else in the
        // later pass, so each variable appears exactly once.
        if (variable.uid.getType().getKind() != CONSTANT)
            continue;
        // The heading waits for the first match, so a document without constants gets none; the
        // blank line after the section is written regardless.
        if (first)
            os << "// constants\n";
        first = false;
        variable.print(os) << ";\n";
    }
    os << "\n";

    first = true;
    if (has_frame(frame)) {
        for (const auto& symbol : frame) {
            const type_t type = symbol.getType();
            // The frame holds symbols of other kinds as well, and these are passed over here.
            if (type.getKind() != TYPEDEF)
                continue;
            if (first)
                os << "// type definitions\n";
            first = false;
            type.printDeclaration(os) << ";\n";
        }
    }
    os << "\n";

    if (!variables.empty())
        os << "// variables\n";
    for (const auto& variable : variables)
        if (variable.uid.getType().getKind() != CONSTANT)
            variable.print(os) << ";\n";
    os << "\n";

    if (!functions.empty())
        os << "// functions\n";
    for (const auto& function : functions)
        function.print(os) << "\n\n";
    return os;
}

std::ostream& location_t::print(std::ostream& os) const
{
    // Missing expressions keep their commas: a location L with neither invariant nor rate gives
    // "LOCATION (L, , )".
    return os << "LOCATION (" << uid.getName() << ", " << text(invariant) << ", " << text(exponentialRate) << ")";
}

namespace {

void print_edge_end(std::ostream& os, const location_t* location, const branchpoint_t* branchpoint)
{
    // The location wins when both pointers are set; with neither, nothing is written.
    if (location != nullptr)
        location->print(os);
    else if (branchpoint != nullptr)
        os << "BRANCHPOINT (" << branchpoint->uid.getName() << ")";
}

}  // namespace

std::ostream& edge_t::print(std::ostream& os) const
{
    // Source comes before target, each written in full, then guard, sync and assign on a second,
    // tabbed line without a final newline.
    os << "EDGE (";
    print_edge_end(os, src, srcb);
    os << " ";
    print_edge_end(os, dst, dstb);
    return os << ")\n"
              << "\t" << text(guard) << ", " << text(sync) << ", " << text(assign);
}

std::ostream& chan_priority_t::print(std::ostream& os) const
{
    const std::string first = text(head);
    os << "chan priority " << (first.empty() ? "default" : first);
    for (const auto& [separator, channel] : tail) {
        // Only '<' gets a space in front, so the result reads "chan priority a, b < c".
        if (separator == '<')
            os << ' ';
        os << separator << ' ' << text(channel);
    }
    return os;
}

std::ostream& simregion_t::print(std::ostream& os) const
{
    os << "s(";
    // Tracks whether a part has been written, so that spaces fall only between parts: message a
    // and update x give "s(m:a u:x)".
    bool printed = false;
    if (message != nullptr) {
        os << "m:" << text(message->label);
        printed = true;
    }
    if (condition != nullptr) {
        if (printed)
            os << ' ';
        os << "c:";
        if (condition->isHot)
            os << " HOT ";
        os << text(condition->label);
        printed = true;
    }
    if (update != nullptr) {
        if (printed)
            os << ' ';
        os << "u:" << text(update->label);
    }
    return os << ")";
}

std::ostream& cut_t::print(std::ostream& os) const
{
    os << "CUT(";
    for (size_t i = 0; i < simregions.size(); ++i) {
        if (i > 0)
            os << ' ';
        simregions[i].print(os);
    }
    return os << ")";
}

std::ostream& instance_t::printParameters(std::ostream& os) const
{
    // The lambda writes one parameter; print_parameters adds the commas and handles an instance
    // without a frame.
    return print_parameters(os, parameters, [&os](const symbol_t& parameter) {
        parameter.getType().printDeclaration(os) << ' ' << parameter.getName();
    });
}

std::ostream& instance_t::printArguments(std::ostream& os) const
{
    // Arguments follow the order of the parameter frame, not of the mapping: with parameters a and
    // b and only a mapped to 3, the result is "3, b".
    return print_parameters(os, parameters, [&](const symbol_t& parameter) {
        auto it = mapping.find(parameter);
        // A parameter that is still free stands for itself.
        os << (it != mapping.end() ? text(it->second) : parameter.getName());
    });
}

std::ostream& instance_t::printMapping(std::ostream& os) const
{
    // Follows the mapping's own order and, unlike printArguments, leaves out parameters that have
    // no entry.
    for (const auto& [parameter, argument] : mapping)
        os << parameter.getName() << " = " << text(argument) << "\n";
    return os;
}

}  // namespace ZOLT
