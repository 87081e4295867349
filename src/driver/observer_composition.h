#pragma once
// The composition of a sequence chart's observer into a document, built on
// the translation the back-end table names (it lives above the driver).

#include "compiler/compiler_settings.h"
#include "driver/query_backends.h"

#include <memory>
#include <string>

namespace ZOLT {
class Document;
}

/// Composes the observer of the chart named `chart` into `document` with
/// `composer` and compiles the result once, so that a model the compiler
/// refuses is found here; both compiles take `settings`. Answers whether one
/// of them wrote the compile-only dump (CompileResult::compileOnly). Throws
/// std::logic_error "$No_such_chart: <name>" when `chart` names no chart, the
/// first model error the translation recorded, and whatever the translation
/// or the compiler throws.
bool composeChart(ZOLT::Document& document, const std::string& chart, ObserverComposer composer,
                  const CompilerSettings& settings = {});

/// The keeper of the model a checker works on: gives a fresh copy of it, and
/// makes such a copy the model in its place once a composition succeeded.
class DocumentKeeper
{
public:
    virtual ~DocumentKeeper() = default;
    /// A new document equal to the loaded model, without the observers that
    /// earlier compositions added: an earlier observer that reached its error
    /// location would block the runs the new observer judges.
    virtual std::unique_ptr<ZOLT::Document> replicate() = 0;
    /// `document`, into which a chart was composed, becomes the model; the
    /// old one and everything built over it are dropped. Answers the new model.
    virtual ZOLT::Document& adopt(std::unique_ptr<ZOLT::Document> document) = 0;
};
