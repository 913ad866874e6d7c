// The native x86-64 build is compiled for x86-64-v2, so any of its code may
// use SSE4.2 or POPCNT, static initialisers included. This file alone is
// compiled for the baseline x86-64: its constructor runs before every other
// one of the program and ends it with a message, rather than an illegal
// instruction later, on a processor without the level.
#include <cstdio>
#include <cstdlib>

namespace {

__attribute__((constructor(101))) void RequireProcessorLevel() {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("sse3") && __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("sse4.1") &&
        __builtin_cpu_supports("sse4.2") && __builtin_cpu_supports("popcnt"))
        return;
    std::fputs(
        "This build needs an x86-64-v2 processor (SSE4.2 and POPCNT); build it with -DHALCYONE_MARCH=x86-64 "
        "to run on this one\n",
        stderr);
    std::_Exit(1);
}

}  // namespace
