#pragma once
// The translator as the model checker uses it for a scenario query: built
// over the checker's document for one chart process, run once, then dropped.

#include "charts/translator.h"

#include <memory>

namespace charts {

class Composer : public Translator
{
public:
    using Translator::Translator;
    ~Composer() override;
};

/// Builds the observer of the chart process `chart` into `document`, which
/// `compiler` has compiled into `system`, and names the observer process in
/// the document's observerName. Throws whatever the translation throws;
/// the document then keeps what was added before the failure.
void composeObserver(ZOLT::Document& document, SystemCompiler& compiler, std::shared_ptr<System> system,
                     ZOLT::instance_t& chart);

}  // namespace charts
