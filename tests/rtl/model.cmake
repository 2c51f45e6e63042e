list(APPEND RTL_MODEL_TESTS
    Object_test.cpp
    Resources_test.cpp
    FormResources_test.cpp
    FormFile_test.cpp
    Component_test.cpp
)

# A small library carrying embedded resources, found through a class it defines.
if(NORVANTA_BUILD_TESTS)
    add_library(rtl_restest SHARED restest/ResProbe.cpp)
    target_link_libraries(rtl_restest PUBLIC Norvanta::rtl60 PRIVATE norvanta_settings)
    norvanta_embed_resources(rtl_restest
        FORMS restest/broken.dfm
        TYPE RCDATA NAME TRESPROBE FILE restest/probe.dfm
        TYPE BITMAP NAME Probe_Bits FILE restest/probe.bin
        TYPE RCDATA NAME EMPTY FILE restest/empty.txt)
    function(norvanta_link_model_tests)
        if(TARGET rtl_tests)
            target_link_libraries(rtl_tests PRIVATE rtl_restest)
        endif()
    endfunction()
    cmake_language(DEFER CALL norvanta_link_model_tests)
endif()
