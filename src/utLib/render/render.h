// The pictures of the logic drawn with Qt's painter, and the other desktop services of a program
// with a window system. Only the faces that show or write images link this library (the window
// program, the tests, the picture writer the command-line tool loads on demand); it is what brings
// the graphics libraries in.
#pragma once

#include "utLib/picture.h"

#include <QFont>
#include <QImage>
#include <QString>

class QPainter;

// The picture as an RGB image. Texts are drawn only in a GUI application (fonts need one); without
// it the picture keeps its cells, lines and colours.
QImage UI_RenderPicture(const TPicture& picture);
// The picture's operations on a painter that is already open (the window icon draws over its own).
void UI_PaintPicture(QPainter& painter, const TPicture& picture);
QFont UI_Font(const TFont& font);
// Writes the rendered picture in the image format ("BMP", "JPEG", "PNG").
bool UI_SavePicture(const TPicture& picture, const QString& path, const char* format);

// Largest point size 63..6 at which text fits into maxWidth x maxHeight pixels; 5 when none.
int GUI_FitFontSize(const QString& text, const QFont& font, int maxWidth, int maxHeight);
// Saves by the upper-cased extension: ".BMP", ".JPG"/".JPEG", ".PNG"; false otherwise.
bool FIL_SaveImage(const QString& path, const QImage& image);

// Installs the desktop services (utLib/desktop.h) drawn from this library and the running
// application: text measurement, picture files, the palette, the desktop's opener.
void UI_InstallRenderer();
