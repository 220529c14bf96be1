// Reports ThreadSanitizer must not make about libraries this code base
// calls but does not build (so cannot instrument or mend). The runtime
// reads them from the program itself, so every run of a test program gets
// them, by hand or through scripts/test. Built into the test programs, and
// the programs they start, of the ThreadSanitizer build only.

// The ZooKeeper C client formats its log lines through a static buffer of
// its own that the threads of every session in the process write at once.
extern "C" const char* __tsan_default_suppressions() {
    return "race:libzookeeper_mt.so\n";
}
