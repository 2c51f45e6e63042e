list(APPEND RTL_RUNTIME_SOURCES
    SysUtils.cpp
    Files.cpp
    FormatFloat.cpp
    Streams.cpp
    FileStream.cpp
    ReverseLines.cpp
    List.cpp
    Strings.cpp
    DelimitedText.cpp
    StringList.cpp
    MainLoop.cpp
    Thread.cpp
    VersionInfo.cpp
    DateUtils.cpp
    DateFormat.cpp
    IniFiles.cpp
)
