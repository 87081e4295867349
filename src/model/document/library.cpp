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

library_t::library_t(const std::string& fileName): cell{std::make_unique<cell_t>()}
{
    cell->handle = dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (cell->handle != nullptr)
        return;
    if (std::filesystem::path{fileName}.extension() == library_suffix)
        throw std::runtime_error{loader_message()};
    const std::string suffixed = fileName + library_suffix;
    cell->handle = dlopen(suffixed.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (cell->handle == nullptr)
        throw std::runtime_error{loader_message()};
}

library_t& library_t::operator=(library_t&& other) noexcept
{
    if (this != &other) {
        close();
        cell = std::move(other.cell);
    }
    return *this;
}

library_t::~library_t() { close(); }

void library_t::close() noexcept
{
    if (cell && cell->handle != nullptr)
        dlclose(cell->handle);
    cell.reset();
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
