list(APPEND RTL_RUNTIME_TESTS
    SysUtils_test.cpp
    Lists_test.cpp
    Streams_test.cpp
    Thread_test.cpp
    MainLoop_test.cpp
)
foreach(test DateUtils_test.cpp IniFiles_test.cpp)
    if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/${test})
        list(APPEND RTL_RUNTIME_TESTS ${test})
    endif()
endforeach()
