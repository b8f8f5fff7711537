// What the environment probe takes from the system, one implementation per platform:
// envfacts_posix.cpp (/proc, /sys, the C library, the XDG folders) and envfacts_win.cpp (the
// Win32 sources). The machine facts of env.h (ENV_WindowsName, ENV_IsWow64, ENV_VolumeSerial,
// ENV_MacAddresses, ENV_UserName) are defined there as well.
#pragma once

#include "utLib/env.h"

// Full path of the running program's file (before a QCoreApplication exists).
QString ENVF_RunningProgram();
// The system's location of a special folder, without trailing separator.
QString ENVF_SpecialFolder(TENV_FOLDER folder);
// 0..6 of ENV_DriveTypeList for the volume the folder lies on.
int ENVF_DriveType(const QString& folder);
// The user's default locale number and three-letter language code.
void ENVF_SystemLocale(quint16& lcid, QString& code);
// The version information of a program file; ownProgram: the running program's file.
bool ENVF_FileVersion(const QString& path, const QString& ownProgram, TENV_FILE_VERSION& version);
// True when the system has a sound output.
bool ENVF_SoundOutput();
