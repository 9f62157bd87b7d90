#include <dlfcn.h>

#include <initializer_list>

// Linked into every test of the sanitizer build (CASTREL_SANITIZE, tests/CMakeLists.txt), where
// LeakSanitizer runs with its default options and this list. It names system libraries whose
// own allocations outlive a test (D-Bus, fontconfig, udev, Qt WebEngine's browser engine):
// leaks of those are not ours to mend. An allocation made by our code is not in the list.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libdbus-1.so\n"
           "leak:libfontconfig.so\n"
           "leak:libudev.so\n"
           "leak:libQt5WebEngineCore.so\n"
           "leak:libEGL_mesa.so\n"
           "leak:swrast_dri.so\n";
}

// The engine loads its graphics module, Mesa's EGL and its driver and closes them again at
// shut-down, before the leak check, which then cannot name their own allocations (nor the list
// suppress them) and, walking them, can crash. Kept resident, they are named like the others.
namespace {
const bool mesaResident = [] {
    bool loaded = true;
    for (const char *library :
         {"libobs-opengl.so", "libEGL_mesa.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"})
        loaded = dlopen(library, RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE) != nullptr && loaded;
    return loaded;
}();
} // namespace
