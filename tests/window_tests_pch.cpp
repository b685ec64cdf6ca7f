// Holds the precompiled header that the window suites reuse; nothing of its own.
