#pragma once
// Any picture Qt holds as the 24-bit bitmap the renderer and the views work
// on: a palette picture through its colour table, anything else converted by
// Qt; a picture with an alpha channel is first laid over white, each channel
// (c * a + 255 * (255 - a)) / 255 rounded to nearest. Raises EOutOfResources
// where the conversion cannot be held in memory.
#include "pixels/Graphics.h"

#include <QImage>

void ToBitmap24(const QImage& Picture, TBitmap& Bitmap);
