list(APPEND VCL_CONTROLS_SOURCES
    Controls.cpp
    WinControl.cpp
    Forms.cpp
    FormPaint.cpp
    Screen.cpp
    Application.cpp
    HeadlessBackend.cpp
    StdCtrls.cpp
    ListBox.cpp
    Image.cpp
    Timer.cpp
    ListItems.cpp
    ListView.cpp
)
