// The owner of the test programs' precompiled header (tests/test_pch.h);
// it compiles nothing of its own.
