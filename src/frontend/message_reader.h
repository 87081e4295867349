#pragma once
// The format reader the command handlers use; JSON is the only format.

#include "zones/json_reader.h"

using message_reader = json_reader;
