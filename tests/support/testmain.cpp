// Shared main of the test programs: a QApplication on the offscreen platform, so window tests and
// headless unit tests run the same way (also while the build lists the tests, without a display),
// with the desktop services of the window program (text measured, pictures drawn and written),
// and a work folder of its own.
#include "testchild.h"
#include "utLib/render/render.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
TTestChildMain registeredChild = nullptr;
}

bool TEST_RegisterChildMain(TTestChildMain childMain)
{
    registeredChild = childMain;
    return true;
}

int main(int argc, char** argv)
{
    if (registeredChild && !qEnvironmentVariableIsEmpty("QRS_TEST_CHILD"))
        return registeredChild(argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#ifdef QRS_TEST_FONT_FOLDER
    // Off screen, Qt for Windows draws only with the fonts of one folder (it ships none); under
    // Wine no QT_ variable of the build machine reaches the program, so the main names the folder.
    if (qEnvironmentVariableIsEmpty("QT_QPA_FONTDIR"))
        qputenv("QT_QPA_FONTDIR", QRS_TEST_FONT_FOLDER);
#endif
    // A runtime folder of each test program's own: the bridge holds of tests running side by
    // side never meet.
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        static QTemporaryDir runtimeDir;
        QFile::setPermissions(runtimeDir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", runtimeDir.path().toLocal8Bit());
    }
    // A program of the build tree works in the source folder; the tests' programs, and the
    // programs they start, keep their settings and datasets in a folder of their own.
    static QTemporaryDir workFolder;
    if (qEnvironmentVariableIsEmpty("QRS_WORK_FOLDER"))
        qputenv("QRS_WORK_FOLDER", workFolder.path().toLocal8Bit());
    QApplication app(argc, argv);
    UI_InstallRenderer();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
