#pragma once
// FilterConfiguration: the registry that makes pipeline elements by name.
//
// Each name maps to a factory (possibly null: the name makes no element). A
// pipeline that asks for a name without a factory gets no element there, so
// options remove a stage by removing its name and swap an implementation by
// registering another factory under the same name. Names are stored as the
// pointers given (they must outlive the registry: the names of
// pipeline/filter_names.h, or other long-lived strings) and looked up by text.
//
// A second map makes shared objects (game state sets) by name, with the same
// name rules; its names are apart from those of the elements.
//
// Factories get the search context of the registry: the registry itself, the
// options and the compiled system of the search being set up, and the
// driver's environment switches. A fresh registry has the default options and
// no system; the model checker's filter set-up gives it the real ones.
//
// Elements made by create belong to the caller; the registry keeps no
// reference to them.

#include "driver/options/driver_settings.h"
#include "driver/options/verification_options.h"
#include "pipeline/connectable.h"
#include "pipeline/element_registry.h"
#include "pipeline/filter_names.h"

#include <cstddef>
#include <cstring>
#include <map>
#include <memory>

class FilterConfiguration;
class System;

/// What a factory may read while it makes an element.
struct SearchContext {
    const FilterConfiguration& registry;
    const VerificationOptions& options;
    const System* system;  ///< null before a model is compiled
    const DriverSettings& settings;
};

class FilterConfiguration : public pipeline::ElementRegistry {
public:
    /// Makes one new element, or null.
    using Factory = std::unique_ptr<pipeline::Connectable> (*)(const SearchContext& context);
    /// Makes one new shared object, or an empty pointer.
    using SharedFactory = std::shared_ptr<pipeline::Connectable> (*)(const SearchContext& context);

    /// The default registrations (the successor pipeline, the extrapolations
    /// and the reachability filter), no shared factories, the default options
    /// and no system.
    FilterConfiguration();

    /// A new element (owned by the caller), or null when the name is absent or
    /// has no factory. Exceptions of the factory pass.
    pipeline::Connectable* create(const char* name) const override;
    /// The options and the system the factories see from now on. The system
    /// (may be null) must outlive the registry or be replaced before it goes.
    void setSearch(const VerificationOptions& options, const System* system);
    /// The switches the factories see; the process-wide record by default.
    /// The record must outlive the registry.
    void setSettings(const DriverSettings& settings) { this->settings = &settings; }
    SearchContext context() const { return SearchContext{*this, options, system, *settings}; }
    /// Registers or replaces the factory of a name.
    void setFactory(const char* name, Factory factory);
    /// `name` gets the factory `target` has now (later changes of target do
    /// not follow). An absent target is first entered with no factory.
    void alias(const char* name, const char* target);
    /// Erases the name.
    void remove(const char* name);
    /// The registered factory, null when the name is absent.
    Factory factoryOf(const char* name) const;
    /// A new shared object, or an empty pointer when the name has no shared
    /// factory (absent or null). Exceptions of the factory pass.
    std::shared_ptr<pipeline::Connectable> createShared(const char* name) const;
    /// Registers or replaces the shared factory of a name.
    void setSharedFactory(const char* name, SharedFactory factory);

private:
    struct ByText {
        bool operator()(const char* a, const char* b) const { return std::strcmp(a, b) < 0; }
    };
    std::map<const char*, Factory, ByText> factories;
    std::map<const char*, SharedFactory, ByText> sharedFactories;
    VerificationOptions options;
    const System* system = nullptr;
    const DriverSettings* settings = &driverSettings();
};

/// Adapts an element maker that needs the registry only.
template <pipeline::Connectable* (*make)(const FilterConfiguration*)>
std::unique_ptr<pipeline::Connectable> madeBy(const SearchContext& context)
{
    return std::unique_ptr<pipeline::Connectable>(make(&context.registry));
}
