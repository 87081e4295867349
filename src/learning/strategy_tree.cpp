/*
 * Reads a strategy document into flat tables, answers what an action is worth in a state at a
 * point, and prints the regressors back in the layout they came in. parse turns the text into a
 * json_value, Builder checks it and fills a Data, and the finished Data is then only read. A
 * lookup finds the state key in a hash index, picks the action's tree and walks it down to a leaf.
 * Nodes refer to each other by index into one vector, and NaN stands for "no value" from reading
 * through to the result.
 */
#include "learning/strategy_tree.h"

#include "learning/strategy_document.h"
#include "zones/json_document.h"
#include "learning/value_vector.h"

#include <cmath>
#include <cstdlib>
#include <istream>
#include <limits>
#include <ostream>
#include <sstream>
#include <unordered_map>
#include <utility>

namespace learning {

namespace {

// NaN compares false with everything, itself included, so test for it with std::isnan and not with
// ==.
constexpr double noValue = std::numeric_limits<double>::quiet_NaN();
constexpr uint32_t noNode = std::numeric_limits<uint32_t>::max();

[[noreturn]] void fail(size_t line, size_t column, const std::string& what)
{
    throw StrategyFileError("Strategy file, line " + std::to_string(line) + ", column " + std::to_string(column) +
                            ": " + what);
}
[[noreturn]] void fail(const json_value& at, const std::string& what) { fail(at.line, at.column, what); }

}  // namespace

// ---------------------------------------------------------------- the tree

struct StrategyTree::Data {
    /// A node of a tree over the point: a split (var >= 0) or a leaf that
    /// holds either one value or a count object.
    struct Node {
        // A negative `var` is what marks a leaf; `bound`, `low` and `high` have meaning only when
        // it is 0 or more.
        int32_t var = -1;
        double bound = 0;
        // Indices into `nodes` and not pointers, because the vector reallocates while the tree is
        // being built.
        uint32_t low = noNode, high = noNode;
        double value = noValue;
        uint32_t counts = noNode;  ///< index into countSets for count-object leaves
    };
    // Kept from reading so that print can repeat the layout. For lookups, only counts,
    // modelLearning and unprintable need handling of their own.
    enum class Form : uint8_t {
        simpleRegressor,  ///< per action a value, precision 16, "n" : v
        actionValues,     ///< per action a value, "n":v (model learning without points)
        actionTrees,      ///< per action a tree over the point
        modelLearning,    ///< {"immediate": trees, "future": values}
        counts,           ///< one count object or split tree of them
        unprintable,      ///< {"error": text}: knows no value
    };
    struct Regressor {
        Form form = Form::simpleRegressor;
        std::string type, representation;
        bool minimize = false;
        // Each action has its own tree here; the counts form leaves this empty and uses `root`,
        // one tree shared by all actions.
        std::vector<std::pair<uint32_t, uint32_t>> roots;  ///< action, node (in written order)
        std::vector<std::pair<uint32_t, double>> future;
        uint32_t root = noNode;  ///< counts
        std::string error;
    };

    std::vector<std::string> actions, stateVariables, pointVariables;
    // `keys` and `regressors` run in parallel, in file order: position i of one belongs to
    // position i of the other, and `index` maps a key to that position. Anything that adds to one
    // must add to all three.
    std::vector<ValueVector> keys;
    std::vector<Regressor> regressors;
    std::unordered_map<ValueVector, uint32_t, ValueVectorHash, ValueVectorEqual> index;
    std::vector<Node> nodes;
    std::vector<std::vector<std::pair<uint32_t, double>>> countSets;
    bool minimize = false;

