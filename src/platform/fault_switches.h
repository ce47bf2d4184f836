// The fault switches of the test build of the programs: failures of the
// host layer's calls asked for through the environment, so that the fault
// tests can make a whole run fail at its Nth write, flush, rename or
// allocation. Only the test build has them; the installed programs do not.
#pragma once

namespace dos {

// ONEATOONEB_FAIL_ALLOC, _WRITE, _FLUSH and _RENAME = N fail the Nth call of
// that seam; ONEATOONEB_FAIL_CALL = name:N:errno[,name:N:errno...] fails the
// Nth call of any entry of the host table with that errno (a number).
void read_fault_switches();

}  // namespace dos
