/*
 * Turns a system's function address into a readable name for messages, falling back to the address
 * itself when no exported symbol matches.
 */
#include <cxxabi.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "engine/app/system.hpp"

namespace engine::detail {

std::string function_name(const void* address) {
    Dl_info info{};
    // dladdr reports the nearest symbol at or below the address, so the equality test keeps a
    // function without an exported symbol from taking its neighbour's name.
    if (dladdr(address, &info) && info.dli_sname && info.dli_saddr == address) {
        int status = 0;
        std::unique_ptr<char, void (*)(void*)> demangled(
            abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status), std::free);
        std::string name = status == 0 && demangled ? demangled.get() : info.dli_sname;
        // The parameter list adds nothing a reader needs to find the function.
        if (auto paren = name.find('('); paren != std::string::npos) name.resize(paren);
        return name;
    }
    char text[32];
    std::snprintf(text, sizeof text, "system@%p", address);
    return text;
}

std::string debug_text(FunctionSet f) { return function_name(f.address); }

}  // namespace engine::detail
