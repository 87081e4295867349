// Sequence charts ("lsc") of an XML model: name, parameters, type, mode,
// declarations, instances, the prechart, and then messages, conditions and
// updates as three blocks in that order. References name instances by id.

#include <algorithm>
#include <cctype>

#include "model/document/model_errors.h"
#include "model/parsing/parser_builder.h"
#include "model/parsing/xml_model_reader.h"
#include "model/parsing/xml_reader.h"

namespace ZOLT {

namespace {

bool equals_ignoring_case(const std::string& text, std::string_view word)
{
    // The sizes are compared first because std::equal gets only the start of `word` and would read
    // past the end of a shorter one.
    return text.size() == word.size() &&
           std::equal(text.begin(), text.end(), word.begin(), [](unsigned char a, unsigned char b) {
               return std::tolower(a) == std::tolower(b);
           });
}

}  // namespace

bool XMLReader::readLscTemplate()
{
    if (!begin(TAG_LSC, true))
        return false;
    // The path is taken while the chart is the current element; closeScope needs it after the
    // reader has moved on.
    const std::string at = getPath(TAG_LSC);
    read();
    // These members outlast a chart, so the type, mode and prechart of the one before must not
    // carry over into this one.
    lscType.clear();
    lscMode.clear();
    prechartLocation = -1;
    bool open = false;
    try {
        const std::string name = readName(false);
        parser->lscTemplateNames.push_back(name);
        readModelText(TAG_PARAMETER, PART_PARAMETERS);
        if (begin(TAG_TYPE, true)) {
            read();
            lscType = readIdentifier(false);
        }
        if (begin(TAG_MODE, true)) {
            read();
            lscMode = readIdentifier(false);
        }
        mark(at);
        // Set before the call, so proc_end follows even when proc_begin throws a TypeException; an
        // error before this point leaves no scope to close.
        open = true;
        parser->proc_begin(name.c_str(), false, lscType, lscMode);
        readModelText(TAG_DECLARATION, PART_DECLARATIONS);
        while (begin(TAG_YLOCCOORD, false))
            read();
        // Each of these loops ends when `begin` stops at a known element of another kind, so a
        // message placed after a condition is not read as a message.
        while (readInstance()) {
        }
        readPrechart();
        while (readMessage()) {
        }
        while (readCondition()) {
        }
        while (readUpdate()) {
        }
    } catch (const TypeException& error) {
        parser->handleError(error);
    }
    if (open)
        closeScope(at, [this] { parser->proc_end(); });
    return true;
}

bool XMLReader::readInstance()
{
    if (!begin(TAG_INSTANCE, false))
        return false;
    const std::string at = getPath(TAG_INSTANCE);
    try {
        const std::optional<std::string> id = attribute("id");
        read();
        mark(at);
        // The instance is marked before this test, so the error is shown at its element.
        if (!id || is_blank(*id))
            throw TypeException{"Instance tag must have a unique \"id\" attribute"};
        const std::string name = readName(true);
        registerId(*id, name);
        // When a name was found, readName has left the reader on its text, so this is the path of
        // the name element, where the text is then parsed.
        const std::string namePath = getPath(TAG_FOREIGN);
        mark(at);
        parser->proc_instance_line();
        parseText(name, PART_INSTANCE_LINE, namePath);
    } catch (const TypeException& error) {
        parser->handleError(error);
    }
    return true;
}

bool XMLReader::readPrechart()
{
    if (!begin(TAG_PRECHART, false)) {
        // With -1, no location from 0 up compares as lying before the prechart's.
        prechartLocation = -1;
        parser->prechart_set(false);
        return false;
    }
    try {
        const std::string at = getPath(TAG_PRECHART);
        read();
        prechartLocation = readLscLocation();
        if (equals_ignoring_case(lscType, "existential")) {
            mark(at);
            // There is no return here: once the error is reported, reading goes on to
            // prechart_set(true).
            report("$Existential_charts_must_not_have_prechart");
        }
        parser->prechart_set(true);
    } catch (const TypeException& error) {
        parser->handleError(error);
    }
    return true;
}

bool XMLReader::readMessage()
{
    if (!begin(TAG_MESSAGE, true))
        return false;
    try {
        const std::string at = getPath(TAG_MESSAGE);
        mark(at);
        read();
        const std::string source = readReference(TAG_SOURCE, "ref", "Missing source element");
        const std::string target = readReference(TAG_TARGET, "ref", "Missing target element");
        const int location = readLscLocation();
        // Reading the location gave the number's text a range of its own; this makes the message
        // element the current range again for proc_message.
        mark(at);
        // The comparison is strict: with the prechart at 3, a message at 2 gives true and one at 3
        // gives false.
        parser->proc_message(source.c_str(), target.c_str(), location, location < prechartLocation);
        mark(at);
        readLabel(true, "message");
    } catch (const TypeException& error) {
        parser->handleError(error);
    }
    return true;
}

bool XMLReader::readCondition()
{
    if (!begin(TAG_CONDITION, true))
        return false;
    try {
        const std::string at = getPath(TAG_CONDITION);
        mark(at);
        read();
        const std::vector<std::string> anchors = readAnchors();
        const int location = readLscLocation();
        mark(at);
        if (!begin(TAG_TEMPERATURE, false))
            throw TypeException{"Missing temperature"};
        read();
        // White space around the word is dropped, but case counts: "Hot", an empty element or a
        // rejected identifier gives false.
        const bool hot = readIdentifier(false) == "hot";
        parser->proc_condition(anchors, location, location < prechartLocation, hot);
        readLabel(true, "condition");
    } catch (const TypeException& error) {
        parser->handleError(error);
    }
    return true;
}

bool XMLReader::readUpdate()
{
    if (!begin(TAG_UPDATE, true))
        return false;
    try {
        const std::string at = getPath(TAG_UPDATE);
        mark(at);
        read();
        const std::string anchor = readReference(TAG_ANCHOR, "instanceid", "Missing anchor element");
        const int location = readLscLocation();
        mark(at);
        parser->proc_LSC_update(anchor.c_str(), location, location < prechartLocation);
        readLabel(true, "update");
    } catch (const TypeException& error) {
        parser->handleError(error);
    }
    return true;
}

std::vector<std::string> XMLReader::readAnchors()
{
    std::vector<std::string> anchors;
    while (begin(TAG_ANCHOR, false)) {
        // The attribute has to be read before `read` leaves the element that carries it. Anchors
        // keep their document order, repeats included.
        anchors.push_back(resolveReference(attribute("instanceid")));
        read();
    }
    if (anchors.empty())
        throw TypeException{"Missing anchor element"};
    return anchors;
}

int XMLReader::readLscLocation()
{
    std::optional<int> location;
    // Self-closing locations are passed over, and one without text gives no number, so neither
    // supplies a location.
    if (begin(TAG_LSCLOCATION, true))
        location = readNumber();
    if (!location)
        throw XMLDocError{"Missing LSC location"};
    return *location;
}

}  // namespace ZOLT