    // Walks from `node` to the leaf the point falls in. A value equal to the bound goes low: with
    // bound 2.5, 2.5 goes low and 3 goes high. A coordinate the point does not have counts as NaN,
    // fails the comparison and goes high. The walk ends because Builder stores children before
    // their parent, so the index falls with each step.
    uint32_t leafOf(uint32_t node, const double* point, size_t length) const
    {
        while (node != noNode && nodes[node].var >= 0) {
            const Node& n = nodes[node];
            const auto var = static_cast<size_t>(n.var);
            const double x = var < length ? point[var] : noValue;
            node = x <= n.bound ? n.low : n.high;
        }
        return node;
    }
};

namespace {

using Data = StrategyTree::Data;

// The error carries the position of the enclosing object, since a missing member has none. The
// reference returned points into `object` and lives no longer than it.
const json_value& need(const json_value& object, const char* name)
{
    const json_value* v = object.member(name);
    if (v == nullptr) fail(object, std::string("member \"") + name + "\" missing");
    return *v;
}

void needKind(const json_value& v, json_kind kind, const char* what)
{
    if (v.kind != kind) fail(v, std::string(what) + " expected");
}

/// A value the writer writes: a number, or a quoted non-finite value (no value).
double documentValue(const json_value& v)
{
    if (v.kind == json_kind::number) return v.number;
    if (v.kind == json_kind::string && (v.text == "inf" || v.text == "-inf" || v.text == "nan")) return noValue;
    fail(v, "a number expected");
}

// Accepts text only if strtoull consumes it whole and the number is below the action count. With 3
// actions "2" passes, while "3", "2x" and the empty text fail. Signs are refused separately
// because strtoull accepts them and wraps negative numbers; a number too large for it comes back
// as the maximum and fails the range test.
uint32_t actionNumber(const json_value& at, const std::string& text, size_t actionCount)
{
    char* end = nullptr;
    const unsigned long long n = std::strtoull(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || text[0] == '-' || text[0] == '+' || n >= actionCount)
        fail(at, "\"" + text + "\" is no action number of the file");
    return static_cast<uint32_t>(n);
}

std::vector<std::string> nameList(const json_value& list, const char* what)
{
    needKind(list, json_kind::array, what);
    std::vector<std::string> names;
    for (const json_value& n : list.items) {
        needKind(n, json_kind::string, "a name");
        names.push_back(n.text);
    }
    return names;
}

// Fills the Data it is given, top down from document to entry, regressor and node. Each level
// throws at the first mismatch, which leaves the Data half filled, so the caller must drop it
// then.
class Builder {
public:
    Builder(Data& data) : data(data) {}

