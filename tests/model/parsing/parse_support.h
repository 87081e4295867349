#pragma once
// Helpers of the parsing tests: run one fragment through the real scanner and
// parser into a recording builder.

#include <string>
#include <utility>
#include <vector>

#include "model/parsing/grammar_entries.h"
#include "model/parsing/model_part.h"
#include "recording_builder.h"

namespace velmor_test {

struct Parse
{
    int result = 0;
    RecordingBuilder builder;

    const std::vector<RecordingBuilder::Call>& calls() const { return builder.calls; }
    std::vector<std::string> trace() const { return builder.trace(); }
    const std::vector<RecordingBuilder::Report>& errors() const { return builder.errors; }

    /// Running position of the first byte of the text.
    int32_t origin() const { return static_cast<int32_t>(builder.lines.at(0).position); }
    /// The range of the first call `text`, as offsets into the text.
    std::pair<int32_t, int32_t> span(const std::string& text) const
    {
        auto [first, last] = builder.rangeOf(text);
        return {first - origin(), last - origin()};
    }
};

/// Parses `text` as `part` of the new syntax; `types` are the names the
/// builder reports as type names.
inline Parse parse(const std::string& text, ZOLT::model_part_t part,
                   std::vector<std::string> types = {}, bool newSyntax = true)
{
    Parse parsed;
    parsed.builder.typeNames.insert(types.begin(), types.end());
    parsed.result = ZOLT::parse_model_part(text.c_str(), &parsed.builder, newSyntax, part, "");
    return parsed;
}

/// Parses `text` as a property text (the property mode, newlines separate
/// properties) into `builder`.
inline Parse parseProperty(const std::string& text)
{
    Parse parsed;
    parsed.result = ZOLT::parse_property_buffer(text.c_str(), &parsed.builder, "");
    return parsed;
}

/// Splits "a; b; c" into {"a", "b", "c"} (the form the trace tables use).
inline std::vector<std::string> calls(const std::string& list)
{
    std::vector<std::string> items;
    size_t start = 0;
    while (start < list.size()) {
        size_t end = list.find("; ", start);
        if (end == std::string::npos)
            end = list.size();
        items.push_back(list.substr(start, end - start));
        start = end + 2;
    }
    return items;
}

}  // namespace velmor_test
