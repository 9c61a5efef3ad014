#include "script/tests/value_makers.h"

// Every value test runs with the value types registered, as the script context does
// at start-up.
static ::testing::Environment* const g_TypesEnvironment =
    ::testing::AddGlobalTestEnvironment(new testvals::TypesEnvironment);
