// One of each platform interface, handed to the application at start-up.
// Nothing here owns anything: the front end keeps the implementations alive
// for the whole run.
#pragma once

namespace lx70 {

class Clock;
class SerialDevices;
class Registry;
class FileSystem;
class Resources;
class Processes;
class Libraries;
class InstanceLock;
class Locale;
class JobGuards;

struct Platform {
  Clock* clock = nullptr;
  SerialDevices* serial = nullptr;
  Registry* registry = nullptr;
  FileSystem* files = nullptr;
  Resources* resources = nullptr;
  Processes* processes = nullptr;
  Libraries* libraries = nullptr;
  InstanceLock* instances = nullptr;
  Locale* locale = nullptr;
  JobGuards* guards = nullptr;  // may stay null: no guards
};

}  // namespace lx70
