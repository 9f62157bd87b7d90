// The engine's RTMP services module ("rtmp-services") fetches its list of streaming services from
// its project's web site whenever it loads, on a thread of its own. Debian builds it with that
// update on, and the module offers no run-time switch for it (only the build option
// ENABLE_SERVICE_UPDATES). This program pushes only to the addresses its platform hands out and
// needs nothing but the custom service, so it keeps the list the module ships with: the module
// reaches its updater through its exported symbol update_info_create, and this definition, loaded
// with the program before any engine module, is the one the dynamic linker binds that call to.
// Without an updater the module goes on with its shipped list: both services are created as
// before, and it unloads cleanly at the engine's shutdown.
//
// docs/streaming.md says more; tests/app/tst_processlife.cpp watches the engine's start for
// connections outside loopback.

extern "C" __attribute__((visibility("default"))) void *
update_info_create(const char * /*log_prefix*/, const char * /*user_agent*/,
                   const char * /*update_url*/, const char * /*local_dir*/,
                   const char * /*cache_dir*/, void * /*confirm_callback*/, void * /*param*/)
{
    return nullptr;
}
