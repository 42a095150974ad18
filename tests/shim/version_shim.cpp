// Preloaded into an interpreter, this takes the place of the interpreter's
// own Py_GetVersion, so that the module's version check can be shown a
// running interpreter other than the one at hand.
#include <cstdlib>

extern "C" __attribute__((visibility("default"))) const char* Py_GetVersion() {
    const char* version = std::getenv("LANGS_FAKE_VERSION");
    return version != nullptr ? version : "0.0.0 (no LANGS_FAKE_VERSION)";
}
