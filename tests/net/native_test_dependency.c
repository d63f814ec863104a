// tests/net/native_test_dependency.c: a library that another test library depends on, found
// beside it through its run path.
double native_dependency_value(void) { return 42.5; }
