# Version information stamped into a program or shared library: a version block in the ELF
# section that GetFileVersionInfoSizeA, GetFileVersionInfoA and VerQueryValueA read
# (platform/rtl/VersionInfo.h).
#
#   norvanta_version_info(<target>
#       [PRODUCT_NAME <text>] [PRODUCT_VERSION <text>] [COMPANY_NAME <text>]
#       [FILE_VERSION <a.b.c.d>] [FILE_DESCRIPTION <text>] [LEGAL_COPYRIGHT <text>]
#       [INTERNAL_NAME <text>] [ORIGINAL_FILENAME <text>] [COMMENTS <text>]
#       [LANG <language and code page, eight hex digits; default 0C0904E4>]
#       [STRINGS <key> <text> ...])
#
# Each text given becomes a string of the table for LANG, even an empty one (PRODUCT_NAME "");
# a text not given is left out. The fixed file version comes from FILE_VERSION, the fixed
# product version from PRODUCT_VERSION when it reads as numbers, else from FILE_VERSION. The
# block is compiled into the target from a generated source, so a target is stamped once.

# C++ text literal for a value: backslashes, quotes and line ends escaped.
function(_norvanta_cxx_text out value)
    string(REPLACE "\\" "\\\\" value "${value}")
    string(REPLACE "\"" "\\\"" value "${value}")
    string(REPLACE "\n" "\\n" value "${value}")
    string(REPLACE "\r" "\\r" value "${value}")
    string(REPLACE "\t" "\\t" value "${value}")
    set(${out} "\"${value}\"" PARENT_SCOPE)
endfunction()

# Four numbers "a, b, c, d" from "a.b.c.d" (missing parts are 0); empty when it is no version.
function(_norvanta_version_numbers out text)
    set(${out} "" PARENT_SCOPE)
    string(REGEX MATCH "^[vV]?([0-9]+)(\\.([0-9]+))?(\\.([0-9]+))?(\\.([0-9]+))?$" match "${text}")
    if(NOT match)
        return()
    endif()
    set(numbers "")
    foreach(group 1 3 5 7)
        set(n "${CMAKE_MATCH_${group}}")
        if(n STREQUAL "")
            set(n 0)
        endif()
        if(n GREATER 65535)
            message(FATAL_ERROR "norvanta_version_info: ${text}: each part must be below 65536")
        endif()
        list(APPEND numbers ${n})
    endforeach()
    list(JOIN numbers ", " joined)
    set(${out} "${joined}" PARENT_SCOPE)
endfunction()

function(norvanta_version_info target)
    set(texts PRODUCT_NAME PRODUCT_VERSION COMPANY_NAME FILE_VERSION FILE_DESCRIPTION
              LEGAL_COPYRIGHT INTERNAL_NAME ORIGINAL_FILENAME COMMENTS)
    set(keys ProductName ProductVersion CompanyName FileVersion FileDescription
             LegalCopyright InternalName OriginalFilename Comments)
    cmake_parse_arguments(PARSE_ARGV 1 VI "" "${texts};LANG" "STRINGS")
    if(VI_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "norvanta_version_info(${target}): unknown arguments ${VI_UNPARSED_ARGUMENTS}")
    endif()
    get_target_property(kind ${target} TYPE)
    if(kind STREQUAL "EXECUTABLE")
        set(file_type VFT_APP)
    elseif(kind STREQUAL "SHARED_LIBRARY" OR kind STREQUAL "MODULE_LIBRARY")
        set(file_type VFT_DLL)
    else()
        message(FATAL_ERROR "norvanta_version_info(${target}): only programs and shared libraries carry a version block")
    endif()
    get_target_property(stamped ${target} NORVANTA_VERSION_STAMPED)
    if(stamped)
        message(FATAL_ERROR "norvanta_version_info(${target}): the target is stamped already")
    endif()
    set_target_properties(${target} PROPERTIES NORVANTA_VERSION_STAMPED ON)

    set(lang 0C0904E4)
    if(DEFINED VI_LANG)
        set(lang "${VI_LANG}")
    endif()
    if(NOT lang MATCHES "^[0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f]$")
        message(FATAL_ERROR "norvanta_version_info(${target}): LANG ${lang} is not eight hex digits")
    endif()

    # A keyword given with an empty text is a string that is present and empty.
    set(entries "")
    foreach(name key IN ZIP_LISTS texts keys)
        set(given OFF)
        set(value "")
        if(DEFINED VI_${name})
            set(given ON)
            set(value "${VI_${name}}")
        elseif("${name}" IN_LIST VI_KEYWORDS_MISSING_VALUES)
            set(given ON)
        endif()
        if(given)
            _norvanta_cxx_text(k "${key}")
            _norvanta_cxx_text(v "${value}")
            string(APPEND entries "    {${k}, ${v}},\n")
        endif()
    endforeach()
    list(LENGTH VI_STRINGS extra)
    math(EXPR odd "${extra} % 2")
    if(odd)
        message(FATAL_ERROR "norvanta_version_info(${target}): STRINGS takes key and text pairs")
    endif()
    while(VI_STRINGS)
        list(POP_FRONT VI_STRINGS key value)
        _norvanta_cxx_text(k "${key}")
        _norvanta_cxx_text(v "${value}")
        string(APPEND entries "    {${k}, ${v}},\n")
    endwhile()

    set(file_numbers "0, 0, 0, 0")
    if(VI_FILE_VERSION)
        _norvanta_version_numbers(file_numbers "${VI_FILE_VERSION}")
        if(NOT file_numbers)
            message(FATAL_ERROR "norvanta_version_info(${target}): FILE_VERSION ${VI_FILE_VERSION} is not a.b.c.d")
        endif()
    endif()
    set(product_numbers "")
    if(VI_PRODUCT_VERSION)
        _norvanta_version_numbers(product_numbers "${VI_PRODUCT_VERSION}")
    endif()
    if(NOT product_numbers)
        set(product_numbers "${file_numbers}")
    endif()

    if(entries STREQUAL "")
        set(table "constexpr const TVersionString* kStrings = nullptr;\nconstexpr std::size_t kCount = 0;")
    else()
        set(table "constexpr TVersionString kStrings[] = {\n${entries}};\nconstexpr std::size_t kCount = std::size(kStrings);")
    endif()
    set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_version)
    file(CONFIGURE OUTPUT ${dir}/VersionBlock.cpp @ONLY CONTENT
"// Generated by norvanta_version_info(${target}); do not edit.
#include \"platform/rtl/VersionInfo.h\"

#include <iterator>

namespace {

@table@

constexpr TVersionBlockSpec kSpec{{@file_numbers@}, {@product_numbers@}, \"@lang@\", kStrings, kCount,
                                  @file_type@};

// Four-byte aligned, as the block's own layout is.
alignas(4) [[gnu::used, gnu::section(NV_VERSION_SECTION_NAME)]] constexpr auto kVersionBlock =
    MakeVersionBlock<VersionBlockSize(kSpec)>(kSpec);

} // namespace
")
    target_sources(${target} PRIVATE ${dir}/VersionBlock.cpp)
endfunction()
