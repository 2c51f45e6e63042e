list(APPEND VCL_CONTROLS_TESTS
    Controls_test.cpp
    ExtremeValues_test.cpp
    Forms_test.cpp
    FormPaint_test.cpp
    ScrollBar_test.cpp
    Timer_test.cpp
)

# The X11 display test plays the user over its own connection to a private Xvfb server.
find_package(X11)
if(X11_FOUND)
    list(APPEND VCL_CONTROLS_TESTS X11Backend_test.cpp ../support/Xvfb.cpp)
    list(APPEND VCL_TEST_LINKS X11::X11)
endif()
