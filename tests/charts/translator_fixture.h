/*
 * Builds small models as XML text, compiles them and prints the resulting document back as text.
 * The helpers automaton and chart make the elements, nta wraps them, and Composition reads the
 * result, compiles it and puts a translator over the same document. Tests call the translator,
 * which changes that document in place, and then compare text() with the expected model. Because
 * the text is printed anew on each call, a test that wants the state before a rewrite has to take
 * it first.
 */
#pragma once
// A small XML model with a sequence chart, read by the real reader and type
// checker and compiled, with a translator over it; and the document printed
// back as model text, so that a rewrite can be compared with the text it
// should give.

#include "charts/translator.h"
#include "compiler/system_compiler.h"
#include "model/builders/document_builder.h"
#include "model/document/document.h"
#include "model/document_entry_points.h"
#include "model/parsing/grammar_entries.h"
#include "runtime/system.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace charts_test {

/// One transition of a template.
struct Edge {
    // The ends are bare location names without "!" or "^". An empty label is left out of the XML,
    // and select comes last with a default so that most edges can omit it.
    std::string from, to, guard, sync, assign, select = "";
};

/// A <template> element: locations by name (the first is initial), each
/// optionally written "name{invariant}", "!name" (committed) or "^name" (urgent).
inline std::string automaton(const std::string& name, const std::string& parameters,
                             const std::vector<std::string>& locations, const std::vector<Edge>& edges,
                             const std::string& declaration = "")
{
    // Guards and invariants are full of characters that XML reserves. Each input character is
    // replaced once, so the ampersand of an inserted entity is not escaped again.
    auto escape = [](std::string text) {
        std::string out;
        for (char c : text)
            out += c == '<' ? std::string{"&lt;"} : c == '>' ? std::string{"&gt;"} : c == '&' ? std::string{"&amp;"}
                                                                                                : std::string(1, c);
        return out;
    };
    // Reduces a location's notation to its name: "A{y <= 5}" gives "A" and "!B" gives "B". At most
    // one leading mark is removed.
    auto bare = [](std::string location) {
        if (!location.empty() && (location[0] == '!' || location[0] == '^'))
            location.erase(0, 1);
        return location.substr(0, location.find('{'));
    };
    std::ostringstream xml;
    xml << "<template><name>" << name << "</name>";
    if (!parameters.empty())
        xml << "<parameter>" << escape(parameters) << "</parameter>";
    if (!declaration.empty())
        xml << "<declaration>" << escape(declaration) << "</declaration>";
    for (const std::string& location : locations) {
        const std::string id = bare(location);
        // The id is prefixed with the template's name, so that location A of two templates gets
        // two different ids; the init and transition references below are put together the same
        // way.
        xml << "<location id=\"" << name << id << "\"><name>" << id << "</name>";
        // The length leaves out everything up to the opening brace and the closing one. For "A{y
        // <= 5}", nine characters with the brace at 1, that is 9 - 1 - 2 = 6, giving "y <= 5". The
        // closing brace must therefore be the last character.
        if (const auto open = location.find('{'); open != std::string::npos)
            xml << "<label kind=\"invariant\">" << escape(location.substr(open + 1, location.size() - open - 2))
                << "</label>";
        if (location[0] == '!')
            xml << "<committed/>";
        if (location[0] == '^')
            xml << "<urgent/>";
        xml << "</location>";
    }
    // At least one location is required, since the first is taken without a check.
    xml << "<init ref=\"" << name << bare(locations.front()) << "\"/>";
    for (const Edge& e : edges) {
        xml << "<transition><source ref=\"" << name << e.from << "\"/><target ref=\"" << name << e.to << "\"/>";
        if (!e.select.empty())
            xml << "<label kind=\"select\">" << escape(e.select) << "</label>";
        if (!e.guard.empty())
            xml << "<label kind=\"guard\">" << escape(e.guard) << "</label>";
        if (!e.sync.empty())
            xml << "<label kind=\"synchronisation\">" << escape(e.sync) << "</label>";
        if (!e.assign.empty())
            xml << "<label kind=\"assignment\">" << escape(e.assign) << "</label>";
        xml << "</transition>";
    }
    xml << "</template>";
    return xml.str();
}

