#include "tree_walk.hpp"

namespace korvel::parser {

// Placeholder until config reading lands.
Result<ConfigBlock> read_config_block(const WalkContext&, const Pair&) { return ConfigBlock{}; }

}  // namespace korvel::parser
