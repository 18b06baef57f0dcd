// Test access to the process-wide moniker-completion map, which nothing in
// the library fills with more than one entry per ID: tests enter entries
// directly to reach the choices between several.
#pragma once

#include "KWIM.h"

// Adds a copy of k under its primary GUID, after the entries already there.
void vxCompletionTestAdd(const KWIM& k);
// Empties the map.
void vxCompletionTestReset();
