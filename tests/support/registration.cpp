/*
 * Looks up a plugin module's exports by name and registers it with a marker-filled record.
 * RegisterPlugin prepares the record, calls the initializer and moves the record into a list that
 * lasts until the program ends; KeepRegistration adds a copy to that list.
 */
#include "registration.h"

#include <pmhost.h>

#include <cstring>
#include <memory>
#include <vector>

#include "test_env.h"

namespace quvo::test {

namespace {

// Never destroyed, so the records stay reachable to the last.
std::vector<std::unique_ptr<PluginRegistration>>& Kept() {
  static auto& all = *new std::vector<std::unique_ptr<PluginRegistration>>;
  return all;
}

}  // namespace

PFN_INITIALIZEPLUGIN PluginInitializer(HMODULE module) {
  return reinterpret_cast<PFN_INITIALIZEPLUGIN>(pm::QueryProcAddr(module, "InitilizePlugin"));
}

PFN_PLUGINENTRY PluginEntry(HMODULE module) {
  return reinterpret_cast<PFN_PLUGINENTRY>(pm::QueryProcAddr(module, "PluginEntryPoint"));
}

void PrepareRegistration(PluginRegistration& record, HMODULE module) {
  // Filled first, since filling later would wipe out the two real fields.
  std::memset(&record, 0xA5, sizeof record);
  record.anchor = Anchor();
  record.module = module;
}

Registration RegisterPlugin(HMODULE module) {
  auto record = std::make_unique<PluginRegistration>();
  PrepareRegistration(*record, module);
  Registration registration;
  registration.record = record.get();
  // Without the export, result stays -1, yet the record is still kept and returned.
  if (const PFN_INITIALIZEPLUGIN initialize = PluginInitializer(module))
    registration.result = initialize(record.get());
  // Moving the unique_ptr does not move the record, so registration.record stays valid even as the
  // list grows.
  Kept().push_back(std::move(record));
  return registration;
}

void KeepRegistration(const PluginRegistration& record) {
  Kept().push_back(std::make_unique<PluginRegistration>(record));
}

}  // namespace quvo::test