    void document(const json_value& doc)
    {
        needKind(doc, json_kind::object, "an object");
        const json_value& actions = need(doc, "actions");
        needKind(actions, json_kind::object, "the action object");
        // Sizing by the member count forces the numbers to be exactly 0 to n-1: each must be below
        // n and none may repeat. Three actions numbered 0, 1 and 3 fail at the 3.
        data.actions.resize(actions.members.size());
        std::vector<bool> seen(actions.members.size());
        for (const auto& [number, text] : actions.members) {
            const uint32_t n = actionNumber(text, number, actions.members.size());
            needKind(text, json_kind::string, "an action text");
            // Different member names can still give one number, as "1" and "01" do, so the check
            // is on the parsed number.
            if (seen[n]) fail(text, "action " + number + " named twice");
            seen[n] = true;
            data.actions[n] = text.text;
        }
        // Both variable lists are optional, but they must be read before the regressors:
        // actionRegressor looks at pointVariables to choose a form. The action numbers in the
        // regressors likewise need `actions` to be complete.
        if (const json_value* s = doc.member("statevars")) data.stateVariables = nameList(*s, "the state variable list");
        if (const json_value* p = doc.member("pointvars")) data.pointVariables = nameList(*p, "the point variable list");
        // Checked for its kind only; the location names are not kept.
        if (const json_value* l = doc.member("locationnames")) needKind(*l, json_kind::object, "the location names");
        const json_value& regressors = need(doc, "regressors");
        needKind(regressors, json_kind::object, "the regressor object");
        for (const auto& [key, regressor] : regressors.members) entry(regressor, key);
        // The first regressor speaks for the whole strategy; without state keys the flag stays
        // false. Each regressor also keeps its own flag, which print writes.
        if (!data.regressors.empty()) data.minimize = data.regressors.front().minimize;
    }

private:
    // Reads one state key with its regressor: "(1,0.5)" becomes a vector of the two values 1 and
    // 0.5. The text "()" passes the bracket check but gives no parts, and is refused later as an
    // empty key.
    void entry(const json_value& at, const std::string& keyText)
    {
        if (keyText.size() < 2 || keyText.front() != '(' || keyText.back() != ')')
            fail(at, "the state key \"" + keyText + "\" is not (v1,...,vn)");
        std::vector<double> values;
        std::istringstream parts(keyText.substr(1, keyText.size() - 2));
        std::string part;
        while (std::getline(parts, part, ',')) {
            const double x = json_number(part);
            // A NaN result can mean a written NaN or text that is no number, so only the two
            // spellings of NaN are let through.
            if (std::isnan(x) && part != "nan" && part != "-nan") fail(at, "the state key \"" + keyText + "\" holds no number");
            values.push_back(x);
        }
        ValueVector key = ValueVector::zeros(values.size());
        for (size_t i = 0; i < values.size(); ++i) key.data[i] = values[i];
        if (key.empty()) fail(at, "an empty state key");
        if (data.index.count(key) != 0) fail(at, "the state key \"" + keyText + "\" appears twice");
        data.regressors.push_back(regressor(at));
        // The size is read before the key is added, so it is the position that both the key and
        // the regressor just pushed take. The key is moved away last because emplace still reads
        // it.
        data.index.emplace(key, static_cast<uint32_t>(data.keys.size()));
        data.keys.push_back(std::move(key));
    }

    Data::Regressor regressor(const json_value& r)
    {
        needKind(r, json_kind::object, "a regressor object");
        Data::Regressor out;
        const json_value& type = need(r, "type");
        const json_value& representation = need(r, "representation");
        needKind(type, json_kind::string, "a type name");
        needKind(representation, json_kind::string, "a representation name");
        out.type = type.text;
        out.representation = representation.text;
        const json_value& minimize = need(r, "minimize");
        if (minimize.kind != json_kind::number || (minimize.number != 0 && minimize.number != 1))
            fail(minimize, "\"minimize\" must be 0 or 1");
        out.minimize = minimize.number == 1;
        const json_value& body = need(r, "regressor");
        needKind(body, json_kind::object, "a regressor body");
        if (out.type == "act->point->val") actionRegressor(body, out);
        else if (out.type == "point->act->val") pointRegressor(body, out);
        else fail(type, "unknown regressor type \"" + out.type + "\"");
        return out;
    }

    // An "immediate" member marks the model learning form, whose trees and future values are
    // stored apart and joined only in value. Otherwise each member of the body is an action with
    // its tree.
    void actionRegressor(const json_value& body, Data::Regressor& out)
    {
        if (const json_value* immediate = body.member("immediate")) {
            out.form = Data::Form::modelLearning;
            needKind(*immediate, json_kind::object, "the immediate trees");
            for (const auto& [number, tree] : immediate->members)
                out.roots.emplace_back(actionNumber(tree, number, data.actions.size()), node(tree, false));
            const json_value& future = need(body, "future");
            needKind(future, json_kind::object, "the future values");
            for (const auto& [number, v] : future.members)
                out.future.emplace_back(actionNumber(v, number, data.actions.size()), documentValue(v));
            return;
        }
        bool leavesOnly = true;
        for (const auto& [number, tree] : body.members) {
            const uint32_t n = node(tree, false);
            leavesOnly = leavesOnly && data.nodes[n].var < 0;
            out.roots.emplace_back(actionNumber(tree, number, data.actions.size()), n);
        }
        // The forms differ only in layout when every tree is a single leaf.
        if (!leavesOnly || body.values_on_new_lines) out.form = Data::Form::actionTrees;
        else if (body.spaced_colons || (body.members.empty() && data.pointVariables.empty()))
            out.form = Data::Form::simpleRegressor;
        else out.form = Data::Form::actionValues;
    }

