#include "model/item_store.h"

namespace luxi::model {

ItemStore& itemStore() {
  // Never deleted: workers may still use the store while the process ends.
  static auto* store = new ItemStore;
  return *store;
}

}  // namespace luxi::model
