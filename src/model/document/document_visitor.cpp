// Document::accept: the one walk of a whole document.
#include "model/document/document_visitor.h"

#include "model/document/document.h"

namespace ZOLT {

using namespace Constants;

namespace {

/// Sends each symbol of `frame`, in index order, to the visit of its kind.
/// Parameters, branchpoints, templates, instances and processes are not visited here.
void visit_frame(DocumentVisitor& visitor, const frame_t& frame)
{
    for (uint32_t i = 0; i < frame.getSize(); ++i) {
        symbol_t symbol = frame[i];
        const type_t type = symbol.getType();
        if (type.getKind() == TYPEDEF) {
            visitor.visitTypeDef(symbol);
            continue;
        }
        void* data = symbol.getData();
        if (data == nullptr)
            continue;  // parameters and other symbols without a record
        const type_t base = type.stripArray();
        if (base.is(INT) || base.is(STRING) || base.is(DOUBLE) || base.is(BOOL) || base.is(CLOCK) ||
            base.is(CHANNEL) || base.is(SCALAR) || base.getKind() == STRUCT)
            visitor.visitVariable(*static_cast<variable_t*>(data));
        else if (base.is(LOCATION) || base.is(LOCATION_EXPR))
            visitor.visitLocation(*static_cast<location_t*>(data));
        else if (base.is(FUNCTION))
            visitor.visitFunction(*static_cast<function_t*>(data));
        else if (base.is(INSTANCE_LINE))
            visitor.visitInstanceLine(*static_cast<instance_line_t*>(data));
    }
}

/// Sends each record of `records`, in order, to `visit`.
template <typename Records, typename Record>
void visit_each(DocumentVisitor& visitor, Records& records, void (DocumentVisitor::*visit)(Record&))
{
    for (auto& record : records)
        (visitor.*visit)(record);
}

void visit_template(DocumentVisitor& visitor, template_t& templ)
{
    if (!visitor.visitTemplateBefore(templ))
        return;
    visit_frame(visitor, templ.frame);
    visit_each(visitor, templ.edges, &DocumentVisitor::visitEdge);
    visit_each(visitor, templ.messages, &DocumentVisitor::visitMessage);
    visit_each(visitor, templ.updates, &DocumentVisitor::visitUpdate);
    visit_each(visitor, templ.conditions, &DocumentVisitor::visitCondition);
    visitor.visitTemplateAfter(templ);
}

}  // namespace

void Document::accept(DocumentVisitor& visitor)
{
    visitor.visitDocBefore(*this);
    visit_frame(visitor, globals.frame);
    for (auto& templ : templates)
        visit_template(visitor, templ);
    for (auto& templ : dynamicTemplates)
        visit_template(visitor, templ);

    // Templates carry instance types too, so they reach visitInstance here.
    for (uint32_t i = 0; i < globals.frame.getSize(); ++i) {
        symbol_t symbol = globals.frame[i];
        void* data = symbol.getData();
        if (data == nullptr)
            continue;
        const type_t base = symbol.getType().stripArray();
        if (base.is(PROCESS) || base.is(PROCESS_SET))
            visitor.visitProcess(*static_cast<instance_t*>(data));
        else if (base.is(INSTANCE) || base.is(LSC_INSTANCE))
            visitor.visitInstance(*static_cast<instance_t*>(data));
    }

    visit_each(visitor, globals.iodecl, &DocumentVisitor::visitIODecl);
    visit_each(visitor, globals.progress, &DocumentVisitor::visitProgressMeasure);
    visit_each(visitor, globals.ganttChart, &DocumentVisitor::visitGanttChart);
    visitor.visitDocAfter(*this);
}

}  // namespace ZOLT
