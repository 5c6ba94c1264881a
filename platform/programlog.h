// The program's log (platform layer): one line per event that the user is not told about at
// the time but that someone looking into a problem needs (a failed request to the online
// service and why). Lines go to korvel.log in the user's state folder
// ($XDG_STATE_HOME/korvel, else ~/.local/state/korvel), outside the shop's folder and its
// backups, each with its date and time, and to the standard error.
#pragma once

#include <QString>

void writeProgramLog(const QString& line);
// The file the lines go to.
QString programLogPath();
