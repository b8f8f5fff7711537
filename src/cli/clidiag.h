// Why a command reached no device: what the connection search saw and what each candidate did.
// A technician reads it on standard error (or as "candidate" and "answers" JSON events) and the
// protocol log keeps the same lines.
#pragma once

#include "cli/clilink.h"

#include <QString>
#include <QStringList>

// One bridge on the bus as the search judges it.
struct TCLI_CANDIDATE {
    QString name;      // USB:[serial] description, or the given port
    QString verdict;   // "the device's bridge", "held by another program", ...
};

// Every bridge the driver lists, and the given port when there is one, with what is wrong with
// each. Opens each bridge for a moment, so no driver port may be open.
QList<TCLI_CANDIDATE> CLIDIAG_Candidates(const TCLI_LINK_ARGS& opts);

// With the link open and no usable identity: a few identity requests, and a text of what came
// back ("silent", "bad frames: 3 of 3 (wrong checksum)", "answers after 820 ms, later than ...").
QString CLIDIAG_Answers();

// After the connection search gave no identified device: reports the candidates (and, with the
// link open, the answers), closes the link and returns the exit status (NODEVICE or NOANSWER).
int CLIDIAG_NoDevice(TCliLink& link);
