// The checks that parts belong together: one run's settings, every tile
// exactly once, the same values read for a block by every part that holds
// it, and each part's lists or pairs where they may be. The merge makes
// them all before it writes a byte.
#pragma once

#include <string>
#include <vector>

#include "sets/part_format.h"

namespace lagscan::matrix {

// The parts at `paths`, one a tile, in tile order, once every check holds,
// and every file's name in order into `names`. An input_error naming the
// part or the tile at fault otherwise. Nothing is taken in proportion to
// the heads' numbers until every tile is known to be there: the tiles are
// then as many as the parts, and the names as many as the diagonal parts
// hold.
std::vector<part> checked_parts(const std::vector<std::string>& paths, std::vector<std::string>& names);

// "T/K (block R against block C)": the tile as --tile takes it, so that a
// message says what to run again.
std::string tile_name(const part_fields& f);

// The threshold a sparse part keeps pairs at or above.
double threshold_of(const part_fields& f);

}  // namespace lagscan::matrix
