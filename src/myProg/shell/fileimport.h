// The file import: dropped, chosen or found files, firmware images and datasets alike.
#pragma once

#include "myProg/dataset/dataset.h"

#include <QString>

#include <optional>

// What the file import did with one file.
struct TFILE_IMPORT_RESULT {
    bool accepted = false;                      // recognised and taken: "ImportFile ... OK"
    std::optional<TDS_IMPORT_RESULT> dataset;   // the dataset import's result, when it ran
};

// Imports a file: a firmware image becomes current (with newerOnly only when its version is
// greater), a dataset goes to the dataset import when a device is connected. Writes
// "ImportFile "<path>" OK|FAILED" and plays the result sound. During a long operation the call
// only counts as its abort request.
bool FW_ImportFile(const QString& path, bool newerOnly, const TDATASET_OPT* options = nullptr);
// The same, with what the dataset import did (qrsflash import and the Dataset menu read it).
TFILE_IMPORT_RESULT FW_ImportFileResult(const QString& path, bool newerOnly, const TDATASET_OPT* options = nullptr);
// Files "QRS480V_FIRMWARE_G*.txt" below the work folder, last name first, newer ones only.
void FW_ScanFolder();

// The file dialog on the "Dataset" folder, then the general file import with the options.
bool DS_ImportDialog(const TDATASET_OPT& opt);

// Menu handlers of the Dataset menu's imports (each ends with the result sound).
void MM_DatasetImportSENSORClick();
void MM_DatasetImportSETUPClick();
