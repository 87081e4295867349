#include "model/document/library.h"

#include <dlfcn.h>

#include <filesystem>
#include <stdexcept>

namespace {

/// Suffix tried when a library name does not load as given.
const std::string library_suffix = ".so";

std::string loader_message()
{
    const char* message = dlerror();
    return message != nullptr ? message : "unknown dynamic loading error";
}

}  // namespace

library_t::cell_t::~cell_t()
{
    if (handle != nullptr)
        dlclose(handle);
}

library_t::library_t(const std::string& fileName)
{
    auto opened = std::make_shared<cell_t>();
    opened->handle = dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (opened->handle == nullptr) {
        if (std::filesystem::path{fileName}.extension() == library_suffix)
            throw std::runtime_error{loader_message()};
        const std::string suffixed = fileName + library_suffix;
        opened->handle = dlopen(suffixed.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (opened->handle == nullptr)
            throw std::runtime_error{loader_message()};
    }
    cell = std::move(opened);
}

library_t library_t::share() const
{
    library_t copy;
    copy.cell = cell;
    return copy;
}

void* library_t::lookup(const std::string& symbolName) const
{
    if (!cell || cell->handle == nullptr)
        throw std::runtime_error{"$No_library_loaded"};
    dlerror();
    void* address = dlsym(cell->handle, symbolName.c_str());
    if (address == nullptr)
        throw std::runtime_error{loader_message()};
    return address;
}
