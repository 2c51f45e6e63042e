# The designer's side of the visual library: the component palette and RegisterComponents.
list(APPEND VCL_CONTROLS_SOURCES
    Palette.cpp
)
