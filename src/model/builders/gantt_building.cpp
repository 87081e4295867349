// Gantt charts: named rows of (predicate, mapping) entries, optionally over
// bound variables of the chart and of each entry, added to the declarations
// they are declared in.

#include "model/builders/document_builder.h"
#include "model/document/document.h"

namespace ZOLT {

void DocumentBuilder::gantt_decl_begin(const char* name)
{
    if (currentGantt)
        closeScope(currentGantt->parameters);  // left open by a syntax error
    currentGantt = std::make_unique<gantt_t>();
    currentGantt->name = name;
    currentGantt->parameters = frame_t::createFrame(innermostFrame());
    pushFrame(currentGantt->parameters);
}

void DocumentBuilder::gantt_decl_select(const char* name)
{
    declareBoundSymbol(currentGantt ? currentGantt->parameters : innermostFrame(), name);
}

void DocumentBuilder::gantt_entry_begin()
{
    ganttEntryFrame = frame_t::createFrame(innermostFrame());
    pushFrame(ganttEntryFrame);
}

void DocumentBuilder::gantt_entry_select(const char* name)
{
    declareBoundSymbol(ganttEntryFrame == frame_t{} ? innermostFrame() : ganttEntryFrame, name);
}

void DocumentBuilder::gantt_entry_end()
{
    ganttmap_t entry;
    entry.mapping = popExpression();
    entry.predicate = popExpression();
    entry.parameters = ganttEntryFrame == frame_t{} ? frame_t::createFrame() : ganttEntryFrame;
    closeScope(ganttEntryFrame);
    ganttEntryFrame = frame_t{};
    if (currentGantt)
        currentGantt->mapping.push_back(std::move(entry));
}

void DocumentBuilder::gantt_decl_end()
{
    if (!currentGantt)
        return;  // its beginning was lost to a syntax error
    closeScope(currentGantt->parameters);
    document.addGantt(getCurrentDeclarations(), std::move(*currentGantt));
    currentGantt.reset();
}

}  // namespace ZOLT
