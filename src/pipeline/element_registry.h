#pragma once
// How pipeline elements are made by name. The registry itself lives in the
// driver; elements that build private pipelines (the deadlock test) reach it
// through this interface, so the pipeline never depends on the driver.

#include "pipeline/connectable.h"

class FilterConfiguration;

namespace pipeline {

class ElementRegistry {
public:
    virtual ~ElementRegistry() = default;
    /// A new element for the name, owned by the caller; null when the name makes none.
    virtual Connectable* create(const char* name) const = 0;
};

/// The element `registry` makes for `name`, as a T owned by the caller. Null
/// when there is no registry or it makes nothing for the name; an element of
/// another kind is deleted and also gives null, so callers see one "absent".
template <typename T>
T* made(const ElementRegistry* registry, const char* name)
{
    if (registry == nullptr) return nullptr;
    Connectable* element = registry->create(name);
    if (element == nullptr) return nullptr;
    T* typed = dynamic_cast<T*>(element);
    if (typed == nullptr) delete element;
    return typed;
}

template <typename T>
T* made(const ElementRegistry& registry, const char* name)
{
    return made<T>(&registry, name);
}

}  // namespace pipeline