    void pointRegressor(const json_value& body, Data::Regressor& out)
    {
        // Has to come before node: the members of a count object must be action numbers, so
        // "error" would be refused there.
        if (const json_value* error = body.member("error")) {
            needKind(*error, json_kind::string, "an error text");
            out.form = Data::Form::unprintable;
            out.error = error->text;
            return;
        }
        out.form = Data::Form::counts;
        out.root = node(body, true);
    }

    /// A tree node: a split object, or a leaf (a value; a count object when `counts`).
    uint32_t node(const json_value& v, bool counts)
    {
        // Built as a local and stored at the end, because the recursive calls below push to
        // data.nodes and could invalidate a reference into it.
        Data::Node n;
        if (v.kind == json_kind::object && v.member("var") != nullptr) {
            const json_value& var = need(v, "var");
            // Checked before the cast, since converting a double outside the range of int32_t is
            // undefined. A fraction such as 1.5 is refused and not truncated.
            if (var.kind != json_kind::number || var.number < 0 || var.number != std::floor(var.number) ||
                var.number > std::numeric_limits<int32_t>::max())
                fail(var, "\"var\" must be a dimension number");
            n.var = static_cast<int32_t>(var.number);
            n.bound = documentValue(need(v, "bound"));
            n.low = node(need(v, "low"), counts);
            n.high = node(need(v, "high"), counts);
        } else if (counts) {
            needKind(v, json_kind::object, "a count object");
            std::vector<std::pair<uint32_t, double>> set;
            for (const auto& [number, count] : v.members)
                set.emplace_back(actionNumber(count, number, data.actions.size()), documentValue(count));
            n.counts = static_cast<uint32_t>(data.countSets.size());
            data.countSets.push_back(std::move(set));
        } else {
            n.value = documentValue(v);
        }
        // Children are stored first, so a split over two leaves in an empty table gets low 0, high
        // 1 and itself 2, and 2 is returned. leafOf depends on this order to terminate.
        data.nodes.push_back(n);
        return static_cast<uint32_t>(data.nodes.size() - 1);
    }

