// world/save/load_function_values.h: the function values a loaded game keeps. The saved form holds
// an object by its kind word alone, so an object a variable held reads null after a load. A
// function value (a constructor, a method) holds no state of its own, so the load keeps it where
// the game keeps it: a global keeps the function it holds (saved_value_restore), an instance's
// variable takes back the function the record it replaces (the one with the same id) held there,
// and a kept function bound to an instance record the load replaced is bound to the record that
// has that id now.
#pragma once
#include <cstdint>
#include <vector>

struct FunctionObject;

/// The function values the instances' variables hold before a load, by instance id and slot.
struct InstanceFunctions {
    struct Held {
        int32_t id;
        int32_t slot;
        FunctionObject* function;
    };
    std::vector<Held> held;  ///< ordered by id
};

/// Records the function values in the variables of every instance of the rooms in play, before
/// the load releases them (with the object model; nothing without it). No collection runs until
/// load_functions_restore, so the functions recorded stay.
void instance_functions_collect(InstanceFunctions& out);
/// After the load: each recorded function goes back into its variable of the instance with the
/// same id where that variable holds what a saved object reads back as (an object value with no
/// object); then every function a global or an instance's variable holds that is bound to an
/// instance record other than the one its id names now is bound to that one.
void load_functions_restore(const InstanceFunctions& functions);
