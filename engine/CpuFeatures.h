#pragma once
// Instruction sets the hot loops may use. Callers read these once at load into a constant of their
// own, so the audio thread never initialises anything.
#if defined(__x86_64__) || defined(__i386__)
#define QUILLO_X86 1

inline bool cpuHasSse41() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("sse4.1");
}

inline bool cpuHasAvx() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx");
}
#endif
