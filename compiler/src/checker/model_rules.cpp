#include "rules.hpp"

namespace korvel::checker {

Status check_models_and_fields(const SchemaItems&) { return ok_status(); }

Status check_block_attributes(const SchemaItems&) { return ok_status(); }

Status check_index_attributes(const SchemaItems&) { return ok_status(); }

}  // namespace korvel::checker
