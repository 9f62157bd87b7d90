#pragma once

#include <functional>

// Runs work once on the GUI thread, at a later turn of its event loop, also when posted from the
// GUI thread itself. Callable from any thread; work posted from one thread runs in posting order.
// Work still pending when the event loop has ended never runs.
void postToGuiThread(std::function<void()> work);
