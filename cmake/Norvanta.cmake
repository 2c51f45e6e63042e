# Build helpers shared by every folder: the settings every target of the tree compiles with, one
# helper to add a package library, one to add a test.

include(${CMAKE_CURRENT_LIST_DIR}/Resources.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/VersionInfo.cmake)

# Where an installed copy keeps the headers, with the source tree's folders below it.
set(NORVANTA_INSTALL_INCLUDEDIR include/norvanta)

# norvanta_settings: what every target of the tree compiles and links with, and nothing that
# reaches an application: the language level, the warnings, the source root as include path,
# the sanitizer of this build. Every target links it PRIVATE (norvanta_add_package and
# norvanta_add_test do so themselves); what a package's users need, the package states.
add_library(norvanta_settings INTERFACE)
target_compile_features(norvanta_settings INTERFACE cxx_std_20)
target_include_directories(norvanta_settings INTERFACE ${PROJECT_SOURCE_DIR})
target_compile_options(norvanta_settings INTERFACE -Wall -Wextra)

if(NORVANTA_SANITIZE STREQUAL "address")
    target_compile_options(norvanta_settings INTERFACE
        -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(norvanta_settings INTERFACE -fsanitize=address,undefined)
elseif(NORVANTA_SANITIZE STREQUAL "thread")
    target_compile_options(norvanta_settings INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
    target_link_options(norvanta_settings INTERFACE -fsanitize=thread)
elseif(NORVANTA_SANITIZE)
    message(FATAL_ERROR "NORVANTA_SANITIZE is 'address', 'thread' or empty, not '${NORVANTA_SANITIZE}'")
endif()

# Fuzzing builds instrument every library the targets load; clang needs the shared sanitizer
# runtime so that shared libraries link with --no-undefined.
if(NORVANTA_FUZZ)
    target_compile_options(norvanta_settings INTERFACE
        -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libclang_rt.asan-x86_64.so
                    OUTPUT_VARIABLE NORVANTA_ASAN_LIB OUTPUT_STRIP_TRAILING_WHITESPACE)
    get_filename_component(NORVANTA_ASAN_DIR "${NORVANTA_ASAN_LIB}" DIRECTORY)
    target_link_options(norvanta_settings INTERFACE
        -fsanitize=address,undefined -shared-libasan -Wl,-rpath,${NORVANTA_ASAN_DIR})
endif()

# Every library and program lands in one folder so that packages find each other at load time.
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/lib)
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
set(CMAKE_BUILD_RPATH ${PROJECT_BINARY_DIR}/lib)

# norvanta_add_package(<name> SOURCES ... [PUBLIC_LINKS ...] [PRIVATE_LINKS ...])
# A package is a shared library whose requirements are real load-time dependencies. The tree
# knows it as Norvanta::<name>, the name an installed application links, and it carries what
# its users need: C++20 and the root of the headers, in this tree or installed.
function(norvanta_add_package name)
    cmake_parse_arguments(PKG "" "" "SOURCES;PUBLIC_LINKS;PRIVATE_LINKS" ${ARGN})
    add_library(${name} SHARED ${PKG_SOURCES})
    add_library(Norvanta::${name} ALIAS ${name})
    target_link_libraries(${name} PRIVATE norvanta_settings)
    target_link_libraries(${name} PUBLIC ${PKG_PUBLIC_LINKS} PRIVATE ${PKG_PRIVATE_LINKS})
    target_compile_features(${name} PUBLIC cxx_std_20)
    target_include_directories(${name} PUBLIC
        $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
        $<INSTALL_INTERFACE:${NORVANTA_INSTALL_INCLUDEDIR}>)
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
    target_link_libraries(${name} PRIVATE norvanta_settings ${T_LINKS} GTest::gtest
                          GTest::gtest_main)
    include(GoogleTest)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
        PROPERTIES ENVIRONMENT "NORVANTA_TEST=1")
endfunction()
