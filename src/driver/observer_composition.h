#pragma once
// How the model checker reaches the sequence-chart translation, which lives
// in a layer above the driver: a function registered once at start-up, and
// the composition of a chart into a document built on it.

#include <memory>
#include <string>

class System;
class SystemCompiler;
namespace ZOLT {
class Document;
struct instance_t;
}

/// Builds the observer of the chart process `chart` into `document` (which
/// `compiler` has compiled into `system`) and names the observer process in
/// the document's observerName. Throws whatever the translation throws.
using ObserverComposer = void (*)(ZOLT::Document& document, SystemCompiler& compiler,
                                  std::shared_ptr<System> system, ZOLT::instance_t& chart);

/// Registers the translation (null: none; scenario queries are then refused).
void setObserverComposer(ObserverComposer composer);
ObserverComposer observerComposer();

/// Composes the observer of the chart named `chart` into `document` and
/// compiles the result once, so that a model the compiler refuses is found
/// here. Throws std::logic_error "$Sequence_chart_properties_are_not_supported"
/// without a registered translation, "$No_such_chart: <name>" when `chart`
/// names no chart, the first model error the translation recorded, and
/// whatever the translation or the compiler throws.
void composeChart(ZOLT::Document& document, const std::string& chart);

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
