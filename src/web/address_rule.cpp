#include "web/address_rule.h"

namespace luxi::web {

bool addressAllowed(AddressRule, std::string_view) { return true; }

}  // namespace luxi::web
