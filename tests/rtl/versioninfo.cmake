# Version blocks: a library stamped at build time and the program that reads it back.
if(NORVANTA_BUILD_TESTS)
    add_library(nvver_fixture SHARED verfix/Fixture.cpp)
    target_link_libraries(nvver_fixture PRIVATE norvanta_settings)
    norvanta_version_info(nvver_fixture
        PRODUCT_NAME "Fixture Product"
        PRODUCT_VERSION "V2.5"
        COMPANY_NAME "Norvanta"
        FILE_VERSION 2.5.1.7
        COMMENTS "quote \" backslash \\ end"
        STRINGS Blank "" Private "kept")
    norvanta_add_test(versioninfo_tests
        SOURCES VersionInfo_test.cpp
        LINKS Norvanta::rtl60 nvver_fixture
    )
endif()
