// The sample files shipped with the tool (a bridge EEPROM template, a firmware file of the
// previous version): where they lie in an installed tool and in a development tree.
#pragma once

#include <QString>

inline constexpr const char* CLI_BridgeTemplateName = "QRS480V_bridge_template.txt";

// The path of a sample file: the installed samples folder (<prefix>/share/varnoluxe/samples next
// to the program's bin folder, or the samples folder beside the program where one folder holds
// the whole tool), else the source tree's resources/samples; the bare name when none holds it.
QString CLI_SampleFile(const QString& name);
