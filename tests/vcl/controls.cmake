list(APPEND VCL_CONTROLS_TESTS
    Controls_test.cpp
    Timer_test.cpp
)
