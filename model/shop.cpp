// PLACEHOLDER: descriptors and modules of this group are being written.
#include "modules.h"

void registerConfigTables() {}
void unregisterConfigTables() {}
void registerSettingTable() {}
void unregisterSettingTable() {}
void registerEmployeeTable() {}
void unregisterEmployeeTable() {}
void registerBusinessTimeTable() {}
void unregisterBusinessTimeTable() {}