/// An <lsc> element without prechart: instance lines by name, messages
/// "from->to:channel" at locations 0, 1, ...
inline std::string chart(const std::string& name, const std::vector<std::string>& lines,
                         const std::vector<std::string>& messages, const std::string& parameters = "",
                         const std::string& declaration = "", int prechartBottom = -1, const std::string& extra = "")
{
    // Unlike in automaton, nothing is escaped here: parameters, declarations, messages and `extra`
    // must already be valid XML text.
    std::ostringstream xml;
    xml << "<lsc><name>" << name << "</name>";
    if (!parameters.empty())
        xml << "<parameter>" << parameters << "</parameter>";
    xml << "<type>Universal</type><mode>Invariant</mode>";
    if (!declaration.empty())
        xml << "<declaration>" << declaration << "</declaration>";
    // Ids follow the position in `lines`, i0, i1 and so on. Messages, and anchors written by hand
    // in `extra`, refer to these.
    for (size_t i = 0; i < lines.size(); ++i)
        xml << "<instance id=\"i" << i << "\"><name>" << lines[i] << "</name></instance>";
    // The default of -1 means no prechart; 0 is already a valid bottom location.
    if (prechartBottom >= 0)
        xml << "<prechart bottom=\"1\"><lsclocation>" << prechartBottom << "</lsclocation></prechart>";
    for (size_t m = 0; m < messages.size(); ++m) {
        const std::string& text = messages[m];
        // For "S->S:go[1]" the arrow is at 1 and the colon at 4. The sender is the text before 1,
        // the receiver the 4 - 1 - 2 = 1 character from 3, and the channel all after the colon.
        // Both separators must be present.
        const auto arrow = text.find("->");
        const auto colon = text.find(':');
        // Maps a line's name to its instance id, taking the first match. An unknown name becomes
        // "none", an id that no instance is given.
        auto line = [&](const std::string& lineName) {
            for (size_t i = 0; i < lines.size(); ++i)
                if (lines[i] == lineName)
                    return "i" + std::to_string(i);
            return std::string{"none"};
        };
        // The position in `messages` is also the location number, so the list order is the order
        // of the messages down the chart.
        xml << "<message><source ref=\"" << line(text.substr(0, arrow)) << "\"/><target ref=\""
            << line(text.substr(arrow + 2, colon - arrow - 2)) << "\"/><lsclocation>" << m
            << "</lsclocation><label kind=\"message\">" << text.substr(colon + 1) << "</label></message>";
    }
    xml << extra << "</lsc>";
    return xml.str();
}

/// A whole model.
inline std::string nta(const std::string& declaration, const std::string& elements, const std::string& system)
{
    // The parts are joined as they are, so a declaration containing "<" or "&" has to arrive
    // escaped.
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><nta><declaration>" + declaration + "</declaration>" +
           elements + "<system>" + system + "</system></nta>";
}

/// Names the prelude declares in every document.
inline const std::set<std::string>& preludeNames()
{
    // Computed once, on the first call, by reading only the built-in declarations into an empty
    // document and collecting the variables found there.
    static const std::set<std::string> names = [] {
        ZOLT::Document scratch;
        ZOLT::DocumentBuilder builder{scratch};
        ZOLT::parse_model_part(ZOLT::builtin_declarations(), &builder, true, ZOLT::PART_DECLARATIONS, "");
        std::set<std::string> out;
        for (const auto& variable : scratch.globals.variables)
            out.insert(variable.uid.getName());
        return out;
    }();
    return names;
}

inline bool isConstantOne(const ZOLT::expression_t& e)
{
    // The empty test comes first because an empty expression has no kind to ask for. Treating it
    // like the constant 1 makes an absent label and a default one print alike.
    return e.empty() || (e.getKind() == ZOLT::Constants::CONSTANT && e.getValue() == 1);
}

