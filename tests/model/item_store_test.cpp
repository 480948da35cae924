/*
 * Checks that itemStore() returns the same object on every call and that its records start empty.
 */
#include "model/item_store.h"

#include <gtest/gtest.h>

using namespace luxi::model;

namespace {

TEST(ItemStore, OneStoreForTheProgramThatStartsEmpty) {
  ItemStore& s = itemStore();
  EXPECT_EQ(&s, &itemStore());
  EXPECT_TRUE(s.records.empty());
}

}  // namespace
