#pragma once
// A test double of the builder interface: records every operation the parser
// calls, with its arguments and the range set before it, so that tests can
// compare whole call sequences. Scanner reports (setPosition, addPosition) and
// errors are kept apart from the operation trace.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "model/document/model_errors.h"
#include "model/parsing/parser_builder.h"

namespace velmor_test {

class RecordingBuilder : public ZOLT::ParserBuilder
{
public:
    struct Call
    {
        std::string text;  ///< name, or name(arg, ...) with texts in double quotes
        int32_t first;     ///< current range when the call was made
        int32_t last;
    };
    struct Report
    {
        std::string message;
        int32_t first;
        int32_t last;
        size_t callsBefore;  ///< number of operations recorded before it
    };
    struct Line
    {
        uint32_t position;
        uint32_t offset;
        uint32_t line;
        std::string path;
    };

    std::vector<Call> calls;
    std::vector<Report> errors;
    std::vector<Report> warnings;
    std::vector<Line> lines;
    std::vector<std::string> expectations;  ///< texts of handle_expect
    int32_t first = 0x7fffffff;
    int32_t last = 0x7fffffff;
    std::set<std::string, std::less<>> typeNames;  ///< names isType answers true for
    /// Called before an operation is recorded, with its name: lets a test throw.
    std::function<void(const std::string&)> hook;

    /// The operation texts alone.
    std::vector<std::string> trace() const
    {
        std::vector<std::string> texts;
        for (const auto& call : calls)
            texts.push_back(call.text);
        return texts;
    }

    /// The range recorded with the first operation whose text is `text`.
    std::pair<int32_t, int32_t> rangeOf(const std::string& text) const
    {
        for (const auto& call : calls)
            if (call.text == text)
                return {call.first, call.last};
        return {-1, -1};
    }

    void addPosition(uint32_t position, uint32_t offset, uint32_t line,
                     std::shared_ptr<std::string> path) override
    {
        lines.push_back({position, offset, line, path ? *path : std::string{}});
    }
    void setPosition(int32_t from, int32_t to) override
    {
        first = from;
        last = to;
    }
    void handleError(const ZOLT::TypeException& error) override
    {
        errors.push_back({error.what(), first, last, calls.size()});
    }
    void handleWarning(const ZOLT::TypeException& error) override
    {
        warnings.push_back({error.what(), first, last, calls.size()});
    }
    bool isType(const char* name) override { return typeNames.count(name) != 0; }
    void handle_expect(const char* text) override { expectations.emplace_back(text); }

    // Every building operation records itself with its arguments; a query
    // (allowProcessReferences) answers false.
#define VELMOR_RECORDED_ARGUMENTS(...) __VA_OPT__(, ) __VA_ARGS__
#define VELMOR_BUILDER_CALL(result, name, parameters, arguments, fallback) \
    result name parameters override                                        \
    {                                                                      \
        record(#name VELMOR_RECORDED_ARGUMENTS arguments);                 \
        return result();                                                   \
    }
#include "model/parsing/builder_calls.def"
#undef VELMOR_RECORDED_ARGUMENTS

private:
    static void put(std::ostream& os, const char* text)
    {
        if (text == nullptr)
            os << "null";  // an absent text (the XML reader passes them)
        else
            os << '"' << text << '"';
    }
    static void put(std::ostream& os, const std::string& text) { os << '"' << text << '"'; }
    static void put(std::ostream& os, bool value) { os << (value ? "true" : "false"); }
    static void put(std::ostream& os, char value) { os << '\'' << value << '\''; }
    static void put(std::ostream& os, double value) { os << value; }
    static void put(std::ostream& os, const std::vector<std::string>& texts)
    {
        os << '{';
        for (size_t i = 0; i < texts.size(); ++i) {
            if (i > 0)
                os << ", ";
            put(os, texts[i]);
        }
        os << '}';
    }
    template <typename Integer>
    static void put(std::ostream& os, Integer value) { os << static_cast<long long>(value); }

    template <typename... Args>
    void record(const char* name, const Args&... args)
    {
        if (hook)
            hook(name);
        std::ostringstream os;
        os << name;
        if constexpr (sizeof...(Args) > 0) {
            os << '(';
            const char* separator = "";
            ((os << separator, put(os, args), separator = ", "), ...);
            os << ')';
        }
        calls.push_back({os.str(), first, last});
    }
};

}  // namespace velmor_test
