list(APPEND RTL_RUNTIME_SOURCES
    SysUtils.cpp
    Files.cpp
    FormatFloat.cpp
    Streams.cpp
    FileStream.cpp
    List.cpp
    Strings.cpp
    DelimitedText.cpp
    StringList.cpp
    MainLoop.cpp
    Thread.cpp
    VersionInfo.cpp
)
# Units still being written join the list as soon as their source exists.
foreach(unit DateUtils.cpp DateFormat.cpp IniFiles.cpp)
    if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/${unit})
        list(APPEND RTL_RUNTIME_SOURCES ${unit})
    endif()
endforeach()
