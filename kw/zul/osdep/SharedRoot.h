// The directories that hold the files of the cross-process objects (named
// mutexes, semaphore key files, shared memory), kept in one place so that a
// test can move them all out of the machine-wide defaults.
#pragma once

namespace kw::zul::osdep {

// "/tmp" unless relocated: the semaphore key files and the shared-memory files
// live here.
const char* GetSharedTempDirectory();

// "/tmp/quorvel/" unless relocated: the named mutexes' lock files live here.
// Always ends in '/'.
const char* GetSharedMutexDirectory();

// Moves both directories under root (an absolute path without a trailing
// '/'): the temporary directory becomes root and the mutex directory
// root + "/quorvel/". For tests only, before the first cross-process object
// is opened; processes that are to meet must agree on the root. Not exported
// from the shared library.
void RelocateSharedDirectoriesForTesting(const char* root);

}  // namespace kw::zul::osdep
