#pragma once
// A small document under construction for the checker tests. Declarations,
// types and expressions are written as model text and read by a little
// reader of the language's expression and type forms, which builds the nodes
// the way the builders do (leaves, calls and member accesses typed, operators
// untyped). Every text gets its own range of positions, so a reported
// position can be shown as the text it points at.

#include "model/checking/type_checker.h"
#include "model/document/document.h"
#include "model/document/statement.h"

#include <memory>
#include <string>
#include <vector>

namespace checking_test {

class ModelFixture
{
public:
    ModelFixture();

    ZOLT::Document doc;

    // --- Reading model text -----------------------------------------------------

    /// An expression over the names of `scope` (the global frame by default).
    /// Throws std::logic_error on text it cannot read or an unknown name.
    ZOLT::expression_t expr(const std::string& text, ZOLT::frame_t scope = {});
    /// A type: prefixes (const urgent broadcast meta hybrid committed), then
    /// int, int[lo,hi], bool, double, clock, cost, chan, string, void,
    /// scalar[n], struct { T a; ... } or a type name; "&" at the end makes a reference.
    ZOLT::type_t type(const std::string& text, ZOLT::frame_t scope = {});
    /// A synchronisation "c!", "c?" or "c" over the names of `scope`.
    ZOLT::expression_t sync(const std::string& text, ZOLT::frame_t scope = {});

    /// "TYPE NAME DIMS [= INIT]" declared in `where` (the globals by default);
    /// answers the variable record.
    ZOLT::variable_t& declare(const std::string& text, ZOLT::declarations_t* where = nullptr);
    /// "TYPE NAME": a type definition in `where`'s frame.
    ZOLT::symbol_t typedefinition(const std::string& text, ZOLT::declarations_t* where = nullptr);
    /// A new root frame of parameters from "TYPE NAME, TYPE &NAME, ...".
    ZOLT::frame_t parameters(const std::string& text, ZOLT::frame_t scope = {});

    /// A function "TYPE NAME(PARAMETERS)" declared in `where`, with an empty
    /// body whose frame holds the parameters.
    ZOLT::function_t& function(const std::string& head, ZOLT::declarations_t* where = nullptr);
    /// A local variable "TYPE NAME [= INIT]" of `function`, declared in `frame`
    /// (the body's frame by default).
    ZOLT::variable_t& local(ZOLT::function_t& function, const std::string& text, ZOLT::frame_t frame = {});
    /// Appends a statement to the body of `function`.
    void statement(ZOLT::function_t& function, std::unique_ptr<ZOLT::Statement> statement);

    /// A template with the parameters "TYPE NAME, ..." (may be empty).
    ZOLT::template_t& templ(const std::string& name, const std::string& params = "");
    ZOLT::location_t& location(ZOLT::template_t& templ, const std::string& name, const std::string& invariant = "",
                               const std::string& rate = "");
    /// An edge between two locations of `templ`; guard, sync and update as text
    /// (empty for none; the update defaults to the constant 1 as built).
    ZOLT::edge_t& edge(ZOLT::template_t& templ, const std::string& source, const std::string& target,
                       const std::string& guard = "", const std::string& sync = "", const std::string& update = "",
                       bool controllable = true);
    /// A process of the system line named after the template (or an instance).
    void process(ZOLT::instance_t& instance);

    // --- Checking and its outcome ---------------------------------------------------

    /// The checker over the document (made on first use).
    ZOLT::TypeChecker& checker();
    /// Constructs the checker and walks the document with it.
    void check();
    /// Each error as "message @ text at its position" ("@ ?" when unknown).
    std::vector<std::string> errors() const;
    std::vector<std::string> warnings() const;
    /// The text a position points at.
    std::string at(ZOLT::position_t position) const;

    /// A position range of its own for a node made in a test.
    ZOLT::position_t freshPosition(const std::string& text);

private:
    struct Text
    {
        uint32_t base;
        std::string text;
    };
    std::vector<Text> texts;
    uint32_t next = 16;
    uint32_t scalarSets = 0;
    std::unique_ptr<ZOLT::TypeChecker> typeChecker;

    friend class Reader;
    uint32_t addText(const std::string& text);
    ZOLT::frame_t orGlobals(ZOLT::frame_t scope);
    ZOLT::declarations_t& orGlobals(ZOLT::declarations_t* where);
};

}  // namespace checking_test
