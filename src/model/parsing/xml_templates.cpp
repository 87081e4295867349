// Timed-automata templates of an XML model: name, parameters, declarations,
// locations, branchpoints, the initial location and the transitions.
//
// Each element reader catches the model errors of its own element, reports
// them and returns as if the element had been read; the reader then stands
// where the error arose. A template or transition that was opened in the
// builder is always closed again, so that nothing read later lands in its
// scope.

#include "model/document/model_errors.h"
#include "model/parsing/parser_builder.h"
#include "model/parsing/xml_model_reader.h"

namespace ZOLT {

bool XMLReader::readTemplate()
{
    if (!begin(TAG_TEMPLATE, true))
        return false;
    const std::string at = getPath(TAG_TEMPLATE);
    read();
    bool open = false;
    try {
        const std::string name = readName(false);
        readModelText(TAG_PARAMETER, PART_PARAMETERS);
        mark(at);
        open = true;
        parser->proc_begin(name.c_str(), true, std::string{}, std::string{});
        readModelText(TAG_DECLARATION, PART_DECLARATIONS);
        while (readLocation()) {
        }
        while (readBranchpoint()) {
        }
        mark(at);
        readInit();
        while (readTransition()) {
        }
    } catch (const TypeException& error) {
        parser->handleError(error);
    }
    if (open)
        closeScope(at, [this] { parser->proc_end(); });
    return true;
}

bool XMLReader::readLocation()
{
    if (!begin(TAG_LOCATION, false))
        return false;
    const std::string at = getPath(TAG_LOCATION);
    try {
        const std::optional<std::string> id = attribute("id");
        if (!id || is_blank(*id)) {
            mark(at);
            read();
            throw TypeException{"Every location must have a unique id attribute value"};
        }
        read();
        std::string name = readName(false);
        bool hasInvariant = false;
        bool hasRate = false;
        while (begin(TAG_LABEL, true)) {
            const int label = readLocationLabel();
            hasInvariant = hasInvariant || label == 0;
            hasRate = hasRate || label == 1;
        }
        const bool urgent = begin(TAG_URGENT, false);
        if (urgent)
            read();
        const bool committed = begin(TAG_COMMITTED, false);
        if (committed)
            read();
        if (is_blank(name))
            name = "_" + *id;
        mark(at);
        registerId(*id, name);
        parser->proc_location(name.c_str(), hasInvariant, hasRate);
        if (committed)
            parser->proc_location_commit(name.c_str());
        if (urgent)
            parser->proc_location_urgent(name.c_str());
    } catch (const TypeException& error) {
        parser->handleError(error);
    }
    return true;
}

int XMLReader::readLocationLabel()
{
    if (!begin(TAG_LABEL, true))
        return -1;
    const std::string kind = readLabelKind();
    if (!isText())
        return -1;
    // The builder takes the rate as the expression parsed last and the
    // invariant as the one before it.
    if (kind == "invariant")
        return parseText(text(), PART_INVARIANT, getPath(TAG_FOREIGN)) == 0 ? 0 : -1;
    if (kind == "exponentialrate")
        return parseText(text(), PART_EXPONENTIAL_RATE, getPath(TAG_FOREIGN)) == 0 ? 1 : -1;
    return -1;
}

bool XMLReader::readBranchpoint()
{
    if (!begin(TAG_BRANCHPOINT, false))
        return false;
    const std::string at = getPath(TAG_BRANCHPOINT);
    try {
        const std::optional<std::string> id = attribute("id");
        mark(at);
        if (!id || is_blank(*id)) {
            report("Branchpoint must have a unique \"id\" attribute");
        } else {
            const std::string name = "_" + *id;
            registerId(*id, name);
            parser->proc_branchpoint(name.c_str());
        }
    } catch (const TypeException& error) {
        parser->handleError(error);
    }
    read();
    return true;
}

bool XMLReader::readInit()
{
    if (!begin(TAG_INIT, false)) {
        report("$Missing_initial_location");
        return false;
    }
    const std::optional<std::string> ref = attribute("ref");
    if (ref) {
        const std::string name = resolveReference(ref);
        try {
            parser->proc_location_init(name.c_str());
        } catch (const TypeException& error) {
            parser->handleError(error);
        }
    } else {
        report("$Missing_initial_location");
    }
    read();
    return true;
}

bool XMLReader::readTransition()
{
    if (!begin(TAG_TRANSITION, true))
        return false;
    const std::string at = getPath(TAG_TRANSITION);
    std::string source;
    std::string target;
    bool open = false;
    try {
        const std::optional<std::string> controllableText = attribute("controllable");
        const bool controllable = !controllableText || *controllableText == "true";
        const std::string action = attribute("action").value_or("SKIP");
        // Errors of the transition itself are reported at the transition.
        mark(at);
        read();
        source = readReference(TAG_SOURCE, "ref", "Missing source element");
        target = readReference(TAG_TARGET, "ref", "Missing target element");
        open = true;
        parser->proc_edge_begin(source.c_str(), target.c_str(), controllable, action.c_str());
        while (readLabel(false, "")) {
        }
        while (begin(TAG_NAIL, true))
            read();
    } catch (const TypeException& error) {
        parser->handleError(error);
    }
    if (open)
        closeScope(at, [&] { parser->proc_edge_end(source.c_str(), target.c_str()); });
    return true;
}

bool XMLReader::readLabel(bool required, const char* kind)
{
    if (begin(TAG_LABEL, true)) {
        const std::string labelKind = readLabelKind();
        // The kind written in the document decides the grammar part, wherever
        // the label stands.
        if (isText()) {
            if (const std::optional<model_part_t> part = label_part(labelKind))
                parseText(text(), *part, getPath(TAG_FOREIGN));
        }
        return true;
    }
    if (required) {
        const std::string_view wanted{kind};
        const char* message = wanted == "message"     ? "$Message_label_is_required"
                              : wanted == "update"    ? "$Update_label_is_required"
                              : wanted == "condition" ? "$Condition_label_is_required"
                                                      : nullptr;
        // The message is reported at the element's own mark.
        positions.setPath(*parser, getPath(TAG_FOREIGN));
        if (message != nullptr)
            report(message);
    }
    return false;
}

}  // namespace ZOLT
