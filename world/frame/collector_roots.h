// world/frame/collector_roots.h: the collector's roots that live in the game world.
//
// The collector marks from the oldest generation's remembered set (the global object and the
// standard library's objects) and from what this gatherer hands it at the start of every
// collection, generation and full alike:
// - the instances of every room in play, active and deactivated: the current room's, and those
//   of persistent rooms left for another, which come back with their variables when re-entered;
// - persistent instances carried between two rooms;
// - instances waiting in the step's pending lists (activation changes, changes of object, depth
//   changes);
// - the two stand-in instances through which layer and camera scripts run without the collector;
// - every value held by a data-structure container (under the container lock).
// The collector never frees an instance (the world deletes them), so an instance's variables,
// built-in variable accessors included, live as long as the instance does.
#pragma once

/// Appends every world root to the root list of `generation` (the collector's gatherer hook).
void collector_roots_gather(int generation);
