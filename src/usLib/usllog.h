// Notes of the link unit for the protocol log (problems a technician must see, such as a bridge
// whose EEPROM does not allow CBUS bit-bang); the link log of serobj has its own formats.
#pragma once

#include <QString>

void USL_Note(const QString& line);
