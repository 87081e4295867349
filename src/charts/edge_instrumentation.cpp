// The system's own edges changed so the observer can judge each chart
// communication: sending edges split in two through a committed location
// (the second half repeats the send on the shadow channel), and every edge
// on a chart channel records its process number.

#include "charts/translator.h"

#include "model/document/document.h"

#include <algorithm>
#include <map>
#include <stdexcept>

namespace charts {

using namespace ZOLT::Constants;
using ZOLT::expression_t;
using ZOLT::symbol_t;

namespace {

bool endsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

/// Whether `e` reads a symbol of the frame `select`.
bool readsSelect(const expression_t& e, const ZOLT::frame_t& select)
{
    if (e.empty() || select == ZOLT::frame_t{})
        return false;
    if (const symbol_t symbol = e.getSymbol(); symbol != symbol_t{} && select.findSymbol(symbol))
        return true;
    for (uint32_t i = 0; i < e.getSize(); ++i)
        if (readsSelect(e[i], select))
            return true;
    return false;
}

}  // namespace

void Translator::splitSenderEdges()
{
    declareFlag(mayFireName, true);

    // Copies first: the split changes the edge lists it walks.
    std::map<const ZOLT::instance_t*, std::vector<ZOLT::edge_t>> senders;
    for (ZOLT::instance_t& process : document.getProcesses()) {
        ZOLT::template_t* templ = process.templ;
        if (templ == nullptr || !templ->isTA || templ->uid.getName() == templateName)
            continue;
        for (const ZOLT::edge_t& edge : templ->edges) {
            if (edge.sync.empty() || edge.sync.getSync() != SYNC_SEND)
                continue;
            if (!isChartChannel(cloneSubstituted(edge.sync[0], process)))
                continue;
            // The split needs locations on both sides (and the target's invariant).
            if (edge.src == nullptr || edge.dst == nullptr)
                throw std::logic_error{"$Chart_messages_cannot_be_sent_from_or_to_a_branchpoint"};
            // The second half repeats the send without the edge's select
            // variables, so it could not name the same channel.
            if (readsSelect(edge.sync[0], edge.select))
                throw std::logic_error{"$Chart_channels_cannot_be_chosen_by_select_variables"};
            senders[&process].push_back(edge);
        }
    }

    for (ZOLT::instance_t& process : document.getProcesses()) {
        const auto found = senders.find(&process);
        if (found == senders.end())
            continue;
        ZOLT::template_t& templ = *process.templ;
        int32_t k = 0;
        for (const ZOLT::edge_t& edge : found->second) {
            std::string name = numberedName("o_id", k);
            for (symbol_t taken; templ.frame.resolve(name, taken);)
                name = "o_" + name;
            templ.addLocation(name, edge.dst->invariant, {}, {});
            symbol_t middle;
            if (!templ.frame.resolve(name, middle))
                throw std::logic_error{"Unresolved symbol"};
            middle.setType(middle.getType().createPrefix(COMMITTED));
            ++k;

            // The edge's own send, while no other chart communication is pending.
            ZOLT::edge_t& first = templ.addEdge(edge.src->uid, middle, false, "SKIP");
            currentEdge = &first;
            first.sync = edge.sync;
            first.assign = appendFlagAssignment(edge.assign, mayFireName, false);
            first.guard = conjoinGuard(edge.guard, makeFlagTest(mayFireName, true));
            first.prob = edge.prob;
            // Keeps the select variables its labels may refer to.
            first.select = edge.select;
            first.selectValues = edge.selectValues;

            const symbol_t channel = edge.sync.getSymbol();
            const symbol_t shadow = declareShadowChannel(edge.sync, channel.getName() + suffix);

            // The repeat on the shadow channel, taken at once, on which the observer listens.
            ZOLT::edge_t& second = templ.addEdge(middle, edge.dst->uid, false, "SKIP");
            currentEdge = &second;
            second.guard = makeConstant(1);
            second.assign = makeFlagAssignment(mayFireName, true);
            second.sync = edge.sync.substituteSymbol(channel, shadow);
            second.prob = makeConstant(1);
            second.select = ZOLT::frame_t::createFrame(innermostFrame());

            const int32_t replaced = edge.nr;
            templ.edges.erase(std::remove_if(templ.edges.begin(), templ.edges.end(),
                                             [&](const ZOLT::edge_t& e) { return e.nr == replaced; }),
                              templ.edges.end());
            currentEdge = nullptr;
        }
    }
}

void Translator::instrumentSystemEdges()
{
    for (ZOLT::instance_t& process : document.getProcesses()) {
        if (process.templ == nullptr)
            continue;
        for (ZOLT::edge_t& edge : process.templ->edges) {
            if (edge.sync.empty() || !isChartChannel(cloneSubstituted(edge.sync[0], process)))
                continue;
            if (endsWith(edge.sync.getSymbol().getName(), suffix))
                continue;
            const int32_t number = processNumbers[process.uid.getName()];
            const bool sends = edge.sync.getSync() == SYNC_SEND;
            edge.assign = appendAssignment(edge.assign, sends ? srcName : dstName, number);
        }
    }
}

}  // namespace charts
