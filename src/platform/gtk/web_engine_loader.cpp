// Loads the web engine on its first use, for programs linked with the stubs
// that cmake/web_engine_stubs.cmake writes in place of the engine's
// libraries: loading those and their eighty dependencies at exec took longer
// than everything else before the splash's first frame.

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

// Written by the generated stubs, in the order of their names.
extern "C" {
extern const char pairsweep_web_engine_library[];  // soname
extern const char pairsweep_web_engine_names[];    // NUL-separated, an empty name last
extern void* pairsweep_web_engine_entries[];
// Called by a stub whose function is not loaded yet, on any thread.
__attribute__((visibility("hidden"))) void pairsweep_load_web_engine();
}

namespace {

[[noreturn]] void cannot_load(const char* what) {
  std::fprintf(stderr, "cannot load the web engine: %s\n", what);
  std::abort();
}

}  // namespace

void pairsweep_load_web_engine() {
  static std::once_flag loaded;
  std::call_once(loaded, [] {
    void* engine = dlopen(pairsweep_web_engine_library, RTLD_NOW | RTLD_GLOBAL);
    if (!engine) cannot_load(dlerror());
    std::size_t index = 0;
    for (const char* name = pairsweep_web_engine_names; *name; name += std::strlen(name) + 1, ++index) {
      void* function = dlsym(engine, name);
      if (!function) cannot_load(dlerror());
      // A whole aligned word: a stub on another thread reads either entry.
      __atomic_store_n(&pairsweep_web_engine_entries[index], function, __ATOMIC_RELEASE);
    }
  });
}
