// Linked into every fuzz target: the font matcher keeps caches of its own to the end of
// the process, which the leak checker would otherwise report as the target's leak.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