    Data& data;
};

void tabs(std::ostream& out, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i) out << '\t';
}

// An action beyond the table keeps its own number, so an empty table changes nothing. With the
// table {5, 7}, action 1 prints as 7 and action 2 as 2.
uint64_t renumbered(const std::vector<uint64_t>& renumber, uint32_t n) { return n < renumber.size() ? renumber[n] : n; }

void printCounts(std::ostream& out, const std::vector<std::pair<uint32_t, double>>& set, uint32_t indent,
                 const std::vector<uint64_t>& renumber)
{
    tabs(out, indent);
    out << '{';
    bool first = true;
    for (const auto& [action, count] : set) {
        if (!first) out << ',';
        first = false;
        out << '\n';
        tabs(out, indent + 1);
        out << '"' << renumbered(renumber, action) << "\":";
        writeDocumentValue(out, count);
    }
    out << '\n';
    tabs(out, indent);
    out << '}';
}

// Prints the subtree with its first line indented by `indent` and without a final line break,
// which the caller adds. Children sit two tabs deeper than their split, as their labels take the
// level between.
void printNode(std::ostream& out, const Data& data, uint32_t index, uint32_t indent,
               const std::vector<uint64_t>& renumber)
{
    const Data::Node& n = data.nodes[index];
    if (n.var < 0) {
        if (n.counts != noNode) {
            printCounts(out, data.countSets[n.counts], indent, renumber);
            return;
        }
        tabs(out, indent);
        writeDocumentValue(out, n.value);
        return;
    }
    tabs(out, indent);
    out << "{\"var\":" << n.var << ",\"bound\":";
    writeDocumentValue(out, n.bound);
    out << ",\n";
    tabs(out, indent + 1);
    out << "\"low\":\n";
    printNode(out, data, n.low, indent + 2, renumber);
    out << '\n';
    tabs(out, indent + 1);
    out << ",\"high\":\n";
    printNode(out, data, n.high, indent + 2, renumber);
    out << '\n';
    tabs(out, indent);
    out << '}';
}

// Puts each tree on the line after its colon; actionRegressor recognises the actionTrees form by
// that line break when it reads the text again.
void printRoots(std::ostream& out, const Data& data, const Data::Regressor& r, uint32_t indent,
                const std::vector<uint64_t>& renumber)
{
    tabs(out, indent);
    out << '{';
    bool first = true;
    for (const auto& [action, root] : r.roots) {
        if (!first) out << ',';
        first = false;
        out << '\n';
        tabs(out, indent + 1);
        out << '"' << renumbered(renumber, action) << "\":\n";
        printNode(out, data, root, indent + 2, renumber);
    }
    out << '\n';
    tabs(out, indent);
    out << '}';
}

void printRegressorBody(std::ostream& out, const Data& data, const Data::Regressor& r,
                        const std::vector<uint64_t>& renumber)
{
    switch (r.form) {
    case Data::Form::simpleRegressor:
    case Data::Form::actionValues: {
        const bool simple = r.form == Data::Form::simpleRegressor;
        // The precision is not restored, so whatever is written to the stream afterwards, later
        // state keys included, also uses 16 digits.
        if (simple) out.precision(16);
        out << "\t\t\t\t{";
        bool first = true;
        for (const auto& [action, root] : r.roots) {
            if (!first) out << ',';
            first = false;
            out << (simple ? "\n\t\t\t\t\"" : "\n\t\t\t\t\t\"") << renumbered(renumber, action)
                << (simple ? "\" : " : "\":");
            // The root can be read without a walk: actionRegressor chooses these two forms only
            // when each tree is a single leaf.
            writeDocumentValue(out, data.nodes[root].value);
        }
        out << "\n\t\t\t\t}";
        break;
    }
    case Data::Form::actionTrees: printRoots(out, data, r, 4, renumber); break;
    case Data::Form::modelLearning: {
        out << "\t\t\t\t{\"immediate\":\n";
        printRoots(out, data, r, 5, renumber);
        out << ",\n\t\t\t\t\t\"future\":{";
        bool first = true;
        for (const auto& [action, v] : r.future) {
            if (!first) out << ',';
            first = false;
            out << '"' << renumbered(renumber, action) << "\":";
            writeDocumentValue(out, v);
        }
        out << "}\n\t\t\t\t}";
        break;
    }
    case Data::Form::counts: printNode(out, data, r.root, 4, renumber); break;
    case Data::Form::unprintable:
        out << "\t\t\t\t{\"error\":\"";
        writeJsonEscaped(out, r.error);
        out << "\"}";
        break;
    }
}

}  // namespace

// An empty Data and not a null pointer, so a default tree can be used at once: it has size 0,
// knows no value and prints nothing.
StrategyTree::StrategyTree() : data(std::make_shared<Data>()) {}
StrategyTree::StrategyTree(std::shared_ptr<const Data> data) : data(std::move(data)) {}
StrategyTree::~StrategyTree() = default;
// Copies share one Data through the pointer, so copying is cheap however large the strategy is.
StrategyTree::StrategyTree(const StrategyTree&) = default;
StrategyTree& StrategyTree::operator=(const StrategyTree&) = default;

