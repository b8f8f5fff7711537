// The picture writer of qrsflash: the graphics libraries are loaded only by a command that writes
// a picture (icsp-id --map, a recovery's register map), from the module next to the program or in
// the package's library folder.
#pragma once

// Installs the writer as the desktop's picture service where there is none; nothing is loaded
// until it is used.
void CLI_InstallPictureWriter();
