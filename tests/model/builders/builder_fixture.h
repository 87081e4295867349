#pragma once
// Helpers of the builder tests: model text read by the real parser into a
// document through a DocumentBuilder, and the document's errors shown as
// "message @ the text they point at".

#include <memory>
#include <string>
#include <vector>

#include "model/builders/document_builder.h"
#include "model/document/document.h"
#include "model/document/template.h"
#include "model/parsing/grammar_entries.h"
#include "model/parsing/model_part.h"
#include "model/parsing/position_tracker.h"

namespace builders_test {

struct Built
{
    std::string text;
    ZOLT::Document doc;
    ZOLT::DocumentBuilder builder{doc};
    int result = 0;

    Built() { ZOLT::position_tracker.restart(); }

    /// Reads `source` as `part` into the document; later error positions are
    /// shown against this text.
    int parse(ZOLT::model_part_t part, const std::string& source)
    {
        text = source;
        result = ZOLT::parse_model_part(text.c_str(), &builder, true, part, "");
        return result;
    }

    /// The expression a PART_EXPRESSION parse left on the stack.
    ZOLT::expression_t top() { return builder.getExpressions().back(); }

    /// The source text a position points at ("?" when it lies outside `text`).
    std::string at(const ZOLT::position_t& pos) const
    {
        if (pos.isUnknown() || doc.positions.empty())
            return "?";
        const auto& line = doc.findPosition(pos.start);
        const int64_t first = static_cast<int64_t>(line.offset) + pos.start - line.position;
        const int64_t last = static_cast<int64_t>(line.offset) + pos.end - line.position;
        if (first < 0 || last < first || last > static_cast<int64_t>(text.size()))
            return "?";
        return text.substr(static_cast<size_t>(first), static_cast<size_t>(last - first));
    }

    /// Each error as "message @ text".
    std::vector<std::string> errors() const { return describe(doc.getErrors()); }
    std::vector<std::string> warnings() const { return describe(doc.getWarnings()); }

    std::vector<std::string> describe(const std::vector<ZOLT::error_t>& list) const
    {
        std::vector<std::string> out;
        for (const auto& e : list)
            out.push_back(e.msg + " @ " + at(e.position));
        return out;
    }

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
