#pragma once
// Whole-document passes (the checkers, the compiler) walk a Document through
// this interface; Document::accept calls the visits in one fixed order and a
// pass overrides only what it needs.

#include "model/document/symbol.h"

namespace ZOLT {

class Document;
struct variable_t;
struct template_t;
struct location_t;
struct edge_t;
struct instance_t;
struct function_t;
struct iodecl_t;
struct progress_t;
struct gantt_t;
struct instance_line_t;
struct message_t;
struct condition_t;
struct update_t;

/// Every visit does nothing by default; visitTemplateBefore answers true.
class DocumentVisitor
{
public:
    virtual ~DocumentVisitor() = default;

    virtual void visitDocBefore(Document&) {}
    virtual void visitDocAfter(Document&) {}
    virtual void visitVariable(variable_t&) {}
    /// Return false to skip the template entirely (no visitTemplateAfter either).
    virtual bool visitTemplateBefore(template_t&) { return true; }
    virtual void visitTemplateAfter(template_t&) {}
    virtual void visitLocation(location_t&) {}
    virtual void visitEdge(edge_t&) {}
    virtual void visitInstance(instance_t&) {}
    virtual void visitProcess(instance_t&) {}
    virtual void visitFunction(function_t&) {}
    virtual void visitTypeDef(symbol_t) {}
    virtual void visitIODecl(iodecl_t&) {}
    virtual void visitProgressMeasure(progress_t&) {}
    virtual void visitGanttChart(gantt_t&) {}
    virtual void visitInstanceLine(instance_line_t&) {}
    virtual void visitMessage(message_t&) {}
    virtual void visitCondition(condition_t&) {}
    virtual void visitUpdate(update_t&) {}
};

}  // namespace ZOLT
