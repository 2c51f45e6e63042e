# Build helpers shared by every folder: one to add a package library, one to add a test.

add_compile_options(-Wall -Wextra)
include_directories(${PROJECT_SOURCE_DIR})
include(${CMAKE_CURRENT_LIST_DIR}/Resources.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/VersionInfo.cmake)

if(NORVANTA_SANITIZE STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
elseif(NORVANTA_SANITIZE STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
endif()

# Fuzzing builds instrument every library the targets load; clang needs the shared sanitizer
# runtime so that shared libraries link with --no-undefined.
if(NORVANTA_FUZZ)
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libclang_rt.asan-x86_64.so
                    OUTPUT_VARIABLE NORVANTA_ASAN_LIB OUTPUT_STRIP_TRAILING_WHITESPACE)
    get_filename_component(NORVANTA_ASAN_DIR "${NORVANTA_ASAN_LIB}" DIRECTORY)
    add_link_options(-fsanitize=address,undefined -shared-libasan
                     -Wl,-rpath,${NORVANTA_ASAN_DIR})
endif()

# Every library and program lands in one folder so that packages find each other at load time.
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/lib)
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
set(CMAKE_BUILD_RPATH ${PROJECT_BINARY_DIR}/lib)

# norvanta_add_package(<name> SOURCES ... [PUBLIC_LINKS ...] [PRIVATE_LINKS ...])
# A package is a shared library whose requirements are real load-time dependencies.
function(norvanta_add_package name)
    cmake_parse_arguments(PKG "" "" "SOURCES;PUBLIC_LINKS;PRIVATE_LINKS" ${ARGN})
    add_library(${name} SHARED ${PKG_SOURCES})
    target_link_libraries(${name} PUBLIC ${PKG_PUBLIC_LINKS} PRIVATE ${PKG_PRIVATE_LINKS})
    target_link_options(${name} PRIVATE -Wl,--no-as-needed -Wl,--no-undefined)
endfunction()

# norvanta_add_test(<name> SOURCES ... LINKS ...)
function(norvanta_add_test name)
    if(NOT NORVANTA_BUILD_TESTS)
        return()
    endif()
    cmake_parse_arguments(T "" "" "SOURCES;LINKS" ${ARGN})
    find_package(GTest REQUIRED)
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LINKS} GTest::gtest GTest::gtest_main)
    include(GoogleTest)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
        PROPERTIES ENVIRONMENT "NORVANTA_TEST=1")
endfunction()
