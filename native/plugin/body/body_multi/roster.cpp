// The system's person roster, compiled once: parameters by field name, masks as shared cell grids.

#include "body/body_multi/roster.h"

namespace body_multi {

template class Roster<Params, std::shared_ptr<const Grid>>;

} // namespace body_multi