/// One template as model text: parameters, variables, functions, locations
/// with invariants and marks, and edges with their non-trivial labels.
inline void printTemplate(std::ostream& os, const ZOLT::template_t& t)
{
    using namespace ZOLT::Constants;
    os << "process " << t.uid.getName() << "(";
    t.printParameters(os) << ") {\n";
    for (const auto& variable : t.variables)
        os << "  " << variable.str() << ";\n";
    for (const auto& function : t.functions)
        function.print(os) << "\n";
    // One pass over the locations fills three lists, because the state line must be printed before
    // the marks. A committed or urgent location is listed in both places.
    std::string states, committed, urgent;
    for (const auto& location : t.locations) {
        const std::string name = location.uid.getName();
        states += (states.empty() ? "" : ", ") + name;
        if (!location.invariant.empty())
            states += " {" + location.invariant.str() + "}";
        if (location.uid.getType().is(COMMITTED))
            committed += (committed.empty() ? "" : ", ") + name;
        if (location.uid.getType().is(URGENT))
            urgent += (urgent.empty() ? "" : ", ") + name;
    }
    if (!states.empty())
        os << "  state " << states << ";\n";
    if (!committed.empty())
        os << "  commit " << committed << ";\n";
    if (!urgent.empty())
        os << "  urgent " << urgent << ";\n";
    // A default symbol means that no initial location was set, as in observers that a test builds
    // only in part.
    if (t.init != ZOLT::symbol_t{})
        os << "  init " << t.init.getName() << ";\n";
    for (const auto& edge : t.edges) {
        os << "  " << edge.src->uid.getName() << " -> " << edge.dst->uid.getName() << " {";
        // An edge without a select has the default frame, which is skipped.
        if (edge.select != ZOLT::frame_t{})
            for (const auto& s : edge.select)
                os << " select " << s.getName() << " : " << s.getType().declaration() << ";";
        // Trivial guards and updates are left out, so the expected texts show only what a test or
        // a rewrite put there.
        if (!isConstantOne(edge.guard))
            os << " guard " << edge.guard.str() << ";";
        if (!edge.sync.empty())
            os << " sync " << edge.sync.str() << ";";
        if (!isConstantOne(edge.assign))
            os << " assign " << edge.assign.str() << ";";
        os << " }\n";
    }
    os << "}\n";
}

/// The document as model text: the global variables (without the prelude's),
/// every timed-automaton template, and the system line.
inline std::string modelText(const ZOLT::Document& doc)
{
    std::ostringstream os;
    // Prelude variables are filtered out by name, so a test model should not give a global one of
    // those names: it would vanish from the text.
    for (const auto& variable : doc.globals.variables)
        if (preludeNames().count(variable.uid.getName()) == 0)
            os << variable.str() << ";\n";
    // Charts are stored among the templates as well; the isTA flag keeps them out of the text.
    for (const auto& t : doc.templates)
        if (t.isTA)
            printTemplate(os, t);
    os << "system";
    const char* separator = " ";
    // Only the processes of the system line appear here. An instance made through the translator
    // does not, unless it is also added to the processes.
    for (const auto& process : doc.processes) {
        os << separator << process.uid.getName();
        separator = ", ";
    }
    os << ";\n";
    return os.str();
}

/// A compiled model with a translator for one of its charts.
struct Composition {
    // The order of the members matters: the compiler and the translator are built over `doc`, so
    // it must be constructed before them and destroyed after them.
    ZOLT::Document doc;
    std::unique_ptr<SystemCompiler> compiler;
    std::shared_ptr<System> system;
    std::unique_ptr<charts::Translator> translator;

    /// Reads, checks and compiles `xml` and makes a translator for the chart
    /// process `chartName`; failures are test failures.
    explicit Composition(const std::string& xml, const std::string& chartName = "C")
    {
        ZOLT::parse_xml_buffer(xml.c_str(), doc, true, {});
        // The failures are recorded with ADD_FAILURE because the fatal ASSERT macros cannot be
        // used in a constructor.
        for (const auto& error : doc.errors)
            ADD_FAILURE() << "model error: " << error.msg;
        compiler = std::make_unique<SystemCompiler>(doc);
        system = compiler->compile(0).system;
        ZOLT::symbol_t chartSymbol;
        // The name is that of a process, so a chart with parameters is reached through its
        // instantiation, such as H = C(4).
        if (!doc.globals.frame.resolve(chartName, chartSymbol))
            ADD_FAILURE() << "no chart " << chartName;
        translator = std::make_unique<charts::Translator>(doc, compiler.get(), chartSymbol.getInstanceRecord(), system);
    }

    charts::Translator& t() { return *translator; }
    std::string text() const { return modelText(doc); }

    /// An expression read in the translator's current scope.
    ZOLT::expression_t parse(const std::string& text, ZOLT::model_part_t part = ZOLT::PART_EXPRESSION)
    {
        // Errors accumulate in the document, so only growth beyond this count belongs to the text
        // parsed here.
        const size_t errors = doc.errors.size();
        // The translator itself is the builder. Names therefore resolve in whatever scope it has
        // open, and a label part goes to the edge being built.
        ZOLT::parse_model_part(text.c_str(), translator.get(), true, part, "");
        if (doc.errors.size() > errors)
            ADD_FAILURE() << "in " << text << ": " << doc.errors.back().msg;
        auto& stack = translator->getExpressions();
        if (stack.empty())
            return {};
        // The result is taken off the translator's stack so that it does not remain there as an
        // operand for the next parse. If the parse left nothing on the stack, the caller gets an
        // empty expression.
        ZOLT::expression_t e = stack.back();
        stack.pop_back();
        return e;
    }
};

}  // namespace charts_test
