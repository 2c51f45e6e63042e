# Embedding of module resources: files from the source tree become named resources of the
# library or program they are built into, found at run time through FindResourceData.
#
#   norvanta_embed_resources(<target> [FORMS <form file>...] [TYPE <type> NAME <name> FILE <path>]...)
#
# A form file is embedded as the RCDATA resource named after the class of its root object in
# capitals (TMYFORM for "object MyForm: TMyForm"), the name a form's constructor looks for,
# and its path (relative to the project) as the FORMFILE resource of the same name, which the
# form reader's errors give.
# Relative paths are taken from the calling folder. The bytes are generated into a source file
# at build time, so editing a resource file rebuilds only that source.
#
# Run as a script (cmake -DNV_EMBED_MANIFEST=... -DNV_EMBED_OUT=... -P Resources.cmake) this
# file writes the generated source.

if(CMAKE_SCRIPT_MODE_FILE AND DEFINED NV_EMBED_MANIFEST)
    file(STRINGS "${NV_EMBED_MANIFEST}" entries)
    set(arrays "")
    set(table "")
    set(index 0)
    foreach(entry IN LISTS entries)
        string(REPLACE "|" ";" parts "${entry}")
        list(GET parts 0 type)
        list(GET parts 1 name)
        list(GET parts 2 path)
        file(SIZE "${path}" size)
        file(READ "${path}" hex HEX)
        string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," hex "${hex}")
        # Twenty bytes a line keeps the generated source readable for a compiler's messages.
        string(REGEX REPLACE "((0x..,){20})" "\\1\n    " hex "${hex}")
        # A trailing zero keeps every array non-empty and lets text resources be read as C text.
        string(APPEND arrays "const unsigned char kData${index}[] = {\n    ${hex}0x00};\n")
        string(APPEND table "    {\"${type}\", \"${name}\", kData${index}, ${size}},\n")
        math(EXPR index "${index} + 1")
    endforeach()
    file(WRITE "${NV_EMBED_OUT}.tmp"
"// Generated from the resource list of this module; do not edit.
#include \"platform/rtl/Resources.h\"

namespace {

${arrays}
const TResourceData kTable[] = {
${table}};

struct TRegistrar {
    TRegistrar() { RegisterModuleResources(kTable, kTable, ${index}); }
    ~TRegistrar() { UnregisterModuleResources(kTable, kTable); }
} registrar;

} // namespace
")
    file(COPY_FILE "${NV_EMBED_OUT}.tmp" "${NV_EMBED_OUT}" ONLY_IF_DIFFERENT)
    file(REMOVE "${NV_EMBED_OUT}.tmp")
    return()
endif()

set(NORVANTA_RESOURCES_SCRIPT ${CMAKE_CURRENT_LIST_FILE})

# The class of a form file's root object, read from its first "object Name: TClass" line.
function(_norvanta_form_class out path)
    file(STRINGS "${path}" heads REGEX "^[ \t]*(object|inherited|inline)[ \t]" LIMIT_COUNT 1)
    if(NOT heads MATCHES "^[ \t]*[A-Za-z]+[ \t]+([A-Za-z_][A-Za-z0-9_]*[ \t]*:[ \t]*)?([A-Za-z_][A-Za-z0-9_]*)")
        message(FATAL_ERROR "norvanta_embed_resources: ${path} holds no \"object Name: TClass\" line")
    endif()
    string(TOUPPER "${CMAKE_MATCH_2}" name)
    set(${out} "${name}" PARENT_SCOPE)
endfunction()

function(norvanta_embed_resources target)
    set(manifest "")
    set(files "")
    set(args ${ARGN})
    if(args AND "${args}" MATCHES "^FORMS(;|$)")
        list(POP_FRONT args)
        while(args AND NOT "${args}" MATCHES "^TYPE(;|$)")
            list(POP_FRONT args form)
            get_filename_component(form "${form}" ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
            if(NOT EXISTS "${form}")
                message(FATAL_ERROR "norvanta_embed_resources(${target}): no form file ${form}")
            endif()
            _norvanta_form_class(name "${form}")
            # A form file that comes to hold another class must be named anew.
            set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${form}")
            # Beside the form, the file it came from (FORMFILE), so that the reader's errors
            # name the file the developer edits: within the project, as the project names it.
            file(RELATIVE_PATH shown "${CMAKE_SOURCE_DIR}" "${form}")
            if(shown MATCHES "^\\.\\./")
                set(shown "${form}")
            endif()
            set(sourceFile ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources/${name}.formfile)
            file(CONFIGURE OUTPUT ${sourceFile} CONTENT "${shown}")
            list(APPEND args TYPE RCDATA NAME ${name} FILE "${form}"
                             TYPE FORMFILE NAME ${name} FILE "${sourceFile}")
        endwhile()
    endif()
    list(LENGTH args count)
    math(EXPR remainder "${count} % 6")
    if(NOT remainder EQUAL 0)
        message(FATAL_ERROR "norvanta_embed_resources(${target}): expected FORMS files, then TYPE t NAME n FILE f groups")
    endif()
    while(args)
        list(POP_FRONT args kw1 type kw2 name kw3 path)
        if(NOT kw1 STREQUAL "TYPE" OR NOT kw2 STREQUAL "NAME" OR NOT kw3 STREQUAL "FILE")
            message(FATAL_ERROR "norvanta_embed_resources(${target}): expected TYPE t NAME n FILE f, got ${kw1} ${kw2} ${kw3}")
        endif()
        get_filename_component(path "${path}" ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
        if(NOT EXISTS "${path}")
            message(FATAL_ERROR "norvanta_embed_resources(${target}): no file ${path}")
        endif()
        string(TOUPPER "${type}" type)
        string(APPEND manifest "${type}|${name}|${path}\n")
        list(APPEND files "${path}")
    endwhile()
    set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources)
    file(MAKE_DIRECTORY ${dir})
    file(CONFIGURE OUTPUT ${dir}/manifest.txt CONTENT "${manifest}")
    add_custom_command(
        OUTPUT ${dir}/Resources.cpp
        COMMAND ${CMAKE_COMMAND} -DNV_EMBED_MANIFEST=${dir}/manifest.txt
                -DNV_EMBED_OUT=${dir}/Resources.cpp -P ${NORVANTA_RESOURCES_SCRIPT}
        DEPENDS ${files} ${dir}/manifest.txt ${NORVANTA_RESOURCES_SCRIPT}
        COMMENT "Embedding resources into ${target}"
        VERBATIM)
    target_sources(${target} PRIVATE ${dir}/Resources.cpp)
endfunction()
