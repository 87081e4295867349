/*
 * Opens shared libraries with dlopen, looks up their symbols and reports failures as
 * std::runtime_error. Objects made by share() hold the same cell, whose destructor closes the
 * handle once the last holder is gone.
 */
#include "model/document/library.h"

#include <dlfcn.h>

#include <filesystem>
#include <stdexcept>

namespace {

/// Suffix the loader's message comes from when a name does not load as given.
const std::string retried_suffix = ".dylib";
/// This platform's own suffix, tried last.
const std::string platform_suffix = ".so";

std::string loader_message()
{
    // dlerror clears the message it returns, so each failure can be read only once.
    const char* message = dlerror();
    return message != nullptr ? message : "unknown dynamic loading error";
}

void* open_library(const std::string& fileName)
{
    // RTLD_NOW makes unresolved functions fail here instead of at their first call.
    return dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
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
    opened->handle = open_library(fileName);
    if (opened->handle == nullptr) {
        const std::filesystem::path extension = std::filesystem::path{fileName}.extension();
        // Read before the next dlopen can replace it.
        std::string message = loader_message();
        // "foo" tries foo, foo.dylib, then foo.so; "foo.so" tries foo.so, then foo.so.dylib.
        if (extension != retried_suffix) {
            opened->handle = open_library(fileName + retried_suffix);
            if (opened->handle == nullptr)
                message = loader_message();
        }
        if (opened->handle == nullptr && extension != platform_suffix) {
            opened->handle = open_library(fileName + platform_suffix);
            if (opened->handle == nullptr)
                dlerror();  // the retry above says why
        }
        if (opened->handle == nullptr)
            throw std::runtime_error{message};
    }
    // Reached only with an open handle.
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
    // Drops any stale error, so a message read below comes from dlsym.
    dlerror();
    void* address = dlsym(cell->handle, symbolName.c_str());
    if (address == nullptr)
        throw std::runtime_error{loader_message()};
    return address;
}
