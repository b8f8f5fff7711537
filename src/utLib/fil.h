// Files and folders: existence, creation, recursive search, cleaning of the temporary folder,
// safe and unique time-stamped names, opening in the desktop, resources and image saving.
// Folder texts end with "/".
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// Appends "/" unless the text is empty or ends with one.
QString FIL_Slash(const QString& folder);

bool FIL_FolderExists(const QString& path);
bool FIL_ForceFolder(const QString& path);
int FIL_PathDepth(const QString& folder);   // number of "/" (trailing one added); 0 below 4 chars

// Called every progressInterval entries with the count so far; true stops the search.
using TFIL_PROGRESS = std::function<bool(int count)>;
// Subfolders first (depth - 1 each, negative = unlimited), then the matching files of the folder
// as full paths, sorted by name. Masks use "*" and "?" and match case-insensitively; "*.*" is
// every file. Symbolic links to folders are not followed.
int FIL_Find(const QString& folder, const QString& mask, QStringList& list, bool& stop,
             int maxCount, int progressInterval, const TFIL_PROGRESS& progress, bool clearFirst,
             int depth);
int FIL_FindFiles(const QString& folder, const QString& mask, QStringList& list, int maxCount,
                  int depth);

bool FIL_DeleteIfExists(const QString& path);
// Deletes the matching files below the folder when there are at most limit (limit <= 0: any
// number). Refuses roots and every folder that is not the program's temporary folder or inside it.
int FIL_CleanFolder(const QString& folder, const QString& mask, int limit);

// What the program itself writes into its temporary folder: its own files ("_" names) and the
// folders of --all's children with what they hold. Deletes them when there are at most limit
// files, and the children's folders that are then empty; the same refusals as FIL_CleanFolder.
int FIL_CleanOwnFiles(const QString& folder, int limit);
QString FIL_StripExt(const QString& fileName);
// folder + name + extension, with separators, ":" and control characters taken out of name and
// extension and the characters * ? " < > | out of the whole path.
QString FIL_SafePath(const QString& folder, const QString& name, const QString& extension);
// folder + prefix + "_" + yyyymmddhhmmss + letter + extension, for the first letter whose file does
// not exist. After "Z" the letters continue as "ZA".."ZZ", "ZZA".. so an existing file is never
// returned (and the names still sort in the order they were made); "" only when none is free.
// The folder is created when missing; when that fails the fallback folder is used.
QString FIL_UniqueStampedName(const QString& fallbackFolder, const QString& folder,
                              const QString& extension, const QString& prefix);
// The same name, taken by creating it (empty) exclusively, so parallel writers never share one;
// "" when no file could be created. The caller writes the file or deletes it.
QString FIL_ClaimStampedName(const QString& fallbackFolder, const QString& folder,
                             const QString& extension, const QString& prefix);
// The first stamped name that claim takes (Taken); Exists moves on to the next letter, Refused
// ends the search with "".
enum class TFIL_CLAIM { Taken, Exists, Refused };
QString FIL_ClaimStampedName(const QString& fallbackFolder, const QString& folder, const QString& extension,
                             const QString& prefix, const std::function<TFIL_CLAIM(const QString& path)>& claim);

// Opens a folder or a file in the desktop (file manager, associated program) when it exists.
bool FIL_OpenFolder(const QString& folder);
bool FIL_OpenFile(const QString& path);
// Replaces the desktop opener (tests, the console); nullptr restores it.
void FIL_SetOpenHook(std::function<bool(const QString& path)> hook);

// A raw-data resource: ":/<name>", else the first resource file whose name without extension is
// <name>. With lines, its text (byte-order-mark detection) is split into them and at least one
// line is required.
bool FIL_LoadResource(const QString& name, QStringList* lines = nullptr);
// The resource's bytes; empty when it does not exist.
QByteArray FIL_ResourceData(const QString& name);

