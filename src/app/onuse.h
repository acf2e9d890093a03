#pragma once

// A C library loaded at the first call of one of its functions instead of at the start of the
// process. Linked, a library costs every start its loading (libcrypto some 2 ms), the window's
// start and an unattended run that never calls it included. Each stand-in, a function of the
// library's own name and type, looks up its namesake in the library, loaded once, and passes its
// arguments on.

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace cu
{

class LibraryOnUse
{
public:
    explicit constexpr LibraryOnUse(const char *soname) : soname_(soname) {}

    // The library's own `function`. A library or a function that cannot be found is a broken
    // installation, as it would be for a linked library: said on stderr, and the process ends
    // with the status the loader gives.
    template <typename Function> Function find(Function /*standIn*/, const char *name)
    {
        void *symbol = dlsym(handle(), name);
        if (!symbol)
            fail(" has no ", name);
        return reinterpret_cast<Function>(symbol);
    }

private:
    void *handle()
    {
        std::call_once(once_, [this] {
            handle_ = dlopen(soname_, RTLD_NOW | RTLD_LOCAL);
            if (!handle_)
                fail(": ", dlerror());
        });
        return handle_;
    }
    [[noreturn]] void fail(const char *what, const char *detail) const
    {
        std::fprintf(stderr, "controleerurl: %s%s%s\n", soname_, what, detail);
        std::fflush(nullptr);
        std::_Exit(127);
    }

    const char *soname_;
    std::once_flag once_;
    void *handle_ = nullptr;
};

} // namespace cu

// Inside a stand-in: the real `function` of `library`, looked up at the stand-in's first call.
#define CU_ON_USE(library, function)                                                               \
    static const auto real_##function = (library).find(&(::function), #function)
