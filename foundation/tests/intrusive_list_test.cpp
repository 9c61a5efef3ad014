/*
 * Tests a doubly linked list whose links sit inside its members. Each round builds abc, takes one
 * member out, appends it again and then empties the list, reading the order in both directions
 * along the way.
 */
#include "foundation/intrusive_list.h"

#include <gtest/gtest.h>

#include <string>

namespace intrusive_list_test {

namespace {

struct Item {
  char name;
  base::ListLinks<Item> links;
};

using List = base::IntrusiveList<Item, &Item::links>;

std::string Walk(const List& list) {
  std::string out;
  for (const Item* i = list.first; i; i = List::Next(i)) out += i->name;
  std::string back;
  for (const Item* i = list.last; i; i = i->links.prev) back.insert(back.begin(), i->name);
  EXPECT_EQ(out, back) << "the links back agree with the links forward";
  return out;
}

// Each end and the middle leave the list whole; a member may join again after leaving.
TEST(IntrusiveList, MembersLeaveFromAnyPlaceAndJoinAtTheEnd) {
  for (const char leaving : {'a', 'b', 'c'}) {
    Item a{'a', {}}, b{'b', {}}, c{'c', {}};
    Item* items[] = {&a, &b, &c};
    List list;
    for (Item* i : items) list.Append(i);
    EXPECT_EQ(Walk(list), "abc");
    // The letter doubles as the index: 'b' - 'a' is 1, the middle item.
    Item* gone = items[leaving - 'a'];
    list.Remove(gone);
    std::string rest = "abc";
    rest.erase(rest.find(leaving), 1);
    EXPECT_EQ(Walk(list), rest) << leaving;
    list.Append(gone);
    EXPECT_EQ(Walk(list), rest + leaving);
    // For 'b' the list now reads acb, so this removes the first, then the last, then the sole
    // member.
    for (Item* i : items) list.Remove(i);
    EXPECT_EQ(list.first, nullptr);
    EXPECT_EQ(list.last, nullptr);
  }
}

}  // namespace

}  // namespace intrusive_list_test
