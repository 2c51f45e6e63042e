list(APPEND RTL_RUNTIME_TESTS
    SysUtils_test.cpp
    Lists_test.cpp
    StringList_test.cpp
    Streams_test.cpp
    SyncObjs_test.cpp
    UniqueFd_test.cpp
    Thread_test.cpp
    MainLoop_test.cpp
    Metrics_test.cpp
    DateUtils_test.cpp
    IniFiles_test.cpp
)
