// The table of the program's embedded files, placed in the program with
// .incbin by the generated library lx70_embedded. Only front ends link that
// library (22 MB of images); tests hand TableResources their own tables.
//
// Threads: any; the table and its bytes are read-only and live for the
// whole run.
#pragma once

#include <span>

#include "platform/resources_table.h"

namespace lx70 {

// One row per embedded file: type "SOURCEMBN", resource id, bytes, size.
std::span<const EmbeddedResource> EmbeddedResourceTable();

}  // namespace lx70
