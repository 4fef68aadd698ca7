/*
 * Keeps process-wide registries that the probe list reads: command runners by number, one optional
 * serial-number operation, one optional SDI-12 list runner and one configuration saver.
 * Registering an empty callable removes the entry rather than storing it, so no Find returns a
 * pointer to an empty function. The pointers point at the stored entries, so a later registration
 * or clear changes what they see.
 */
#include "kit/Operations.h"

#include <map>
#include <optional>

namespace kit {

namespace {
// Each registry is a function-local static, built on its first use.
std::map<int, OperationRunner>& runners() {
  static std::map<int, OperationRunner> map;
  return map;
}
std::optional<TSerialNumberOperation>& serialNumber() {
  static std::optional<TSerialNumberOperation> op;
  return op;
}
ConfigurationSaver& configSaver() {
  static ConfigurationSaver saver;
  return saver;
}
std::optional<Sdi12ListRunner>& sdi12() {
  static std::optional<Sdi12ListRunner> runner;
  return runner;
}
}  // namespace

// A second registration of the same command replaces the first.
void RegisterOperation(int command, OperationRunner runner) {
  if (runner)
    runners()[command] = std::move(runner);
  else
    runners().erase(command);
}

void RegisterSerialNumberOperation(TSerialNumberOperation operation) {
  if (operation.open)
    serialNumber() = std::move(operation);
  else
    serialNumber().reset();
}

const OperationRunner* FindOperation(int command) {
  auto it = runners().find(command);
  return it == runners().end() ? nullptr : &it->second;
}

std::vector<int> RegisteredOperations() {
  std::vector<int> commands;
  commands.reserve(runners().size());
  for (const auto& [command, runner] : runners()) commands.push_back(command);
  return commands;
}

const TSerialNumberOperation* FindSerialNumberOperation() { return serialNumber() ? &*serialNumber() : nullptr; }

void RegisterSdi12ProbeList(Sdi12ListRunner runner) {
  if (runner)
    sdi12() = std::move(runner);
  else
    sdi12().reset();
}

const Sdi12ListRunner* FindSdi12ProbeList() { return sdi12() ? &*sdi12() : nullptr; }

void SetConfigurationSaver(ConfigurationSaver saver) { configSaver() = std::move(saver); }

// Without an installed saver this returns false and calls nothing.
bool SaveConfiguration(const TConfiguration& config) { return configSaver() && configSaver()(config); }

// The configuration saver survives this; only an empty SetConfigurationSaver removes it.
void ClearOperations() {
  runners().clear();
  serialNumber().reset();
  sdi12().reset();
}

}  // namespace kit
