list(APPEND VCL_GRAPHICS_SOURCES
    Colors.cpp
    GraphicsObjects.cpp
    Raster.cpp
    TextRenderer.cpp
    BmpFile.cpp
    BmpEncode.cpp
    Bitmap.cpp
    BitmapFiles.cpp
    Canvas.cpp
    CanvasStateSaver.cpp
    CanvasText.cpp
    Picture.cpp
)
