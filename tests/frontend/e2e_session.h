#pragma once
// A started engine with a model loaded, and small readers that pick the
// parts of an answer a simulation test compares.

#include "engine_process.h"

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace velmor::test {

/// A running engine past its greeting.
inline std::unique_ptr<engine_process> started_engine(const std::vector<std::string>& env = {})
{
    auto engine = std::make_unique<engine_process>(VELMOR_ENGINE_PATH, std::string(), env);
    engine->read_line();  // greeting
    return engine;
}

class e2e_session {
public:
    explicit e2e_session(const std::string& model)
        : engine_(started_engine())
    {
        engine_->request("newXMLSystem3", read_file(model_path(model)));
        const std::string answer = engine_->read_value().value_or("<no answer>");
        EXPECT_EQ(answer.rfind("{\"res\":\"ok\"", 0), 0u) << model << ": " << answer.substr(0, 400);
    }
    ~e2e_session()
    {
        engine_->request("quit");
        engine_->wait_exit();
    }

    /// Sends {"cmd":cmd,"args":args} with `args` as raw JSON; the answer.
    std::string ask(const std::string& cmd, const std::string& args = "\"\"")
    {
        engine_->send("{\"cmd\":\"" + cmd + "\",\"args\":" + args + "}\n");
        return engine_->read_value().value_or("<no answer>");
    }

    engine_process& engine() { return *engine_; }

private:
    std::unique_ptr<engine_process> engine_;
};

/// One engine set to one strategy store, speaking for many models in a row.
class store_engine {
public:
    explicit store_engine(int store)
        : store_(store), engine_(started_engine())
    {
        EXPECT_EQ(ask("setOptions", json_quote("--strategy-store " + std::to_string(store))),
                  R"({"res":"ok","info":""})");
    }
    ~store_engine()
    {
        engine_->request("quit");
        engine_->wait_exit();
    }
    /// Sends {"cmd":cmd,"args":args} with `args` as raw JSON; the answer.
    std::string ask(const std::string& cmd, const std::string& args)
    {
        engine_->send("{\"cmd\":\"" + cmd + "\",\"args\":" + args + "}\n");
        return engine_->read_value().value_or("<no answer>");
    }
    int store() const { return store_; }

private:
    int store_;
    std::unique_ptr<engine_process> engine_;
};

/// The JSON value that starts at `at` (an object or an array), brackets matched.
inline std::string value_at(const std::string& text, size_t at)
{
    if (at >= text.size()) return {};
    if (text.compare(at, 4, "null") == 0) return "null";
    int depth = 0;
    for (size_t k = at; k < text.size(); ++k) {
        const char c = text[k];
        if (c == '{' || c == '[') ++depth;
        if (c == '}' || c == ']') {
            if (--depth == 0) return text.substr(at, k - at + 1);
        }
    }
    return {};
}

/// Every value of `"key":` in `text`, in order.
inline std::vector<std::string> values_of(const std::string& text, const std::string& key)
{
    std::vector<std::string> out;
    const std::string head = "\"" + key + "\":";
    for (size_t at = text.find(head); at != std::string::npos; at = text.find(head, at + 1))
        out.push_back(value_at(text, at + head.size()));
    return out;
}

/// The first value of `"key":` in `text`.
inline std::string value_of(const std::string& text, const std::string& key)
{
    const auto all = values_of(text, key);
    return all.empty() ? "<missing " + key + ">" : all.front();
}

/// The string value of `"key":"..."` in an answer, escapes kept as sent.
inline std::string string_field(const std::string& answer, const std::string& key)
{
    std::smatch m;
    if (std::regex_search(answer, m, std::regex("\"" + key + "\":\"((?:[^\"\\\\]|\\\\.)*)\""))) return m[1];
    return "<no " + key + " in " + answer.substr(0, 300) + ">";
}

/// A transition written as "process.edge" per part, edges joined by "+" ("-" for null).
inline std::string edges_of(const std::string& transition)
{
    if (transition == "null") return "-";
    std::string out;
    static const std::regex part(R"re("procnum":(-?\d+),"eid":(\d+),"sel_vals":\[([^\]]*)\])re");
    for (auto it = std::sregex_iterator(transition.begin(), transition.end(), part); it != std::sregex_iterator();
         ++it) {
        if (!out.empty()) out += "+";
        out += (*it)[1].str() + "." + (*it)[2].str();
        if ((*it)[3].length() > 0) out += "(" + (*it)[3].str() + ")";
    }
    return out;
}

/// The transitions of a "getSuccessors" answer, each as "edges>dest locs".
inline std::vector<std::string> successor_summary(const std::string& answer)
{
    std::vector<std::string> out;
    const auto trans = values_of(answer, "trans");
    const auto dest = values_of(answer, "dest");
    for (size_t k = 0; k < trans.size(); ++k) {
        std::string d = k < dest.size() ? dest[k] : "?";
        if (d != "null") d = value_of(d, "locs");
        out.push_back(edges_of(trans[k]) + ">" + d);
    }
    return out;
}

}  // namespace velmor::test
