// The checker's rehearsal on Windows: not built yet. Until it is, a
// rehearsal refuses every write (the checker then foretells a failed write
// for every file the conversion writes) and sees nothing more.
#include "platform/dos.h"

namespace dos {

void set_rehearsal(bool on) { set_read_only(on); }

std::vector<Seen> take_sightings() { return {}; }

}  // namespace dos
