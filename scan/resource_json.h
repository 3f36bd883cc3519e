// The version and resource members of a PE image's object: the JSON views of their walks.
#pragma once

#include "pe/resource_loader.h"
#include "scan/json_writer.h"
#include "scan/object_budget.h"

namespace tarvil {

// Writes "version": the fixed version information of the module's version resource, decoded,
// then its string tables and translations, a list area of the object.
void WriteVersionMember(JsonWriter& json, const platform::DataFileModule& module,
                        ObjectBudget& budget);

// Writes "resources": the resource tree in stored order, a list area of the object.
void WriteResourcesMember(JsonWriter& json, const platform::DataFileModule& module,
                          ObjectBudget& budget);

}  // namespace tarvil
