#pragma once
// Helpers of the query tests: a small model read by the real parser and
// checked, then query texts handed to a property builder over it the way the
// engine session does it (the document's errors and warnings are emptied
// before each query). Errors are shown as "message @ the query text they
// point at".

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/builders/document_builder.h"
#include "model/builders/zuba_property_builder.h"
#include "model/checking/type_checker.h"
#include "model/document/document.h"
#include "model/parsing/grammar_entries.h"
#include "model_text_fixture.h"

namespace property_test {

/// Declarations most query tests refer to.
inline const char* const basicModel =
    "clock x, y;\n"
    "int i = 0;\n"
    "int v;\n"
    "bool b;\n"
    "double d = 1.5;\n"
    "const int N = 5;\n"
    "int M = 3;\n"
    "int a[3];\n"
    "broadcast chan go;\n"
    "process P() { state A, B; init A; trans A -> B { guard x >= 1; sync go!; assign i = 1; }; }\n"
    "system P;\n";

class Queries
{
public:
    /// Reads and checks `model` (which must be error-free), then makes the
    /// game-capable builder over it, or the plain one when `game` is false.
    explicit Queries(const std::string& model = basicModel, bool game = true): modelText{model}
    {
        {
            ZOLT::DocumentBuilder reader{doc};
            ZOLT::parse_model_text_buffer(modelText.c_str(), &reader, true);
        }
        if (doc.errors.empty()) {
            ZOLT::TypeChecker checker{doc, false};
            doc.accept(checker);
        }
        if (!doc.errors.empty())
            throw std::logic_error("model has errors: " + doc.errors.front().msg);
        if (game)
            builder = std::make_shared<ZOLT::ZubaPropertyBuilder>(doc);
        else
            builder = std::make_shared<ZOLT::PropertyBuilder>(doc);
    }

    ZOLT::Document doc;
    std::shared_ptr<ZOLT::PropertyBuilder> builder;

    /// Parses one query text with fresh error lists; answers how many
    /// records it added.
    size_t parse(const std::string& query)
    {
        doc.errors.clear();
        doc.warnings.clear();
        text = query;
        const size_t before = builder->getProperties().size();
        builder->parse(text.c_str());
        return builder->getProperties().size() - before;
    }

    /// The last record. Throws when there is none.
    ZOLT::PropInfo& last()
    {
        if (builder->getProperties().empty())
            throw std::logic_error("no property recorded");
        return builder->getProperties().back();
    }

    /// Parses `query`, which must be recorded, and answers its record.
    ZOLT::PropInfo& record(const std::string& query)
    {
        if (parse(query) != 1)
            throw std::logic_error("not recorded: " + query +
                                   (doc.errors.empty() ? "" : " (" + errors().front() + ")"));
        return last();
    }

    std::vector<std::string> errors() const { return model_test::describe(doc, text, doc.errors); }
    std::vector<std::string> warnings() const { return model_test::describe(doc, text, doc.warnings); }

    /// The text of the last query a position points at ("?" outside it).
    std::string at(const ZOLT::position_t& pos) const { return model_test::text_at(doc, text, pos); }

private:
    std::string modelText;
    std::string text;
};

}  // namespace property_test
