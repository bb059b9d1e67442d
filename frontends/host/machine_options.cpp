#include "frontends/host/machine_options.h"

#include <cstdio>
#include <string>
#include <utility>

namespace host {

std::optional<pc::DosDateTime> ParseDosClock(std::string_view text) {
  // A NUL would end the text for sscanf and leave what follows it unread.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  const std::string terminated(text);
  pc::DosDateTime t;
  char tail = 0;
  if (std::sscanf(terminated.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &t.year, &t.month, &t.day,
                  &t.hour, &t.minute, &t.second, &tail) != 6)
    return std::nullopt;
  if (t.year < 1980 || t.year > 2099 || t.month < 1 || t.month > 12 || t.day < 1 ||
      t.day > pc::DaysInMonth(t.year, t.month) || t.hour < 0 || t.hour > 23 || t.minute < 0 ||
      t.minute > 59 || t.second < 0 || t.second > 59)
    return std::nullopt;
  return t;
}

std::optional<pc::Adapter> AdapterByName(std::string_view name) {
  static constexpr std::pair<std::string_view, pc::Adapter> kAdapters[] = {
      {"vga", pc::Adapter::VgaColor},     {"vga-mono", pc::Adapter::VgaMono},
      {"mcga", pc::Adapter::McgaColor},   {"ega", pc::Adapter::EgaColor},
      {"ega-mono", pc::Adapter::EgaMono}, {"cga", pc::Adapter::Cga},
      {"mda", pc::Adapter::Mda}};
  for (const auto& [adapter_name, adapter] : kAdapters)
    if (adapter_name == name) return adapter;
  return std::nullopt;
}

}  // namespace host
