// The one entry of the picture writer module (see ../CMakeLists.txt).
#include "utLib/render/render.h"

extern "C" __attribute__((visibility("default"))) bool qrsSavePicture(const TPicture& picture, const QString& path,
                                                                      const char* format)
{
    return UI_SavePicture(picture, path, format);
}
