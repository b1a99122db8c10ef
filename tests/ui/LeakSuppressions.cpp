// Under the address sanitizer: fontconfig keeps a cache for the life of the process, which the
// leak checker would report when the widget tests end.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
