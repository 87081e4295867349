#pragma once
// Helpers of the XML reader tests: read a document into a recording builder,
// keep the reader's own operations apart from those of the grammar, and turn
// a recorded range into the path, line and column a user would see.

#include <exception>
#include <string>
#include <vector>

#include "engine_process.h"
#include "model/parsing/xml_reader.h"
#include "parse_support.h"
#include "recording_builder.h"

namespace velmor_test {

/// A recording builder that knows the names its typedefs declared, as the
/// grammar needs of a builder to tell type names from other names.
class TypingBuilder : public RecordingBuilder
{
public:
    void decl_typedef(const char* name) override
    {
        RecordingBuilder::decl_typedef(name);
        typeNames.insert(name);
    }
};

struct XmlRead
{
    int result = 0;
    TypingBuilder builder;
    std::exception_ptr failure;  ///< what ended the reading, if anything

    std::vector<std::string> trace() const { return builder.trace(); }

    /// The operations the XML reader calls itself (element forms of the chart
    /// operations; the grammar calls their label forms).
    std::vector<std::string> reader() const
    {
        static const char* const own[] = {
            "proc_begin(", "proc_end", "proc_location(", "proc_location_commit(",
            "proc_location_urgent(", "proc_location_init(", "proc_edge_begin(", "proc_edge_end(",
            "proc_branchpoint(", "proc_instance_line", "prechart_set(", "done", "model_option(",
            "query_begin", "query_formula(", "query_comment(", "query_options(", "expectation_begin",
            "expectation_value(", "expect_resource(", "expectation_end", "query_end"};
        std::vector<std::string> calls;
        for (const auto& call : builder.calls) {
            const std::string& text = call.text;
            bool keep = false;
            for (const char* prefix : own)
                keep = keep || text.rfind(prefix, 0) == 0;
            for (const char* chart : {"proc_message(", "proc_condition(", "proc_LSC_update("})
                keep = keep || (text.rfind(chart, 0) == 0 && text.find_first_of("\"{") != std::string::npos);
            if (keep)
                calls.push_back(text);
        }
        return calls;
    }

    /// "message @ path line:column" of every error (column from 1).
    std::vector<std::string> errors() const { return located(builder.errors); }
    std::vector<std::string> warnings() const { return located(builder.warnings); }

    /// "path line:column" of a recorded range start.
    std::string where(int32_t first) const
    {
        const RecordingBuilder::Line* line = nullptr;
        for (const auto& entry : builder.lines)
            if (entry.position <= static_cast<uint32_t>(first))
                line = &entry;
        if (line == nullptr)
            return "?";
        return line->path + " " + std::to_string(line->line) + ":" +
               std::to_string(static_cast<uint32_t>(first) - line->position + 1);
    }

    /// The paths of the texts the grammar was given, in order (one entry per
    /// text start; marks of elements are included).
    std::vector<std::string> paths() const
    {
        std::vector<std::string> result;
        for (const auto& entry : builder.lines)
            if (entry.line == 1 && entry.offset == 0)
                result.push_back(entry.path);
        return result;
    }

    /// Rethrows what ended the reading.
    void rethrow() const
    {
        if (failure)
            std::rethrow_exception(failure);
    }

private:
    std::vector<std::string> located(const std::vector<RecordingBuilder::Report>& reports) const
    {
        std::vector<std::string> result;
        for (const auto& report : reports)
            result.push_back(report.message + " @ " + where(report.first));
        return result;
    }
};

/// Reads `xml` from a buffer; an exception that ends the reading is kept.
inline XmlRead read_xml(const std::string& xml, bool newSyntax = false)
{
    XmlRead read;
    try {
        read.result = ZOLT::parseXMLBuffer(xml.c_str(), &read.builder, newSyntax);
    } catch (...) {
        read.failure = std::current_exception();
    }
    return read;
}

/// Reads a model of tests/models by file name.
inline XmlRead read_model_file(const std::string& name, bool newSyntax = true)
{
    XmlRead read;
    try {
        read.result = ZOLT::parseXMLFile(velmor::test::model_path(name).c_str(), &read.builder, newSyntax);
    } catch (...) {
        read.failure = std::current_exception();
    }
    return read;
}

/// The message of what ended the reading, or "" when it ended normally.
inline std::string failure_of(const XmlRead& read)
{
    try {
        read.rethrow();
    } catch (const std::exception& error) {
        return error.what();
    }
    return {};
}

/// A document with `body` inside <nta>.
inline std::string nta(const std::string& body) { return "<nta>" + body + "</nta>"; }

}  // namespace velmor_test
