/*
 * Streams a learned strategy as one JSON document, piece by piece and in a fixed order. The action
 * list comes first because writing it also yields the number map that printRegressor needs to name
 * actions in the learners of the states. Names and edge texts pass through writeJsonEscaped, while
 * separators and tabs are written by hand.
 */
#include "learning/strategy_document.h"

#include "learning/action_candidate.h"
#include "learning/learning_strategy.h"
#include "runtime/edge.h"
#include "runtime/location.h"
#include "runtime/process.h"
#include "runtime/system.h"

#include <cmath>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace learning {

namespace {

// An edge counts as receiving when the `lo` of its first channel id is negative. Later ids are not
// looked at, and an edge without channels does not receive.
bool receives(const Edge& e) { return !e.channelIds.empty() && e.channelIds[0].lo < 0; }

void names(std::ostream& out, const std::vector<std::string>& list)
{
    bool first = true;
    for (const std::string& n : list) {
        if (!first) out << ',';
        first = false;
        out << "\n\t\t\"";
        writeJsonEscaped(out, n);
        out << "\"";
    }
}

}  // namespace

void writeDocumentValue(std::ostream& out, double x)
{
    if (std::isfinite(x)) out << x;
    else out << "\"inf\"";
}

void writeJsonEscaped(std::ostream& out, const std::string& text)
{
    static const char hex[] = "0123456789abcdef";
    for (const char c : text) {
        switch (c) {
        case '"': out << "\\\""; break;
        case '\\': out << "\\\\"; break;
        case '\n': out << "\\n"; break;
        case '\t': out << "\\t"; break;
        case '\r': out << "\\r"; break;
        default:
            // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would otherwise be
            // negative and fall below 0x20. Byte 0x1b is written with the hex digits 001b.
            if (static_cast<unsigned char>(c) < 0x20) out << "\\u00" << hex[(c >> 4) & 0xF] << hex[c & 0xF];
            else out << c;
        }
    }
}


learner::ActionNumbers numberActions(const System& system, std::ostream* out)
{
    learner::ActionNumbers numbers;
    uint64_t n = 0;
    for (const auto& p : system.processes) {
        for (const auto& e : p->edges) {
            if (!e->controllable || receives(*e)) continue;
            numbers[actionIdentity(e.get())] = n;
            if (out != nullptr) {
                std::ostringstream text;
                e->print(text, 0);
                *out << "\n\t\t\"" << n << "\":\"";
                writeJsonEscaped(*out, text.str());
                *out << "\",";
            }
            ++n;
        }
    }
    // Waiting has the null edge as its identity and takes the next free number, 2 after edges 0
    // and 1. Its entry closes the list, so each edge entry before it can end in a comma.
    numbers[actionIdentity(nullptr)] = n;
    if (out != nullptr) *out << "\n\t\t\"" << n << "\":\"WAIT\"";
    return numbers;
}

void writeStrategyJson(const AbstractLearningStrategy& strategy, std::ostream& out)
{
    out << "{\"version\":1.0,\"type\":\"state->regressor\",\"representation\":\"map\",\"actions\":{";
    learner::ActionNumbers numbers = numberActions(*strategy.system, &out);
    out << "\n\t},\"statevars\":[";
    names(out, strategy.stateVariableNames);
    out << "\n\t],\"pointvars\":[";
    names(out, strategy.pointVariableNames);
    out << "\n\t],\"locationnames\":{";
    bool firstProcess = true;
    for (const auto& p : strategy.system->processes) {
        if (!firstProcess) out << ',';
        firstProcess = false;
        out << "\n\t\t\"";
        writeJsonEscaped(out, p->name);
        out << ".location\":{";
        for (size_t k = 0; k < p->locations.size(); ++k) {
            if (k > 0) out << ',';
            out << "\n\t\t\t\"" << k << "\":\"";
            // An empty slot still gets an entry, with an empty name, so that the numbers stay
            // equal to the location indices.
            writeJsonEscaped(out, p->locations[k] ? p->locations[k]->getName() : std::string());
            out << "\"";
        }
        out << "\n\t\t}";
    }
    out << "\n\t},\"regressors\":{";
    strategy.printRegressor(out, numbers);
    out << "\n\t}\n}";
}

}  // namespace learning
