#pragma once
// Model text read by the real parser into a document for a test, and the
// document's errors shown as "message @ the text they point at".

#include <cstdint>
#include <string>
#include <vector>

#include "model/builders/document_builder.h"
#include "model/document/document.h"
#include "model/parsing/grammar_entries.h"
#include "model/parsing/model_part.h"

namespace model_test {

/// The part of `text` that `pos` points at; "?" when the position is unknown
/// or lies outside `text`.
inline std::string text_at(const ZOLT::Document& doc, const std::string& text, const ZOLT::position_t& pos)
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

/// Each record of `list` as "message @ text".
inline std::vector<std::string> describe(const ZOLT::Document& doc, const std::string& text,
                                         const std::vector<ZOLT::error_t>& list)
{
    std::vector<std::string> out;
    for (const auto& e : list)
        out.push_back(e.msg + " @ " + text_at(doc, text, e.position));
    return out;
}

/// A document built from model text, on its own position scale.
struct ModelText
{
    std::string text;
    ZOLT::Document doc;
    ZOLT::DocumentBuilder builder{doc};

    /// Reads `source` as `part` (without the prelude); later positions are
    /// shown against this text. Returns the parser's result (0: accepted).
    int parse(ZOLT::model_part_t part, const std::string& source)
    {
        text = source;
        return ZOLT::parse_model_part(text.c_str(), &builder, true, part, "");
    }

    /// The text `pos` points at ("?" outside the text read last).
    std::string at(const ZOLT::position_t& pos) const { return text_at(doc, text, pos); }

    std::vector<std::string> describe(const std::vector<ZOLT::error_t>& list) const
    {
        return model_test::describe(doc, text, list);
    }
};

}  // namespace model_test
