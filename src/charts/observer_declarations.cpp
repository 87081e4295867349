// The globals the observer needs, under names that do not clash with the
// model's: the message registers, the flags and the shadow channels; and
// the committed-step flag with its updates and guards.

#include "charts/translator.h"

#include "model/document/document.h"


namespace charts {

using namespace ZOLT::Constants;
using ZOLT::expression_t;
using ZOLT::symbol_t;
using ZOLT::type_t;

namespace {

// The length test comes first because the subtraction is unsigned and would wrap around for a text
// shorter than the ending.
bool endsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// An edge end can be null when it is a branchpoint; that counts as not committed.
bool isCommitted(const ZOLT::location_t* location)
{
    return location != nullptr && location->uid.getType().is(COMMITTED);
}

/// The channel symbol's name of a synchronisation.
std::string channelName(const expression_t& sync) { return sync.getSymbol().getName(); }

}  // namespace

// The name is taken by reference: if it equals one of the two register names, makeUnique may
// change it before the variable is declared. A caller that passes srcName or dstName itself
// thereby makes later guards and updates use the final name.
void Translator::declareRangeVariable(std::string& name)
{
    if (name == srcName || name == dstName)
        makeUnique(name);
    const type_t range = type_t::createRange(type_t::createPrimitive(INT), expression_t::createConstant(-32768),
                                             expression_t::createConstant(32767));
    document.addVariable(document.getGlobals(), applyPrefix(0, range), name, {}, currentPosition());
}

// Works like declareRangeVariable for the two flags, and has to run before any test or assignment
// of the flag is built, since those resolve the name and throw if it is missing.
void Translator::declareFlag(std::string& name, bool initial)
{
    if (name == nxtCmtName || name == mayFireName)
        makeUnique(name);
    expression_t value = expression_t::createConstant(initial ? 1 : 0);
    value.setType(type_t::createPrimitive(BOOL));
    document.addVariable(document.getGlobals(), applyPrefix(0, type_t::createPrimitive(BOOL)), name, value, {});
}

// An existing symbol of that name is returned as it is, so all edges on one channel share one
// shadow, whichever edge asks first.
symbol_t Translator::declareShadowChannel(const expression_t& sync, const std::string& name)
{
    symbol_t existing;
    if (resolve(name, existing))
        return existing;
    // A plain channel whatever the original is: only the extra send uses it.
    type_t type = applyPrefix(0, type_t::createPrimitive(CHANNEL));
    const expression_t& channel = sync[0];
    // For an indexed channel the first operand is the array. The shadow gets the same index
    // bounds, so an array indexed 0 to 3 gets a shadow indexed 0 to 3 and the original index
    // expression fits it unchanged.
    if (channel.getSize() > 0 && channel[0].getType().is(ARRAY)) {
        const type_t size = channel[0].getType().getArraySize();
        const auto [lower, upper] = size.getRange();
        type = type_t::createArray(type, type_t::createRange(size.strip(), lower, upper));
    }
    document.addVariable(document.getGlobals(), type, name, {}, sync.getPosition());
    return resolveOrThrow(name);
}

// The ending is what marks a shadow channel for instrumentSystemEdges and markCommittedSteps. A
// model channel that already ended this way would be skipped by both, so only channels and channel
// arrays are checked.
bool Translator::suffixClashes() const
{
    for (const ZOLT::variable_t& variable : document.getGlobals().variables) {
        const type_t type = variable.uid.getType();
        if ((type.is(CHANNEL) || (type.is(ARRAY) && type.stripArray().is(CHANNEL))) &&
            endsWith(variable.uid.getName(), suffix))
            return true;
    }
    return false;
}

// Keeps the current suffix if it is free, and otherwise tries numbered ones until none clashes. It
// must run before the first shadow channel is declared, because those end in the suffix and would
// count as clashes themselves.
void Translator::chooseSuffix()
{
    for (int32_t n = 0; suffixClashes(); ++n)
        suffix = numberedName("_o", n);
}

// Swaps only the channel symbol, so direction and index stay as they were. Run it once, after the
// observer's edges are complete: a second pass would append the suffix again, and edges added
// later would keep listening on the original channel.
void Translator::shadowObserverChannels()
{
    if (observerInstance == nullptr || observerInstance->templ == nullptr)
        return;
    for (ZOLT::edge_t& edge : observerInstance->templ->edges) {
        if (edge.sync.empty())
            continue;
        const symbol_t channel = edge.sync.getSymbol();
        const symbol_t shadow = declareShadowChannel(edge.sync, channel.getName() + suffix);
        edge.sync = edge.sync.substituteSymbol(channel, shadow);
    }
}

void Translator::markCommittedSteps()
{
    declareFlag(nxtCmtName, false);

    if (observerInstance != nullptr && observerInstance->templ != nullptr) {
        for (ZOLT::edge_t& edge : observerInstance->templ->edges) {
            // Entering a committed location takes precedence over leaving one. On a path a, b, c,
            // d with b and c committed, the flag is set on the way to b, set again on the way to
            // c, and cleared only on the way to d.
            if (isCommitted(edge.dst))
                edge.assign = appendFlagAssignment(edge.assign, nxtCmtName, true);
            else if (isCommitted(edge.src))
                edge.assign = appendFlagAssignment(edge.assign, nxtCmtName, false);
        }
    }

    // A system process in a committed location must not send a chart message
    // while the observer still has a committed step to take.
    for (ZOLT::instance_t& process : document.getProcesses()) {
        if (process.templ == nullptr)
            continue;
        for (ZOLT::edge_t& edge : process.templ->edges) {
            // Shadow sends are left out: the second half of a split edge starts in a committed
            // location too, and must stay free to follow the first.
            if (edge.sync.empty() || endsWith(channelName(edge.sync), suffix))
                continue;
            if (!isCommitted(edge.src) || edge.sync.getSync() != SYNC_SEND)
                continue;
            if (isChartChannel(cloneSubstituted(edge.sync[0], process)))
                edge.guard = conjoinGuard(edge.guard, makeFlagTest(nxtCmtName, false));
        }
    }
}

}  // namespace charts
