// A whole update in process, on virtual time, against a simulated stick that
// answers and re-enumerates at once: what it takes is the job's fixed pauses
// alone, which its pause ledger lists. The update benchmarks and the floor's
// test take their pause floor from it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "firmware/embedded_files.h"
#include "jobs/port_search.h"
#include "ui/update_rig.h"

namespace lx70::testing {

// The set at its delivered sizes: each file of the small set repeated up to
// the size of the delivered one.
inline std::map<std::string, Bytes> DeliveredSizeSet() {
  std::map<std::string, Bytes> set = SmallImageSet();
  for (const EmbeddedFile& f : kEmbeddedFiles) {
    auto it = set.find(std::string(f.fileName));
    if (it == set.end()) continue;
    Bytes grown;
    while (grown.size() < f.deliveredSize) grown.insert(grown.end(), it->second.begin(), it->second.end());
    grown.resize(f.deliveredSize);
    it->second = grown;
  }
  return set;
}

// Every answer at once and every try successful at once: no NV item is
// inactive (whose read the backup retries), the ports are gone and back
// within a millisecond of a reset (the job's first look after its pause
// finds them; at 0 the stick would not leave the bus at all).
inline StickConfig InstantStick() {
  StickConfig config;
  config.answerLatencyMs = 0;
  config.streamWriteLatencyMs = 0;
  config.atLatencyMs = 0;
  config.vanishAfterMs = 1;
  config.reappearAfterMs = 1;
  config.inactiveItems.clear();
  return config;
}

struct InstantUpdate {
  bool passed = false;  // the job succeeded and the flash holds the set
  std::shared_ptr<PauseLedger> pauses;  // line 1's ledger is the run's
  std::uint64_t virtualMs = 0;
};

// The job on line 1; with searchFirst the port search's first round
// identifies the stick before, as in the whole product.
inline InstantUpdate RunInstantUpdate(const std::map<std::string, Bytes>& set, FaultScript faults = {},
                                      bool searchFirst = false) {
  auto rig = std::make_unique<UpdateRig>(InstantStick(), std::move(faults), set);
  JobEnvironment& env = rig->view->Environment();
  const std::uint64_t start = rig->clock.NowMs();
  if (searchFirst) {
    rig->PrepareLineOnePaths();
    SearchGate gate;
    SearchRounds rounds;
    StartPortSearch(env, 0);
    if (!SearchRound(env, 0, gate, rounds)) return {};
    rig->doc->Line(0).running.store(1);
  } else {
    rig->PrepareLineOne();
  }
  const int ok = RunDownloadJob(env, 0);
  InstantUpdate result;
  result.virtualMs = rig->clock.NowMs() - start;
  result.passed = ok == 1 && rig->stick.Judge(ExpectedFlash(set)).Passed();
  result.pauses = env.pauses;
  return result;
}

}  // namespace lx70::testing
