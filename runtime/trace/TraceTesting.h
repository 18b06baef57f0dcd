// Test access to the process-wide trace state: the switches that nothing in
// the system sets, put where tests can reach them.
#pragma once

#include <cstdint>

// Closes the trace file, deletes the trace mutex and puts every trace setting
// back to its value at load (level 0, mask 4, threshold 0, no path, guard not
// tripped, no hook, the real free-space query).
void vxTraceTestReset();

// Installs the initialisation hook that vxGetTraceLevel calls; null removes it.
void vxTraceTestSetInitHook(void (*hook)());

// Replaces the free-space query of the disk guard; null restores the real one.
void vxTraceTestSetFreeDiskSpace(int32_t (*query)(const char* directory));

// The trace path ("" when none) and whether the disk guard has stopped the file.
const char* vxTraceTestPath();
bool vxTraceTestGuardTripped();
