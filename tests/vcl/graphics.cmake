list(APPEND VCL_GRAPHICS_TESTS
    Canvas_test.cpp
    CanvasStateSaver_test.cpp
    Bitmap_test.cpp
    Raster_test.cpp
)
