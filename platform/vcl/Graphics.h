// Everything for drawing: colours, fonts, pens, brushes, bitmaps, canvases and pictures.
#pragma once

#include "platform/vcl/Bitmap.h"
#include "platform/vcl/Canvas.h"
#include "platform/vcl/CanvasStateSaver.h"
#include "platform/vcl/Colors.h"
#include "platform/vcl/Geometry.h"
#include "platform/vcl/GraphicsObjects.h"
#include "platform/vcl/Picture.h"
