#pragma once
// Helpers of the builder tests: whole models, declarations and expressions
// read into a document (see model_text_fixture.h), and what they built.

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/document/template.h"
#include "model_text_fixture.h"

namespace builders_test {

struct Built : model_test::ModelText
{
    int result = 0;

    /// Reads `source` as `part` into the document; later error positions are
    /// shown against this text.
    int parse(ZOLT::model_part_t part, const std::string& source)
    {
        result = ModelText::parse(part, source);
        return result;
    }

    /// The expression a PART_EXPRESSION parse left on the stack.
    ZOLT::expression_t top() { return builder.getExpressions().back(); }

    /// Each error as "message @ text".
    std::vector<std::string> errors() const { return describe(doc.getErrors()); }
    std::vector<std::string> warnings() const { return describe(doc.getWarnings()); }

    /// The first template named `name`.
    ZOLT::template_t& templ(const std::string& name)
    {
        for (auto& t : doc.templates)
            if (t.uid.getName() == name)
                return t;
        throw std::logic_error("no template " + name);
    }

    /// The symbol `name` of the global frame.
    ZOLT::symbol_t global(const std::string& name) const
    {
        ZOLT::symbol_t symbol;
        if (!doc.globals.frame.resolve(name, symbol))
            throw std::logic_error("no global " + name);
        return symbol;
    }
};

/// A whole model in the current syntax (the prelude is read first).
inline std::unique_ptr<Built> model(const std::string& text)
{
    auto built = std::make_unique<Built>();
    built->text = text;
    built->result = ZOLT::parse_model_text_buffer(built->text.c_str(), &built->builder, true);
    return built;
}

/// A whole model without the prelude.
inline std::unique_ptr<Built> document(const std::string& text)
{
    auto built = std::make_unique<Built>();
    built->parse(ZOLT::PART_DOCUMENT, text);
    return built;
}

/// Only global declarations (without the prelude).
inline std::unique_ptr<Built> declarations(const std::string& text)
{
    auto built = std::make_unique<Built>();
    built->parse(ZOLT::PART_DECLARATIONS, text);
    return built;
}

/// One expression over the declarations `decls`; it stays on the stack.
inline std::unique_ptr<Built> expression(const std::string& decls, const std::string& text)
{
    auto built = declarations(decls);
    built->parse(ZOLT::PART_EXPRESSION, text);
    return built;
}

}  // namespace builders_test
