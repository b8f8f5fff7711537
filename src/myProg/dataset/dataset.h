// Dataset files: exporting the device's parameters into a text file in the "Dataset" folder and
// importing settings or a sensor curve from such a file back into the device. Both run as long
// operations in the busy view and report through DS_Line into the protocol log and MMO_FirmLog.
#pragma once

#include "myProg/dataset/prmtable.h"

#include <QString>
#include <QStringList>

constexpr const char* DS_FileVersion = "2022";
constexpr const char* DS_HeaderTag = "QRS480V parameter list";
constexpr const char* DS_ColumnLine = "Index,ID,Flags,Value_num,Value_txt,Name,Unit";
constexpr const char* DS_FilePrefix = "QRS480V_PRM_";
constexpr const char* DS_FileMask = "QRS480V_PRM_*.txt";
constexpr const char* DS_FilterName = "QRS480V param files";
// Error code of a table entry the device counted but did not deliver (the reply was not the one
// asked for); a missing reply reports the exchange's result code instead.
constexpr qint32 DS_MissingError = 902;
// The busy view's ABORT (or a lost link) stopped the run between two objects.
constexpr qint32 DS_InterruptedError = 910;

// What the last export did (the command-line tool and tests read it).
struct TDS_STATE {
    QString lastFile;          // path of the last dataset file written
    int exported = 0;          // parameter lines of the last export's file
    bool fileFailed = false;   // its file could not be claimed or written (the device is not at fault)
};
extern TDS_STATE dsState;
void DS_Reset();

// One line to the protocol log and to MMO_FirmLog.
void DS_Line(const QString& text);

// The plain file's lines (header, column line, one line per parameter) from descriptors.
QString DS_HeaderLine(quint32 serial, const QDateTime& when);
QString DS_ParamLine(int index, const TPRM_DATA& p);
// The protected form of a finished line list: stamped, enciphered, Base64-wrapped.
QStringList DS_Protect(const QStringList& lines);

// Exports the selected sections. An empty outputPath names the file in the "Dataset" folder;
// otherwise the file is written there (an existing file is never overwritten).
bool DS_Export(const TDATASET_OPT& opt, const QString& outputPath = QString());

// How an import ended, from the best to the worst; a later one overrides an earlier one.
enum class TDS_IMPORT_OUTCOME {
    Imported,         // every line of the selection was written ("result:OK")
    LinesFailed,      // lines out of range, unknown to the device, cut off or not taken by it
    NothingWritten,   // a value the device would refuse, or an ID given twice: no line was written
    Interrupted,      // ABORT or a lost link while the lines were checked: no line was written
    WrongVersion,     // no file version, or one older than DS_FileVersion: nothing was sent
};

// What an import did: the front ends decide their messages and exit codes from it.
struct TDS_IMPORT_RESULT {
    TDS_IMPORT_OUTCOME outcome = TDS_IMPORT_OUTCOME::Imported;
    int imported = 0;
    int skipped = 0;
    QString reason;    // the first trouble of the outcome, as the log says it ("" when imported)
    bool ok() const { return outcome == TDS_IMPORT_OUTCOME::Imported; }
};

// Writes the values of a dataset file's lines (plain form) into the connected device.
// lastLineCut: the file ended inside its last line, which is then trouble, not a value.
TDS_IMPORT_RESULT DS_Import(const QStringList& lines, const TDATASET_OPT& opt, bool lastLineCut = false);

// The file version a header line declares ("" when none).
QString DS_FileVersionOf(const QString& headerLine);

// Menu handlers of the Dataset menu (each ends with the result sound).
void MM_DatasetExportClick();

// Section selections of the menu entries.
TDATASET_OPT DS_AllSections();
TDATASET_OPT DS_SensorCurveOnly();
TDATASET_OPT DS_SetupOnly();
