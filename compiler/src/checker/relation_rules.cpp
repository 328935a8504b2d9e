#include "rules.hpp"

namespace korvel::checker {

Status check_relation_attributes(const SchemaItems&) { return ok_status(); }

Status check_relation_pairs(const SchemaItems&) { return ok_status(); }

}  // namespace korvel::checker
