# Install step: splits each installed file's debug information into .debug/<file>.debug beside
# it and strips the file, leaving a debug link that gdb follows. Run by cmake --install with
#   NV_SPLIT_FILES  the files, relative to the install prefix
#   NV_OBJCOPY      objcopy
# A file stripped by an earlier install (it has its debug link) is left as it is.
set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
foreach(file IN LISTS NV_SPLIT_FILES)
    set(path "${root}/${file}")
    if(NOT EXISTS "${path}" OR IS_SYMLINK "${path}")
        continue()
    endif()
    # Installed before and up to date: stripped already, its debug file is the one to keep.
    file(STRINGS "${path}" link REGEX "^\\.gnu_debuglink$" LIMIT_COUNT 1)
    if(link)
        continue()
    endif()
    get_filename_component(dir "${path}" DIRECTORY)
    get_filename_component(name "${path}" NAME)
    file(MAKE_DIRECTORY "${dir}/.debug")
    set(debug "${dir}/.debug/${name}.debug")
    execute_process(COMMAND "${NV_OBJCOPY}" --only-keep-debug "${path}" "${debug}"
                    RESULT_VARIABLE failed)
    if(NOT failed)
        execute_process(COMMAND "${NV_OBJCOPY}" --strip-unneeded "${path}" RESULT_VARIABLE failed)
    endif()
    if(NOT failed)
        execute_process(COMMAND "${NV_OBJCOPY}" --add-gnu-debuglink=.debug/${name}.debug "${path}"
                        WORKING_DIRECTORY "${dir}" RESULT_VARIABLE failed)
    endif()
    if(failed)
        message(FATAL_ERROR "Cannot split the debug information of ${path}")
    endif()
    message(STATUS "Stripped: ${path} (debug information in ${debug})")
endforeach()
