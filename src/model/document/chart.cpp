/*
 * Builds the parts of a chart, groups those that coincide into simregions, and compares sets of
 * simregions as cuts. The adders number the elements, and template_t::getSimregions then joins
 * them by location and shared instance line; an instance line filters and sorts that result for
 * itself. Simregions hold plain pointers to the chart's elements, so the chart must outlive them.
 * Cuts match simregions by number alone, which is meaningful only among simregions from one
 * getSimregions result.
 */
#include "model/document/chart.h"

#include "model/document/template.h"

#include <algorithm>
#include <list>

namespace ZOLT {

namespace {

// Continues from the last element, so numbers rise in deque order: after 0 and 1 comes 2. Call it
// before emplace_back, because a new element still has nr -1 and would yield 0 again.
template <typename Element>
int32_t next_nr(const std::deque<Element>& elements)
{
    return elements.empty() ? 0 : elements.back().nr + 1;
}

// The cast is unchecked, so the symbol's user data must be an instance line.
instance_line_t* line_of(symbol_t symbol) { return static_cast<instance_line_t*>(symbol.getData()); }

template <typename Element>
Element* find_by_nr(std::deque<Element>& elements, int32_t nr)
{
    for (auto& element : elements)
        if (element.nr == nr)
            return &element;
    return nullptr;
}

bool anchored_on(const condition_t& condition, int32_t instance_nr)
{
    return std::any_of(condition.anchors.begin(), condition.anchors.end(),
                       [&](const instance_line_t* line) { return line->instance_nr == instance_nr; });
}

/// First condition in deque order at `location` with an anchor on the line.
condition_t* condition_at(std::deque<condition_t>& conditions, int32_t location, int32_t instance_nr)
{
    for (auto& condition : conditions)
        if (condition.location == location && anchored_on(condition, instance_nr))
            return &condition;
    return nullptr;
}

/// First update in deque order at `location` anchored on the line.
update_t* update_at(std::deque<update_t>& updates, int32_t location, int32_t instance_nr)
{
    for (auto& update : updates)
        if (update.location == location && update.anchor->instance_nr == instance_nr)
            return &update;
    return nullptr;
}

}  // namespace

// --- Adding chart parts -------------------------------------------------------

instance_line_t& template_t::addInstanceLine()
{
    instance_line_t& line = instanceLines.emplace_back();
    // Taken after the append, so the first line gets 0 and the number equals its index.
    line.instance_nr = static_cast<int32_t>(instanceLines.size() - 1);
    return line;
}

message_t& template_t::addMessage(symbol_t src, symbol_t dst, int32_t location, bool inPrechart)
{
    const int32_t nr = next_nr(messages);
    message_t& message = messages.emplace_back();
    message.nr = nr;
    message.location = location;
    message.isInPrechart = inPrechart;
    message.src = line_of(src);
    message.dst = line_of(dst);
    return message;
}

condition_t& template_t::addCondition(const std::vector<symbol_t>& anchors, int32_t location, bool inPrechart,
                                      bool hot)
{
    // Conditions are numbered apart from messages and updates, so a condition and a message may
    // both be number 0.
    const int32_t nr = next_nr(conditions);
    condition_t& condition = conditions.emplace_back();
    condition.nr = nr;
    condition.location = location;
    condition.isInPrechart = inPrechart;
    for (const auto& anchor : anchors)
        condition.anchors.push_back(line_of(anchor));
    condition.isHot = hot;
    return condition;
}

update_t& template_t::addUpdate(symbol_t anchor, int32_t location, bool inPrechart)
{
    const int32_t nr = next_nr(updates);
    update_t& update = updates.emplace_back();
    update.nr = nr;
    update.location = location;
    update.isInPrechart = inPrechart;
    update.anchor = line_of(anchor);
    return update;
}

// --- Simregions -----------------------------------------------------------------

std::vector<simregion_t> template_t::getSimregions()
{
    // Numbers of the elements not yet placed in a simregion. Messages are handled first and strike
    // out the conditions and updates they take along; conditions then strike out updates, and what
    // remains gets a simregion of its own.
    std::list<int32_t> messageNrs, conditionNrs, updateNrs;
    for (const auto& m : messages)
        messageNrs.push_back(m.nr);
    for (const auto& c : conditions)
        conditionNrs.push_back(c.nr);
    for (const auto& u : updates)
        updateNrs.push_back(u.nr);

    std::vector<simregion_t> result;
    auto append = [&](simregion_t& s) {
        // The size before the push is the index the simregion is about to get, which keeps nr
        // equal to its place in the result.
        s.nr = static_cast<int32_t>(result.size());
        result.push_back(s);
    };

    for (int32_t nr : messageNrs) {
        simregion_t s;
        s.setMessage(messages, nr);
        // Both ends of the message must be set, as their numbers are read without a null test.
        message_t* m = s.message;
        // The receiving line is tried before the sending one.
        condition_t* c = condition_at(conditions, m->location, m->dst->instance_nr);
        if (c == nullptr)
            c = condition_at(conditions, m->location, m->src->instance_nr);
        if (c != nullptr) {
            s.condition = c;
            // Without this the condition would appear a second time, alone, in the next loop.
            // Removing a number that is already gone does nothing.
            conditionNrs.remove(c->nr);
        }
        update_t* u = update_at(updates, m->location, m->dst->instance_nr);
        if (u == nullptr)
            u = update_at(updates, m->location, m->src->instance_nr);
        if (u != nullptr) {
            s.update = u;
            updateNrs.remove(u->nr);
        }
        append(s);
    }

    // Only conditions that no message took are left. Each takes the update of its first anchor
    // that has one at the same location, so the order of the anchors decides between several.
    for (int32_t nr : conditionNrs) {
        simregion_t s;
        s.setCondition(conditions, nr);
        condition_t* c = s.condition;
        for (const instance_line_t* anchor : c->anchors) {
            if (update_t* u = update_at(updates, c->location, anchor->instance_nr)) {
                s.update = u;
                updateNrs.remove(u->nr);
                break;
            }
        }
        append(s);
    }

    // These updates matched no message and no condition, so each stands alone.
    for (int32_t nr : updateNrs) {
        simregion_t s;
        s.setUpdate(updates, nr);
        append(s);
    }
    return result;
}

std::vector<simregion_t> instance_line_t::getSimregions(const std::vector<simregion_t>& simregions) const
{
    std::vector<simregion_t> kept;
    for (const auto& s : simregions) {
        // One matching part is enough, and the simregion is kept whole, including parts that lie
        // on other lines.
        const bool involved =
            (s.message != nullptr &&
             (s.message->src->instance_nr == instance_nr || s.message->dst->instance_nr == instance_nr)) ||
            (s.update != nullptr && s.update->anchor->instance_nr == instance_nr) ||
            (s.condition != nullptr && anchored_on(*s.condition, instance_nr));
        if (involved)
            kept.push_back(s);
    }
    // Sorting moves the copies but leaves their nr untouched, so nr still indexes the full vector
    // and not this one.
    std::sort(kept.begin(), kept.end(), compare_simregion);
    return kept;
}

// In simregions made by template_t::getSimregions all parts share one location, so the order of
// the tests does not change the result there.
int32_t simregion_t::getLoc() const
{
    if (message != nullptr)
        return message->location;
    if (condition != nullptr)
        return condition->location;
    if (update != nullptr)
        return update->location;
    return -1;
}

// Grouping compares locations and lines but not prechart flags, so here the order of the tests can
// matter: a message's flag wins over that of its condition.
bool simregion_t::isInPrechart() const
{
    if (message != nullptr)
        return message->isInPrechart;
    if (condition != nullptr)
        return condition->isInPrechart;
    if (update != nullptr)
        return update->isInPrechart;
    return false;
}

void simregion_t::setMessage(std::deque<message_t>& messages, int32_t nr)
{
    if (message_t* m = find_by_nr(messages, nr))
        message = m;
}

void simregion_t::setCondition(std::deque<condition_t>& conditions, int32_t nr)
{
    if (condition_t* c = find_by_nr(conditions, nr))
        condition = c;
}

void simregion_t::setUpdate(std::deque<update_t>& updates, int32_t nr)
{
    if (update_t* u = find_by_nr(updates, nr))
        update = u;
}

// Uses a strict comparison, as std::sort requires. A simregion without parts has location -1 and
// sorts before those at locations from 0 up.
bool compare_simregion(const simregion_t& a, const simregion_t& b) { return a.getLoc() < b.getLoc(); }

// --- Cuts -----------------------------------------------------------------------

bool cut_t::inPrechart() const
{
    return std::all_of(simregions.begin(), simregions.end(),
                       [](const simregion_t& s) { return s.isInPrechart(); });
}

bool cut_t::stillInPrechart(const simregion_t& s) const { return inPrechart() && s.isInPrechart(); }

bool cut_t::contains(const simregion_t& s) const
{
    return std::any_of(simregions.begin(), simregions.end(), find_simregion_by_nr{s.nr});
}

void cut_t::erase(const simregion_t& s)
{
    simregions.erase(std::remove_if(simregions.begin(), simregions.end(), find_simregion_by_nr{s.nr}),
                     simregions.end());
}

bool cut_t::equals(const cut_t& other) const
{
    // Needed because the loop below only finds numbers missing from this cut: {1, 2, 3} against
    // {1} would empty the rest and pass as equal.
    if (simregions.size() != other.simregions.size())
        return false;
    // Works on a copy, striking out each number of this cut. For {1, 2} against {2, 1} the rest
    // shrinks to {2} and then to nothing; against {2, 3} the 3 stays and the cuts differ.
    std::vector<simregion_t> rest = other.simregions;
    for (const auto& s : simregions)
        rest.erase(std::remove_if(rest.begin(), rest.end(), find_simregion_by_nr{s.nr}), rest.end());
    return rest.empty();
}

}  // namespace ZOLT
