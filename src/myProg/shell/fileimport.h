// The file import: dropped, chosen or found files, firmware images and datasets alike.
#pragma once

#include <QString>

struct TDATASET_OPT;

// Imports a file: a firmware image becomes current (with newerOnly only when its version is
// greater), a dataset goes to the dataset import when a device is connected. Writes
// "ImportFile "<path>" OK|FAILED" and plays the result sound. During a long operation the call
// only counts as its abort request.
bool FW_ImportFile(const QString& path, bool newerOnly, const TDATASET_OPT* options = nullptr);
// Files "QRS480V_FIRMWARE_G*.txt" below the work folder, last name first, newer ones only.
void FW_ScanFolder();

// The file dialog on the "Dataset" folder, then the general file import with the options.
bool DS_ImportDialog(const TDATASET_OPT& opt);

// Menu handlers of the Dataset menu's imports (each ends with the result sound).
void MM_DatasetImportSENSORClick();
void MM_DatasetImportSETUPClick();
