/*
 * Builds up a template's graph. A location or branchpoint is stored in the template first and then
 * given a symbol whose user data points at the stored element; addEdge follows these pointers
 * back, so both endpoints must be added before the edge.
 */
#include "model/document/template.h"

#include "model/document/model_errors.h"
#include "model/document/type.h"

namespace ZOLT {

using namespace Constants;

location_t& template_t::addLocation(const std::string& name, expression_t invariant,
                                    expression_t exponentialRate, position_t pos)
{
    // Asked before addSymbol, which would index the new name and make the test succeed each time.
    // Only this frame is searched, so a name from an enclosing scope may be reused.
    const bool duplicate = frame.getIndexOf(name).has_value();
    location_t& location = locations.emplace_back();
    location.nr = static_cast<int32_t>(locations.size() - 1);
    location.invariant = std::move(invariant);
    location.exponentialRate = std::move(exponentialRate);
    // The symbol keeps the element's address, so stored elements must not move when later ones are
    // added.
    location.uid = frame.addSymbol(name, type_t::createPrimitive(LOCATION), pos, &location);
    // Thrown last, so a caller that catches it finds the location stored and the name leading to
    // the new symbol.
    if (duplicate)
        throw duplicate_definition_error(name);
    return location;
}

branchpoint_t& template_t::addBranchpoint(const std::string& name, position_t pos)
{
    const bool duplicate = frame.getIndexOf(name).has_value();
    branchpoint_t& branchpoint = branchpoints.emplace_back();
    branchpoint.nr = static_cast<int32_t>(branchpoints.size() - 1);
    branchpoint.uid = frame.addSymbol(name, type_t::createPrimitive(BRANCHPOINT), pos, &branchpoint);
    if (duplicate)
        throw duplicate_definition_error(name);
    return branchpoint;
}

edge_t& template_t::addEdge(symbol_t src, symbol_t dst, bool control, std::string actname)
{
    // Continues from the last edge's number and not from the count: after an edge numbered 4 comes
    // 5, however many are stored.
    const int32_t nr = edges.empty() ? 0 : edges.back().nr + 1;
    edge_t& edge = edges.emplace_back();
    edge.nr = nr;
    edge.control = control;
    edge.actname = std::move(actname);
    // Sets just one pointer of the pair. Anything that is not a LOCATION is taken for a
    // branchpoint, so callers must pass only these two kinds.
    if (src.getType().is(LOCATION))
        edge.src = static_cast<location_t*>(src.getData());
    else
        edge.srcb = static_cast<branchpoint_t*>(src.getData());
    if (dst.getType().is(LOCATION))
        edge.dst = static_cast<location_t*>(dst.getData());
    else
        edge.dstb = static_cast<branchpoint_t*>(dst.getData());
    return edge;
}

bool template_t::isInvariant() const { return !isTA && mode == "invariant"; }

}  // namespace ZOLT
