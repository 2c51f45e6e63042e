list(APPEND VCL_GRAPHICS_SOURCES
    Colors.cpp
)
