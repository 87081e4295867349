/*
 * Builds a process with empty location slots, walks it for visitors, collects channel ids in bit
 * sets and prints it. The slots are filled later through setLocation, so both the walk and the
 * printing pass over null ones. The three channel sets share addChannel, which sizes a set on its
 * first use.
 */
#include "runtime/process.h"

#include "runtime/edge.h"
#include "runtime/expression.h"
#include "runtime/location.h"
#include "runtime/system.h"

#include <ostream>

Process::Process(System* system, std::string name, std::string templateName, size_t locationCount)
    : system(system), locations(locationCount, nullptr), name(std::move(name)), templateName(std::move(templateName))
{
}

Process::~Process() = default;

void Process::accept(ModelVisitor& visitor)
{
    for (Location* l : locations)
        if (l)
            l->accept(visitor);
    for (const auto& e : edges)
        e->accept(visitor);
    visitor.visitProcess(*this);
}

void Process::addChannel(std::vector<uint32_t>& set, int32_t id)
{
    if (set.empty()) {
        // Rounds up to whole words with room for ids 0 to c: 31 channels take one word, 32 take
        // two. Without a system the set starts with one word.
        const size_t c = system ? system->channelCount() : 0;
        set.assign((c + 32) / 32, 0u);
    }
    // Ids outside the table would write past the set: grow it instead.
    if (id < 0)
        return;
    const size_t word = static_cast<size_t>(id) / 32;
    if (word >= set.size())
        set.resize(word + 1, 0u);
    // Id 37 is bit 5 of word 1; the return above keeps negative ids from reaching the shift.
    set[word] |= 1u << (id % 32);
}

void Process::addInputChannel(int32_t id) { addChannel(inputChannels, id); }
void Process::addOutputChannel(int32_t id) { addChannel(outputChannels, id); }
void Process::addCspChannel(int32_t id) { addChannel(cspChannels, id); }

void Process::print(std::ostream& out) const
{
    // The number counts slots, including null ones that the list below leaves out.
    out << "Process: " << name << '\n' << "  Process with " << locations.size() << " states." << '\n';
    out << "States:" << '\n';
    for (const Location* l : locations) {
        if (!l)
            continue;
        if (l->loopEntry)
            out << "  +" << l->name << "+ ";
        else
            out << "  " << l->name << ' ';
        l->print(out);
    }
    out << "Edges: " << '\n';
    for (const auto& e : edges) {
        out << "  ";
        e->print(out, 0);
        out << std::endl;
    }
    out << std::endl;
}
