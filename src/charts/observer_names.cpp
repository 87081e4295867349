// The observer's location names, committed cut locations, and the two
// questions the translator asks about templates.

#include "charts/translator.h"

#include "model/document/document.h"

#include <string>

namespace charts {

using namespace ZOLT::Constants;

std::string Translator::initialLocationName() const { return chart().hasPrechart ? "lpmin" : "lmin"; }

// Only picks the name and index; nothing is added here, so the index holds only if the caller adds
// the location before any other. With three locations and neither flag set, index is 3 and the
// name "id3". A cut that is both full and initial becomes "lmax" and leaves lminId as it was.
std::string Translator::newCutLocationName(bool initial, bool full, int32_t& index)
{
    index = currentTemplate != nullptr ? static_cast<int32_t>(currentTemplate->locations.size()) : 0;
    if (full) {
        lmaxId = index;
        return "lmax";
    }
    if (initial) {
        lminId = index;
        return "lmin";
    }
    return numberedName("id", index);
}

// Has to agree with the names handed out by newCutLocationName. With a prechart and lminId at 4,
// index 0 gives "lpmin", 4 gives "lmin" and an unrecorded 5 gives "id5". Ids still at -1 match no
// valid index.
std::string Translator::locationName(int32_t index) const
{
    // Index 0 is named first, even when lmin or lmax sits there.
    if (index == 0)
        return initialLocationName();
    if (index == lminId)
        return "lmin";
    if (index == lmaxId)
        return "lmax";
    if (index == errId)
        return "Err";
    return numberedName("id", index);
}

std::string Translator::numberedName(const std::string& text, int32_t number) { return text + std::to_string(number); }

void Translator::commitLocation(const ZOLT::simregion_t& region, int32_t index,
                                const std::vector<ZOLT::simregion_t>& enabled)
{
    // Regions are compared by nr, and only the front one counts, so a message-free region further
    // back leaves the location unmarked.
    if (enabled.empty() || enabled.front().nr != region.nr || region.message != nullptr)
        return;
    proc_location_commit(locationName(index).c_str());
}

bool Translator::hasConstantGuardEdge(const std::string& from, const std::string& to,
                                      const ZOLT::expression_t& sync) const
{
    const ZOLT::symbol_t source = resolveOrThrow(from);
    const ZOLT::symbol_t target = resolveOrThrow(to);
    // Both names are resolved before this test, so an unknown name throws even when no template is
    // open.
    if (currentTemplate == nullptr)
        return false;
    for (const ZOLT::edge_t& edge : currentTemplate->edges) {
        if (edge.src == nullptr || edge.dst == nullptr || edge.src->uid != source || edge.dst->uid != target)
            continue;
        if (sync.empty())
            return true;
        // An absent guard is not taken as the constant 1, and the empty test comes first so that
        // kind and value are read only from a real expression.
        const bool constantOne =
            !edge.guard.empty() && edge.guard.getKind() == CONSTANT && edge.guard.getValue() == 1;
        if (!edge.sync.empty() && edge.sync.equal(sync) && constantOne)
            return true;
    }
    return false;
}

bool Translator::sharesTemplate(const ZOLT::template_t& templ) const
{
    // Templates are matched by address, and counting stops at the second process found.
    int32_t count = 0;
    for (const ZOLT::instance_t& process : document.getProcesses())
        if (process.templ == &templ && ++count == 2)
            return true;
    return false;
}

}  // namespace charts
