// tests/net/native_test_user.c: a test library that needs native_test_dependency beside it.
double native_dependency_value(void);
double native_user_value(void) { return native_dependency_value() + 1; }
