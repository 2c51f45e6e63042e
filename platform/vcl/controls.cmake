list(APPEND VCL_CONTROLS_SOURCES
    Controls.cpp
    WinControl.cpp
    Forms.cpp
    FormPaint.cpp
    PaintRegion.cpp
    PaintPacer.cpp
    Screen.cpp
    Application.cpp
    Dialogs.cpp
    HeadlessBackend.cpp
    StdCtrls.cpp
    ListBox.cpp
    ScrollBar.cpp
    ScrollingList.cpp
    Image.cpp
    Timer.cpp
    ListItems.cpp
    ListView.cpp
)

# Real windows on an X server when Xlib is there; the headless display needs nothing.
find_package(X11)
if(X11_FOUND)
    list(APPEND VCL_CONTROLS_SOURCES X11Backend.cpp X11Events.cpp)
    list(APPEND VCL_CONTROLS_PRIVATE_LINKS X11::X11)
    set_source_files_properties(Application.cpp PROPERTIES COMPILE_DEFINITIONS NORVANTA_HAVE_X11)
endif()
