#pragma once
// How pipeline elements are made by name. The registry itself lives in the
// driver; elements that build private pipelines (the deadlock test) reach it
// through this interface, so the pipeline never depends on the driver.

class FilterConfiguration;

namespace pipeline {

class Connectable;

class ElementRegistry {
public:
    virtual ~ElementRegistry() = default;
    /// A new element for the name, owned by the caller; null when the name makes none.
    virtual Connectable* create(const char* name) const = 0;
};

}  // namespace pipeline
