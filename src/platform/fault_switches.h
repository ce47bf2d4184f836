// The fault switches of the test build of the programs: failures of the
// host layer's calls asked for through the environment, so that the fault
// tests can make a whole run fail at its Nth write, flush, rename or
// allocation. Only the test build has them; the installed programs do not.
#pragma once

namespace dos {

// ONEATOONEB_FAIL_ALLOC, _WRITE, _FLUSH and _RENAME = N fail the Nth call of
// that seam; ONEATOONEB_FAIL_CALL = name:N:error[,name:N:error...] fails the
// Nth call of any entry of the host's table with that error (a number: an
// errno on POSIX, a Windows error code on Windows; the names are the
// entries of that host's host_calls.def).
void read_fault_switches();

}  // namespace dos
