// Modules: shared libraries loaded at run time, each with a 32-bit handle and
// the resource table the resource compiler linked into it.
#include <dlfcn.h>

#include <cstring>

#include "state.h"

using namespace pm::detail;

namespace {

const PmResourceTable* TableOf(void* dl) {
  auto* table = static_cast<const PmResourceTable*>(dlsym(dl, PM_RESOURCE_SYMBOL));
  if (!table || table->magic != PM_RESOURCE_MAGIC) return nullptr;
  return table;
}

const PmResourceTable* ResourcesOf(HMODULE hmod) {
  if (hmod == NULLHANDLE) {
    // The program's own resources, if it carries any.
    static void* self = dlopen(nullptr, RTLD_NOW);
    return self ? TableOf(self) : nullptr;
  }
  auto& modules = S().modules;
  auto it = modules.find(hmod);
  return it == modules.end() ? nullptr : it->second.resources;
}

// Reads one string out of its bundle; false when the bundle lacks it or is
// malformed.
bool StringFromBundle(std::span<const uint8_t> bundle, ULONG index, std::string_view* out) {
  size_t at = 2;  // past the code page
  for (ULONG i = 0; i <= index; ++i) {
    if (at >= bundle.size()) return false;
    size_t length = bundle[at];  // counts the terminator
    if (length == 0 || at + 1 + length > bundle.size()) return false;
    if (i == index) {
      *out = std::string_view(reinterpret_cast<const char*>(bundle.data() + at + 1), length - 1);
      return true;
    }
    at += 1 + length;
  }
  return false;
}

}  // namespace

namespace pm {

HMODULE LoadModule(const std::string& path, std::string* error) {
  return Guarded<HMODULE>(NULLHANDLE, [&]() -> HMODULE {
    void* dl = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!dl) {
      if (error) {
        const char* why = dlerror();
        *error = why ? why : "cannot be loaded";
      }
      return NULLHANDLE;
    }
    State& s = S();
    for (auto& [handle, module] : s.modules) {
      if (module.dl == dl) {
        dlclose(dl);  // dlopen counted a use of its own; ours is the count
        ++module.uses;
        return handle;
      }
    }
    Module module;
    module.handle = s.nextModule++;
    module.dl = dl;
    module.path = path;
    module.uses = 1;
    module.resources = TableOf(dl);
    s.modules.emplace(module.handle, module);
    return module.handle;
  });
}

void* QueryProcAddr(HMODULE hmod, const char* name) {
  auto& modules = detail::S().modules;
  auto it = modules.find(hmod);
  if (it == modules.end() || !name) return nullptr;
  return dlsym(it->second.dl, name);
}

bool FreeModule(HMODULE hmod) {
  auto& modules = detail::S().modules;
  auto it = modules.find(hmod);
  if (it == modules.end()) return false;
  if (--it->second.uses == 0) {
    dlclose(it->second.dl);
    modules.erase(it);
  }
  return true;
}

std::optional<std::span<const uint8_t>> FindResource(HMODULE hmod, ULONG type, ULONG id) {
  const PmResourceTable* table = ResourcesOf(hmod);
  if (!table) return std::nullopt;
  for (uint32_t i = 0; i < table->count; ++i) {
    const PmResourceEntry& e = table->entries[i];
    if (e.type == type && e.id == id) return std::span<const uint8_t>(e.data, e.size);
  }
  return std::nullopt;
}

}  // namespace pm

extern "C" {

LONG WinLoadString(HAB hab, HMODULE hmod, ULONG id, LONG cchMax, PSZ pchBuffer) {
  if (!pchBuffer || cchMax <= 0) return 0;
  pchBuffer[0] = '\0';
  if (!IsAnchor(hab)) return 0;
  if (hmod != NULLHANDLE && !S().modules.count(hmod)) return 0;
  auto bundle = pm::FindResource(hmod, RT_STRING, id / PM_STRINGS_PER_BUNDLE + 1);
  std::string_view text;
  if (!bundle || !StringFromBundle(*bundle, id % PM_STRINGS_PER_BUNDLE, &text)) return 0;
  size_t n = std::min<size_t>(text.size(), static_cast<size_t>(cchMax) - 1);
  std::memcpy(pchBuffer, text.data(), n);
  pchBuffer[n] = '\0';
  return static_cast<LONG>(n);
}

}  // extern "C"
