#include "ui/backends.h"

namespace ui {

const BackendEntry* FindBackend(std::string_view name) {
  for (const BackendEntry* entry : Backends()) {
    if (entry->name == name) return entry;
  }
  return nullptr;
}

const BackendEntry* WindowedBackend() {
  for (const BackendEntry* entry : Backends()) {
    if (entry->windows) return entry;
  }
  return nullptr;
}

std::string BackendNames() {
  std::span<const BackendEntry* const> list = Backends();
  std::string names;
  for (size_t i = 0; i < list.size(); ++i) {
    if (i > 0) names += i + 1 == list.size() ? " or " : ", ";
    names += list[i]->name;
  }
  return names;
}

}  // namespace ui