StrategyTree StrategyTree::parse(std::istream& in)
{
    // Reading never sets the stream's flags: a stream that is bad now was bad before.
    if (in.bad()) throw StrategyFileError("Strategy file could not be read");
    json_reader reader(in);
    reader.skip_blanks();
    if (reader.peek() == std::char_traits<char>::eof()) throw StrategyFileError("Strategy file is empty");
    json_value doc;
    try {
        // The nesting limit also bounds the recursion of Builder::node and, later, of printNode,
        // which go as deep as the document does.
        doc = read_json_document(reader, maxNesting);
    } catch (const json_reader::SyntaxError& e) {
        fail(e.line, e.column, e.what());
    }
    auto data = std::make_shared<Data>();
    // Data is filled while still mutable and becomes const on return. If Builder throws, the
    // shared pointer frees the partial tables and no tree is made.
    Builder(*data).document(doc);
    return StrategyTree(std::move(data));
}

const std::vector<std::string>& StrategyTree::actions() const { return data->actions; }
const std::vector<std::string>& StrategyTree::stateVariables() const { return data->stateVariables; }
const std::vector<std::string>& StrategyTree::pointVariables() const { return data->pointVariables; }
bool StrategyTree::minimize() const { return data->minimize; }
size_t StrategyTree::size() const { return data->keys.size(); }

// Returns NaN when the state key is unknown, the regressor is unprintable or the action is not
// listed, so callers must test the result with std::isnan. The state has to match a stored key as
// a whole; there is no search for a near one.
double StrategyTree::value(const double* state, size_t stateLength, const double* point, size_t pointLength,
                           uint32_t action) const
{
    const auto found = data->index.find(ValueView(state, stateLength));
    if (found == data->index.end()) return noValue;
    const Data::Regressor& r = data->regressors[found->second];
    switch (r.form) {
    case Data::Form::counts: {
        const uint32_t leaf = data->leafOf(r.root, point, pointLength);
        if (leaf == noNode || data->nodes[leaf].counts == noNode) return noValue;
        // A linear scan in written order; an action missing from the leaf gives no value, not a
        // count of 0.
        for (const auto& [a, count] : data->countSets[data->nodes[leaf].counts])
            if (a == action) return count;
        return noValue;
    }
    case Data::Form::unprintable: return noValue;
    default: break;
    }
    double v = noValue;
    // The two plain forms come through here as well: their root is already a leaf, so leafOf
    // returns it at once and the point has no effect.
    for (const auto& [a, root] : r.roots) {
        if (a != action) continue;
        const uint32_t leaf = data->leafOf(root, point, pointLength);
        if (leaf != noNode) v = data->nodes[leaf].value;
        break;
    }
    // The future value is added only to a known immediate one: 3 and 4.5 give 7.5. An action
    // without an immediate value stays NaN even if it has a future value, and one without a future
    // value keeps its immediate value alone.
    if (r.form == Data::Form::modelLearning && !std::isnan(v))
        for (const auto& [a, future] : r.future)
            if (a == action) v += future;
    return v;
}

// Writes the entries in file order, without the braces around them, so the caller supplies the
// enclosing object. Key numbers use the stream's current precision.
void StrategyTree::print(std::ostream& out, const std::vector<uint64_t>& renumber) const
{
    for (size_t i = 0; i < data->keys.size(); ++i) {
        if (i > 0) out << ',';
        out << "\n\t\t\"(";
        const ValueVector& key = data->keys[i];
        for (size_t k = 0; k < key.length; ++k) out << (k > 0 ? "," : "") << key.data[k];
        const Data::Regressor& r = data->regressors[i];
        out << ")\":\n\t\t\t{\"type\":\"";
        writeJsonEscaped(out, r.type);
        out << "\",\"representation\":\"";
        writeJsonEscaped(out, r.representation);
        out << "\",\"minimize\":" << (r.minimize ? 1 : 0) << ",\"regressor\":\n";
        printRegressorBody(out, *data, r, renumber);
        out << "\n\t\t\t}";
    }
}

}  // namespace learning
