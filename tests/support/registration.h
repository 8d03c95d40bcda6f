// Registering the module as a host does, and finding its two exports.
#pragma once

#include <quvoplug.h>

namespace quvo::test {

PFN_INITIALIZEPLUGIN PluginInitializer(HMODULE module);
PFN_PLUGINENTRY PluginEntry(HMODULE module);

// A registration record as a host hands it over: every byte a marker, so
// that a write by the module shows, but the anchor block and the module.
void PrepareRegistration(PluginRegistration& record, HMODULE module);

struct Registration {
  LONG result = -1;  // what InitilizePlugin returned
  PluginRegistration* record = nullptr;
};
// A prepared record registered through the module's export. The record is
// kept to the end of the program, as a host keeps it while the module stays
// loaded, so that the settings it points at stay reachable.
Registration RegisterPlugin(HMODULE module);
// Keeps a copy of a record registered another way, for the same reason.
void KeepRegistration(const PluginRegistration& record);

}  // namespace quvo::test
