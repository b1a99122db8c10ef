// Under the address sanitizer: when SDL's pulse backend starts before any sound server exists,
// libpulse keeps a small allocation it never frees, which the leak checker would report when the
// sound-server tests end. Our own allocations are still checked.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libpulse.so\nleak:libpulsecommon\n";
}
