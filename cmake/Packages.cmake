# A package's declaration resources, generated into a source file of the package:
#
#   norvanta_package_resources(<target>
#       DESCRIPTION <text>            PACKAGEINFO's companion, stored as UTF-16 with a final zero
#       [NEVER_BUILD] [DESIGN_ONLY] [RUN_ONLY]
#       REQUIRES <package>...         the packages it requires, in order
#       CONTAINS <unit>...            its own units, in start-up order; the first is the package unit
#       [WEAK <unit>...]              units it carries weakly
#       [BITMAPS <file.bmp>...]       palette bitmaps, named after the file in capitals and
#                                     stored without the 14-byte file header, as bitmap
#                                     resources are
#       [RESOURCES <type> <name> <file>...])  further files stored as they are (the icon)
#
# The source is written when the project is configured (a change to a listed file configures
# again), so that it can join a package library defined in another folder.
# The layout of PACKAGEINFO is the one platform/rtl/Packages.h reads.

set(NORVANTA_PACKAGE_FLAGS_NEVER_BUILD 1)
set(NORVANTA_PACKAGE_FLAGS_DESIGN_ONLY 2)
set(NORVANTA_PACKAGE_FLAGS_RUN_ONLY 4)
set(NORVANTA_PACKAGE_MODULE 1073741824)

# Appends a 32-bit little-endian number as C byte literals.
function(_nv_u32 out value)
    set(bytes "")
    foreach(shift 0 8 16 24)
        math(EXPR b "(${value} >> ${shift}) & 255" OUTPUT_FORMAT HEXADECIMAL)
        string(APPEND bytes "${b},")
    endforeach()
    set(${out} "${${out}}${bytes}" PARENT_SCOPE)
endfunction()

# Appends a text's bytes and a final zero; with UTF16, each character as two bytes.
function(_nv_text out text)
    string(HEX "${text}" hex)
    if(NOT hex MATCHES "^([0-7][0-9a-f])*$")
        message(FATAL_ERROR "Package texts are plain ASCII: '${text}'")
    endif()
    if(ARGV2 STREQUAL "UTF16")
        string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1,0x00," bytes "${hex}")
        string(APPEND bytes "0x00,0x00,")
    else()
        string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
        string(APPEND bytes "0x00,")
    endif()
    set(${out} "${${out}}${bytes}" PARENT_SCOPE)
endfunction()

function(norvanta_package_resources target)
    cmake_parse_arguments(PKG "NEVER_BUILD;DESIGN_ONLY;RUN_ONLY" "DESCRIPTION"
                          "REQUIRES;CONTAINS;WEAK;BITMAPS;RESOURCES" ${ARGN})
    if(NOT PKG_CONTAINS)
        message(FATAL_ERROR "norvanta_package_resources(${target}): a package contains units")
    endif()
    set(flags ${NORVANTA_PACKAGE_MODULE})
    foreach(flag NEVER_BUILD DESIGN_ONLY RUN_ONLY)
        if(PKG_${flag})
            math(EXPR flags "${flags} | ${NORVANTA_PACKAGE_FLAGS_${flag}}")
        endif()
    endforeach()

    set(info "")
    _nv_u32(info ${flags})
    list(LENGTH PKG_REQUIRES n)
    _nv_u32(info ${n})
    foreach(name IN LISTS PKG_REQUIRES)
        _nv_text(info "${name}")
    endforeach()
    list(LENGTH PKG_CONTAINS own)
    list(LENGTH PKG_WEAK weak)
    math(EXPR n "${own} + ${weak}")
    _nv_u32(info ${n})
    set(first ON)
    foreach(name IN LISTS PKG_CONTAINS)
        # The first unit is the package unit itself; the rest are plain units.
        if(first)
            string(APPEND info "0x02,")
            set(first OFF)
        else()
            string(APPEND info "0x00,")
        endif()
        _nv_text(info "${name}")
    endforeach()
    foreach(name IN LISTS PKG_WEAK)
        string(APPEND info "0x04,")
        _nv_text(info "${name}")
    endforeach()

    set(description "")
    _nv_text(description "${PKG_DESCRIPTION}" UTF16)

    set(arrays "")
    set(table "    {\"RCDATA\", \"PACKAGEINFO\", kInfo, sizeof(kInfo)},\n")
    string(APPEND table "    {\"RCDATA\", \"DESCRIPTION\", kDescription, sizeof(kDescription)},\n")
    set(count 2)
    foreach(path IN LISTS PKG_BITMAPS)
        get_filename_component(path "${path}" ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
        get_filename_component(name "${path}" NAME_WE)
        string(TOUPPER "${name}" name)
        file(READ "${path}" hex HEX)
        if(NOT hex MATCHES "^424d")
            message(FATAL_ERROR "norvanta_package_resources(${target}): ${path} is not a BMP file")
        endif()
        string(SUBSTRING "${hex}" 28 -1 hex)
        string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," hex "${hex}")
        string(REGEX REPLACE "((0x..,){20})" "\\1\n    " hex "${hex}")
        string(APPEND arrays "const unsigned char k${name}[] = {\n    ${hex}};\n")
        string(APPEND table "    {\"BITMAP\", \"${name}\", k${name}, sizeof(k${name})},\n")
        math(EXPR count "${count} + 1")
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${path}")
    endforeach()

    set(index 0)
    while(PKG_RESOURCES)
        list(POP_FRONT PKG_RESOURCES type name path)
        if(NOT path)
            message(FATAL_ERROR "norvanta_package_resources(${target}): RESOURCES takes type, name, file")
        endif()
        get_filename_component(path "${path}" ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
        string(TOUPPER "${type}" type)
        file(READ "${path}" hex HEX)
        string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," hex "${hex}")
        string(REGEX REPLACE "((0x..,){20})" "\\1\n    " hex "${hex}")
        string(APPEND arrays "const unsigned char kFile${index}[] = {\n    ${hex}0x00};\n")
        file(SIZE "${path}" size)
        string(APPEND table "    {\"${type}\", \"${name}\", kFile${index}, ${size}},\n")
        math(EXPR index "${index} + 1")
        math(EXPR count "${count} + 1")
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${path}")
    endwhile()

    set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_package/PackageResources.cpp)
    file(CONFIGURE OUTPUT ${out} @ONLY CONTENT
"// Generated from the package declaration of @target@; do not edit.
#include \"platform/rtl/Resources.h\"

namespace {

const unsigned char kInfo[] = {@info@};
const unsigned char kDescription[] = {@description@};
@arrays@
const TResourceData kTable[] = {
@table@};

struct TRegistrar {
    TRegistrar() { RegisterModuleResources(kTable, kTable, @count@); }
    ~TRegistrar() { UnregisterModuleResources(kTable, kTable); }
} registrar;

} // namespace
")
    target_sources(${target} PRIVATE ${out})
endfunction()
