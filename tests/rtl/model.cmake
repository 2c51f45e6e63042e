list(APPEND RTL_MODEL_TESTS
    Object_test.cpp
)
