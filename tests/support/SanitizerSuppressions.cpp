// Linked into every test of the sanitizer build (CASTREL_SANITIZE, tests/CMakeLists.txt), where
// LeakSanitizer runs with its default options and this list. It names system libraries whose
// own allocations outlive a test (D-Bus, fontconfig, udev, Qt WebEngine's browser engine):
// leaks of those are not ours to mend. An allocation made by our code is not in the list.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libdbus-1.so\n"
           "leak:libfontconfig.so\n"
           "leak:libudev.so\n"
           "leak:libQt5WebEngineCore.so\n";
}
