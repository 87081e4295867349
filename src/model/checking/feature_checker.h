#pragma once
// Decides which analysis methods a model supports: symbolic (zone-based)
// analysis, statistical analysis and concrete simulation. All three start
// allowed; a feature that a method cannot handle withdraws it. Function
// bodies are not inspected, and only templates that have a process are.

#include "model/document/document.h"
#include "model/document/document_visitor.h"
#include "model/document/statement_visitor.h"

namespace ZOLT {

class FeatureChecker : public DocumentVisitor, public AbstractStatementVisitor
{
public:
    /// Walks `document` and decides the three flags; the document is not changed.
    explicit FeatureChecker(Document& document);

    void visitVariable(variable_t& variable) override;
    bool visitTemplateBefore(template_t& templ) override;
    void visitLocation(location_t& location) override;
    void visitEdge(edge_t& edge) override;

    /// The flags in the form Document::setSupportedMethods takes.
    supported_methods_t getSupportedMethods() const { return {symbolic, stochastic, concrete}; }

    bool symbolic = true;
    bool stochastic = true;
    bool concrete = true;  ///< no feature withdraws it
};

}  // namespace ZOLT
